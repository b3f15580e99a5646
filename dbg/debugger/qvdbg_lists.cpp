// TInterface: the breakpoint, watchpoint and display lists, their loading
// into the model, and the statistics commands.
//
//   b 24            Set breakpoint at sum.s:24(0x20)
//   wa x@2          Set watch at *0x40 / Set watch at *0x41   (one word, 8)
//   di #7           Displaying:  #7
//   info b          Index|Enabled|Address| Name
//                      1. true    0x20    sum.s:24
//   delete b 1      Delete :
//                   1. sum.s:24        0x20     true
//
// The lists are the master copy: the model holds the breakpoint flags only
// between LoadALLBreakPoints and UnLoadALLBreakPoints.
#include <cctype>
#include <cstdio>
#include <limits>

#include "qvdbg_interface.h"
#include "qvdbg_line_output.h"
#include "qvmodel_model.h"

// --- The list node ----------------------------------------------------------

TBreakPointsList::TBreakPointsList() = default;

// Runs Clear just for an object whose First is itself, as a list head's is. An appended node's
// First names its head, so deleting that node leaves its neighbours alone.
TBreakPointsList::~TBreakPointsList() {
  if (First == this) Clear();
}

// Takes ownership of a node made with new; Remove or Clear deletes it later. Call it on the list
// head, since the node's First is set to this object.
TBreakPointsList* TBreakPointsList::Append(TBreakPointsList* node) {
  // Numbers follow the current last node, so they rise along the list and gaps stay. With 1, 2, 3
  // in the list, removing 2 makes the next entry 4, but removing 3 makes the next one 3 again.
  node->Index = Last == this ? 1 : Last->Index + 1;
  node->First = this;
  node->Last = nullptr;
  node->Next = nullptr;
  // In an empty list Last is the head itself, so this sets the head's own Next and the first node
  // needs no special case.
  Last->Next = node;
  Last = node;
  return node;
}

// Starts after the head, so the head is never returned as an entry. Null means that no entry has
// this index.
TBreakPointsList* TBreakPointsList::Find(uint64_t index) const {
  for (TBreakPointsList* node = Next; node != nullptr; node = node->Next)
    if (node->Index == index) return node;
  return nullptr;
}

// Finds the node before the given one, unlinks the node and deletes it; the caller's pointer is
// dead afterwards. A node that is not in this list is left untouched. The other entries keep their
// indexes.
void TBreakPointsList::Remove(TBreakPointsList* node) {
  TBreakPointsList* before = this;
  while (before->Next != nullptr && before->Next != node) before = before->Next;
  if (before->Next != node) return;
  before->Next = node->Next;
  // When the only entry goes, Last returns to the head and the next Append numbers from 1 again.
  if (Last == node) Last = before;
  node->First = node;  // a lone node frees nothing after it
  node->Next = nullptr;
  delete node;
}

void TBreakPointsList::Clear() {
  TBreakPointsList* node = Next;
  while (node != nullptr) {
    // The successor is read before the node is deleted and its Next is gone.
    TBreakPointsList* next = node->Next;
    // With First set to itself, the node's destructor calls Clear on it. Next has to be null by
    // then, or that nested call would delete the nodes this loop has still to visit.
    node->First = node;
    node->Next = nullptr;
    delete node;
    node = next;
  }
  Next = nullptr;
  Last = this;
}

// Cuts the text to kTextMax characters. std::string::copy writes no terminator, so it is added
// after the count copied, and Text needs room for kTextMax + 1 characters.
void TBreakPointsList::SetText(const std::string& text) {
  const size_t n = text.copy(Text, kTextMax);
  Text[n] = '\0';
}

namespace {

// The words that name a list in info, enable, disable and delete.
enum class TListTopic { Breakpoints, Watchpoints, Displays, Symbol, Address, None };

// Compares whole words with the listed spellings, case included: "Break" and "BREAK" match,
// "bREAK" gives None.
TListTopic topicOfWord(const std::string& word) {
  struct TTopicWords {
    TListTopic topic;
    std::vector<const char*> words;
  };
  static const TTopicWords table[] = {
      {TListTopic::Breakpoints, {"b", "B", "Break", "break", "BREAK", "breakpoints"}},
      {TListTopic::Watchpoints, {"WA", "wa", "Wa", "Watch", "WATCH", "watch"}},
      {TListTopic::Displays, {"di", "DI", "display", "Display", "DISPLAY"}},
      {TListTopic::Symbol, {"symbol", "Symbol", "SYMBOL", "Sym", "sym"}},
      {TListTopic::Address, {"address", "add", "Address", "ADDRESS", "ADD"}},
  };
  for (const TTopicWords& entry : table)
    for (const char* w : entry.words)
      if (word == w) return entry.topic;
  return TListTopic::None;
}

// The all-ones value that Watch takes from DefineAddrByLabel as "no such label".
constexpr uint64_t kNotFound = ~uint64_t(0);

const char* truthText(bool value) { return value ? "true" : "false"; }

// Puts a blank before every word, the first one too: {"x", "@", "2"} becomes " x @ 2". No words
// give an empty text.
std::string joinWithBlanks(const CommandWords& args) {
  std::string text;
  for (const std::string& word : args) text += " " + word;
  return text;
}

// An unsigned decimal index; false for anything else, an empty text and
// numbers past 2^64 included.
bool readDecimalIndex(const std::string& text, uint64_t* index) {
  if (text.empty()) return false;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tests before multiplying, so value never wraps. After 1844674407370955161 a digit 5 still
    // fits and gives 2^64 - 1, while a digit 6 is refused. On a refusal *index keeps what it had.
    if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) return false;
    value = value * 10 + digit;
  }
  *index = value;
  return true;
}

// Gives lower-case digits without "0x" or padding; the callers write the prefix. 64 bits need 16
// digits and the terminator, which fit the buffer.
std::string hexText(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
  return text;
}

// "1. sum.s:24        0x20     true" (enable, disable, delete).
void printEntryLine(const TBreakPointsList& node) {
  char line[160];
  std::snprintf(line, sizeof line, "%llu. %-15s 0x%-6X %s\n",
                static_cast<unsigned long long>(node.Index), node.Text, node.Address,
                truthText(node.Enabled));
  DebuggerOutput() << line;
}

// "   1. true    0x20    sum.s:24" (info b, info wa); displays have no address.
// The address fills 6 columns and is followed by a blank however long it is:
// "   1. true    0x8049000 m.c:2".
void printInfoLine(const TBreakPointsList& node, bool withAddress) {
  char line[160];
  if (withAddress)
    std::snprintf(line, sizeof line, "%4llu. %-8s0x%-5X %s\n",
                  static_cast<unsigned long long>(node.Index), truthText(node.Enabled),
                  node.Address, node.Text);
  else
    std::snprintf(line, sizeof line, "%4llu. %-8s%s\n",
                  static_cast<unsigned long long>(node.Index), truthText(node.Enabled),
                  node.Text);
  DebuggerOutput() << line;
}

bool startsWithDigit(const char* text) {
  // The cast matters because isdigit is undefined for a negative char. An empty text gives false,
  // since its first character is the terminator.
  return std::isdigit(static_cast<unsigned char>(text[0])) != 0;
}

// Where a breakpoint's flag goes in the model: its address, ×8 for
// processor code 1.
uint64_t modelBreakAddress(const TBridge& bridge, uint32_t address) {
  // Widened before the multiplication: 0x20000000 * 8 is 0x100000000 here, but would wrap to 0 in
  // 32 bits.
  return bridge.ProcessorCode == 1 ? uint64_t(address) * 8 : uint64_t(address);
}

// The dynamic_cast yields null both without a model and for a model of another type, so each
// caller tests the result.
qvmodel::TStat* modelStatistics(TInterface& dbg) {
  auto* model = dynamic_cast<qvmodel::TModelD6*>(dbg.Bridge.Model);
  return model != nullptr ? &model->Stat : nullptr;
}

}  // namespace

// --- Breakpoints --------------------------------------------------------------

bool TInterface::Break(char* argument) {
  // Resolves the argument, checks it and appends an entry to BreakList. The model is not touched
  // here: the flag is set by a later LoadALLBreakPoints. False means that the list is unchanged.
  const std::string typed = argument != nullptr ? argument : "";
  bool failed = false;
  TAddressArgument how;
  const uint64_t address = ResolveCodeAddressArgument(typed.c_str(), &failed, &how);
  if (failed) return false;  // its message is printed
  // Commands start on 4-byte words: a breakpoint anywhere else is never met.
  if (modelBreakAddress(Bridge, static_cast<uint32_t>(address)) % 4 != 0) {
    // The test is on the scaled address. For processor code 1 the factor 8 makes it a multiple of
    // 4 whatever was typed; otherwise 0x22 leaves 2 and is refused.
    DebuggerOutput() << "Wrong address\n";
    return false;
  }
  // A bare line number is stored with its file, "24" as "sum.s:24", so that the list shows which
  // file it belongs to. Other forms are kept as typed.
  const std::string text = how.Form == TAddressArgument::Line ? how.File + ":" + typed : typed;

  auto* node = new TBreakPointsList;
  node->SetText(text);
  node->Address = static_cast<uint32_t>(address);
  // Kind tells the entries of BreakList apart: 0 is a breakpoint, 1 a watchpoint. loadEntry and
  // ShowInfo choose by it.
  node->Kind = 0;
  BreakList.Append(node);
  DebuggerOutput() << "Set breakpoint at " << node->Text << "(0x" << hexText(node->Address) << ")\n";
  return true;
}

// Turns the number into text so that it takes the same path, checks and messages as a typed line
// number. Break wants a writable char*, hence the local string.
bool TInterface::SetBreak(unsigned long line) {
  std::string text = std::to_string(line);
  return Break(&text[0]);
}

// Each word is a breakpoint of its own. Break's result is dropped, so a refused word does not stop
// those after it.
void TInterface::AddBreakpoints(const CommandWords& args) {
  for (const std::string& arg : args) {
    std::string text = arg;
    Break(&text[0]);
  }
}

// --- Watchpoints --------------------------------------------------------------

uint64_t TInterface::Watch(const char* argument, bool add, bool* failed) {
  // Resolves "*ADDR", a bare number or a data label to a byte address, and with `add` appends a
  // watchpoint for it. On failure *failed is set, 0 is returned and the list is unchanged; as 0
  // can also be an address, callers have to look at *failed.
  const std::string typed = argument != nullptr ? argument : "";
  *failed = false;
  bool isLabel = false, isData = false;
  uint64_t value = 0;
  bool withWordInMessage = false;

  if (typed[0] == '*') {
    bool notAddress = false;
    value = ResolveAddressArgument(typed.c_str(), failed);
    if (*failed) return 0;
    // The value is already known; this second lookup is made for isLabel and isData, which tell a
    // code label from a data label.
    DefineAddress(typed.c_str(), &isLabel, &isData, &notAddress, false);
    if (isLabel && !isData) {  // a code label names no data
      DebuggerOutput() << "Can`t find \"" << typed << "\" label\n";
      *failed = true;
      return 0;
    }
  } else if (startsWithDigit(typed.c_str())) {
    // A number without "*" is only checked.
    bool numberFailed = false;
    value = StrToNumb(typed.c_str(), &isLabel, &isData, &numberFailed);
    if (numberFailed || isLabel) {
      DebuggerOutput() << "Can`t resolve \"" << typed << "\"\n";
      *failed = true;
      return 0;
    }
    // Leaves before the append below, so a bare number makes no entry even when `add` is true.
    return value;
  } else {
    value = DefineAddrByLabel(typed.c_str(), &isData);
    if (value == kNotFound || !isData) {
      if (!LabelRefused) DebuggerOutput() << "Can`t find \"" << typed << "\" label\n";
      *failed = true;
      return 0;
    }
    // A name does not show where it lies, so the message adds the word number: a label at 0x40
    // gives "(0x8)".
    withWordInMessage = true;
  }

  // The model flags bytes of a 32-bit data address space.
  if (value > 0xFFFFFFFFu) {
    DebuggerOutput() << "Wrong address\n";
    *failed = true;
    return 0;
  }
  if (!add) return value;

  auto* node = new TBreakPointsList;
  node->SetText(typed);
  // The entry holds the number of the 8-byte word, not the byte address: 0x40 to 0x47 all become
  // 8. The caller still gets the byte address back.
  node->Address = static_cast<uint32_t>(value / 8);
  node->Kind = 1;
  BreakList.Append(node);
  DebuggerOutput() << "Set watch at " << typed;
  if (withWordInMessage) DebuggerOutput() << "(0x" << hexText(node->Address) << ")";
  DebuggerOutput() << "\n";
  return value;
}

// Joins all words into one argument, so blanks round the sign do not matter: a single address,
// "A:B" with B included, or "A@N" for N bytes. The whole range is checked before the first Watch
// call.
void TInterface::AddWatchpoints(const CommandWords& args) {
  const std::string text = joinWithBlanks(args);
  const bool hasColon = text.find(':') != std::string::npos;
  const bool hasCount = text.find('@') != std::string::npos;
  const size_t split = text.find_first_of(":@");
  // Without a sign split is npos, and substr then takes the whole text.
  const std::string first = text.substr(0, split);
  const std::string second = split == std::string::npos ? "" : text.substr(split + 1);

  // The start: a data-memory byte address (not a register, not a value).
  auto dataAddressOf = [this](const std::string& expression, uint64_t* address) {
    std::string value;
    int size = 0;
    bool isRegister = false, isFloat = false, isDouble = false, addressable = false;
    // An expression may be solved and still be no place in memory: 5 has a value but is not
    // addressable, and a register is refused as well.
    const bool solved = ProcessStringByResolver(expression, &value, address, &size, &isRegister,
                                                0, &isFloat, &isDouble, &addressable);
    if (!solved || !addressable || isRegister) {
      DebuggerOutput() << "Unidentified address\n";
      return false;
    }
    return true;
  };

  uint64_t start = 0;
  if (!dataAddressOf(first, &start)) return;
  uint64_t end = start;
  if (hasColon && hasCount) {
    DebuggerOutput() << "You can`t use ':' and '@' at the same argument\n";
  } else if (hasColon) {
    if (!dataAddressOf(second, &end)) return;
  } else if (hasCount) {
    // Blanks round the count are trimmed because readDecimalIndex accepts digits alone; a count of
    // blanks only is refused here too.
    const size_t from = second.find_first_not_of(' ');
    const size_t to = second.find_last_not_of(' ');
    uint64_t count = 0;
    if (from == std::string::npos || !readDecimalIndex(second.substr(from, to - from + 1), &count)) {
      DebuggerOutput() << "Incorrect argument number\n";
      return;
    }
    if (count == 0) {
      DebuggerOutput() << kNoItems << '\n';
      return;
    }
    // Bounded before it is added: a count of 2^64 - 1 would otherwise wrap the end to start - 2
    // and bring the wrong message.
    if (count > kRangeBytesMax) {
      DebuggerOutput() << RangeTooWide("Watch") << '\n';
      return;
    }
    // The end is the last byte watched, not the one after it: 2 bytes from 0x40 end at 0x41.
    end = start + count - 1;
  }
  if (end < start) {
    DebuggerOutput() << "First argument should be smaller then the second\n";
    return;
  }
  // Both ends count, so the block has end - start + 1 bytes, and one of exactly kRangeBytesMax
  // passes. This is the width check for the "A:B" form.
  if (end - start >= kRangeBytesMax) {
    DebuggerOutput() << RangeTooWide("Watch") << '\n';
    return;
  }
  // A block that runs past the 32-bit memory is refused whole, before any
  // of its bytes is set.
  if (end > 0xFFFFFFFFu) {
    DebuggerOutput() << "Wrong address\n";
    return;
  }
  // Every byte gets its own entry, named by its address, although up to eight of them share one
  // word. The end is tested after the call because it is included. A failure stops the loop, and
  // the entries made before it stay.
  for (uint64_t address = start;; ++address) {
    bool failed = false;
    Watch(("*0x" + hexText(address)).c_str(), true, &failed);
    if (failed || address == end) break;
  }
}

// --- Displays -----------------------------------------------------------------

void TInterface::Display(char* text) {
  // Stores the expression without evaluating it; a mistake in it shows when DisplayALL prints it.
  auto* node = new TBreakPointsList;
  node->SetText(text != nullptr ? text : "");
  node->Kind = 0;
  // A display has no address. This filler never reaches the model, as loading walks BreakList, but
  // enable, disable and delete print it in their entry line.
  node->Address = 0xFFFFFFFF;
  DisplayList.Append(node);
  DebuggerOutput() << "Displaying: " << node->Text << "\n";
}

// The joined text begins with a blank, which is why the message shows two blanks after
// "Displaying:".
void TInterface::AddDisplay(const CommandWords& args) {
  std::string text = joinWithBlanks(args);
  Display(&text[0]);
}

// Prints each enabled display by way of the Print overload that reads CmdWords and CmdArgCount.
// Both are overwritten for every entry, so the current command's words are saved first and put
// back at the end.
void TInterface::DisplayALL() {
  const CommandWords savedWords = CmdWords;
  const int savedCount = CmdArgCount;
  for (TBreakPointsList* node = DisplayList.Next; node != nullptr; node = node->Next) {
    if (!node->Enabled) continue;
    CmdWords = SplitCommandLine(std::string("display ") + node->Text);
    // Word 0 is the command itself and does not count as an argument.
    CmdArgCount = static_cast<int>(CmdWords.size()) - 1;
    std::string unused;
    Print(false, &unused, 0);
  }
  CmdWords = savedWords;
  CmdArgCount = savedCount;
}

// --- Loading into the model -----------------------------------------------------

namespace {

// Sets or clears one entry's flag in the model: a breakpoint by program
// address, a watchpoint by data word.
void loadEntry(TBridge& bridge, const TBreakPointsList& node, bool on) {
  // A watchpoint's address is already a word number and goes in as it is; a breakpoint's is scaled
  // by modelBreakAddress.
  if (node.Kind == 1) {
    bridge.SetDMItteruption(node.Address, on);
  } else {
    bridge.SetPMItteruption(modelBreakAddress(bridge, node.Address), on);
  }
}

}  // namespace

void TInterface::LoadALLBreakPoints() {
  if (Bridge.Model == nullptr) return;
  // Disabled entries are cleared first, so an enabled entry on the same
  // address (or data word) stays set whatever the list order.
  for (TBreakPointsList* node = BreakList.Next; node != nullptr; node = node->Next)
    if (!node->Enabled) loadEntry(Bridge, *node, false);
  // For example, an enabled watch on 0x40 and a disabled one on 0x41 share word 8: a single pass
  // in list order would end by clearing the flag that the first had set.
  for (TBreakPointsList* node = BreakList.Next; node != nullptr; node = node->Next)
    if (node->Enabled) loadEntry(Bridge, *node, true);
}

// Clears the flag of every entry, enabled or not, and leaves the list as it is. The entries tell
// which flags to clear, so this has to run before any of them is removed.
void TInterface::UnLoadALLBreakPoints() {
  if (Bridge.Model == nullptr) return;
  for (TBreakPointsList* node = BreakList.Next; node != nullptr; node = node->Next)
    loadEntry(Bridge, *node, false);
}

// Empties the whole of BreakList, watchpoints included. The flags are cleared first, while the
// list still knows their addresses.
void TInterface::ClearBreaks() {
  UnLoadALLBreakPoints();
  BreakList.Clear();
  LoadALLBreakPoints();
}

// --- info, enable, disable, delete ----------------------------------------------

void TInterface::ShowInfo(const CommandWords& args) {
  // The symbol and address topics get all the words and check them on their own; the three list
  // topics accept no further word.
  const TListTopic topic = args.empty() ? TListTopic::None : topicOfWord(args[0]);
  switch (topic) {
    case TListTopic::Symbol: InfoSymbol(args); return;
    case TListTopic::Address: InfoAddress(args); return;
    case TListTopic::None: DebuggerOutput() << "Command is incorrect\n"; return;
    default: break;
  }
  if (args.size() != 1) {
    DebuggerOutput() << "Command is incorrect\n";
    return;
  }
  if (topic == TListTopic::Displays) {
    DebuggerOutput() << "Index|Enabled|Name\n";
    for (TBreakPointsList* node = DisplayList.Next; node != nullptr; node = node->Next)
      printInfoLine(*node, false);
    return;
  }
  // Breakpoints and watchpoints share one list and one numbering, so the indexes shown for one
  // kind can have gaps: a breakpoint set after one watch is number 2.
  const int kind = topic == TListTopic::Watchpoints ? 1 : 0;
  DebuggerOutput() << "Index|Enabled|Address| Name\n";
  for (TBreakPointsList* node = BreakList.Next; node != nullptr; node = node->Next)
    if (node->Kind == kind) printInfoLine(*node, true);
}

namespace {

// The list that word 1 of enable, disable and delete names; null (with the
// message printed) for any other word.
TBreakPointsList* namedList(TInterface& dbg, const std::string& word) {
  // The watchpoint words are refused here. Watchpoints are reached through the breakpoint words
  // and their shared index: "delete b 2" removes entry 2 whichever kind it is, and "delete b all"
  // removes both kinds.
  switch (topicOfWord(word)) {
    case TListTopic::Breakpoints: return &dbg.BreakList;
    case TListTopic::Displays: return &dbg.DisplayList;
    default: DebuggerOutput() << "Command is incorrect\n"; return nullptr;
  }
}

// Changes the Enabled mark in the list and nothing in the model, which takes the change at the
// next LoadALLBreakPoints.
void setEnabled(TInterface& dbg, const CommandWords& args, bool enable) {
  if (args.size() != 2) {
    DebuggerOutput() << "Invalid number of parameters\n";
    return;
  }
  TBreakPointsList* list = namedList(dbg, args[0]);
  if (list == nullptr) return;
  const char* head = enable ? "Enable :\n" : "Disable :\n";
  if (args[1] == "all" || args[1] == "ALL") {
    if (list->Empty()) DebuggerOutput() << (enable ? "There is nothing to enable\n" : "There is nothing to disable\n");
    for (TBreakPointsList* node = list->Next; node != nullptr; node = node->Next) {
      node->Enabled = enable;
      DebuggerOutput() << head;
      printEntryLine(*node);
    }
    return;
  }
  uint64_t index = 0;
  // A text that is no decimal number and an index that is not in the list end alike, in a null
  // node and one message.
  TBreakPointsList* node = readDecimalIndex(args[1], &index) ? list->Find(index) : nullptr;
  if (node == nullptr) {
    DebuggerOutput() << "Can`t find " << args[1] << "\n";
    return;
  }
  node->Enabled = enable;
  DebuggerOutput() << head;
  printEntryLine(*node);
}

}  // namespace

void TInterface::EnableRecords(const CommandWords& args) { setEnabled(*this, args, true); }

void TInterface::DisableRecords(const CommandWords& args) { setEnabled(*this, args, false); }

void TInterface::DeleteRecords(const CommandWords& args) {
  if (args.size() != 2) {
    DebuggerOutput() << "Invalid number of parameters\n";
    return;
  }
  TBreakPointsList* list = namedList(*this, args[0]);
  if (list == nullptr) return;
  // All flags are cleared while the doomed entries are still listed; an entry deleted first would
  // leave its flag set in the model. Reloading afterwards also restores a flag that a remaining
  // entry shares with a deleted one.
  UnLoadALLBreakPoints();
  if (args[1] == "all" || args[1] == "ALL") {
    if (list->Empty()) DebuggerOutput() << "There is nothing to delete\n";
    // The entries are printed in a pass of their own, before Clear frees them.
    for (TBreakPointsList* node = list->Next; node != nullptr; node = node->Next) {
      DebuggerOutput() << "Delete :\n";
      printEntryLine(*node);
    }
    list->Clear();
  } else {
    // Read in decimal, as info shows the index and enable and disable read it.
    uint64_t index = 0;
    TBreakPointsList* node = readDecimalIndex(args[1], &index) ? list->Find(index) : nullptr;
    if (node == nullptr) {
      DebuggerOutput() << "Can`t find " << args[1] << "\n";
    } else {
      DebuggerOutput() << "Delete :\n";
      // Has to come before Remove, which deletes the node.
      printEntryLine(*node);
      list->Remove(node);
    }
  }
  // Reached on every path that unloaded, an unknown index included, so a mistyped delete does not
  // leave the remaining entries without their flags. The early returns above come before the
  // unloading.
  LoadALLBreakPoints();
}

// --- Statistics -------------------------------------------------------------------

void TInterface::StartStatistics() {
  // Without a model that keeps statistics this does nothing and prints nothing; StopStatistics
  // behaves the same way.
  if (qvmodel::TStat* stat = modelStatistics(*this)) stat->Init();
}

void TInterface::StopStatistics() {
  if (qvmodel::TStat* stat = modelStatistics(*this)) stat->End();
}

void TInterface::WriteStatistics(const std::string& fileName) {
  // The statistics are prepared before Output writes them. A model without statistics gives the
  // same "Failed to create file" message as a failed write.
  qvmodel::TStat* stat = modelStatistics(*this);
  bool written = false;
  if (stat != nullptr) {
    Prepare_Statistic(*stat);
    written = stat->Output(fileName.c_str());
  }
  DebuggerOutput() << (written ? "Statistical information has been droped into file "
                        : "Failed to create file ")
            << fileName << "\n";
}
