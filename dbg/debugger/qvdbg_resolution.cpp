// TInterface: places in the program by address, label and line, and the
// way back from an address to its label, file and line; the current file
// that line numbers refer to; the file, list, info symbol|address and jump
// commands; source positions for the statistics report.
//
//   f sum.s            Working with sum.s
//   jump *0x10         Jump to 0x10
//   jump loop          Jump to  0x20        (two blanks: not a "*" argument)
//   info symbol total  total found in 0x40 of .data section
//   b 25               Can`t find any command at line № 25 sum.s
//
// Every lookup reads the debug tables through the free functions of
// qvdbg_dwarf_lookup; an image without tables simply finds nothing.
#include <iomanip>
#include <sstream>

#include "qvdbg_address.h"
#include "qvdbg_dwarf_lookup.h"
#include "qvdbg_interface.h"
#include "qvdbg_line_output.h"
#include "qvmodel_model.h"

namespace {

std::string Hex(uint64_t value) {
  std::ostringstream text;
  text << std::hex << std::uppercase << value;
  return text.str();
}

// Register-located variables of processor code 1 (registers 32 to 39) and
// code 2 (8 to 15) hold a base in their low 32 bits and a displacement in
// bits 63 to 48.
uint64_t FoldRegister(uint64_t value, int processorCode, int32_t reg) {
  const bool folded = (processorCode == 1 && reg >= 32 && reg <= 39) ||
                      (processorCode == 2 && reg >= 8 && reg <= 15);
  if (!folded) return value;
  return (value >> 48) + (value & 0xFFFFFFFFu);
}

// Data addresses are 32-bit (17 and 20 bits on processor codes 1 and 2):
// a register path's sum is one of them, as the evaluator's 4-byte pointer
// to the variable holds it.
uint64_t MaskRegisterAddress(uint64_t address, int processorCode) {
  if (processorCode == 1) return address & 0x1FFFF;
  if (processorCode == 2) return address & 0xFFFFF;
  return address & 0xFFFFFFFFu;
}

// A variable of a whole unit rather than of a function or block in it.
bool AtUnitScope(const TMeshOfDatalines& label) { return label.ScopeDepth == 0; }

// Whether local `label`, in sight at `depth`, hides `chosen`, in sight at
// `chosenDepth`: the innermost scope answers. In one scope, an inlined
// copy's own entry answers before its abstract instance's (a variable with
// scope copies), and of two alike the one declared last, where the place
// has a line, at or before that line (`declared`): clang files the statics
// of two sibling blocks at their function's level, and each block's lines
// see their own.
bool InnerLocal(const TMeshOfDatalines& label, int depth, bool declared, const TMeshOfDatalines& chosen,
                int chosenDepth, bool chosenDeclared) {
  if (depth != chosenDepth) return depth > chosenDepth;
  const bool abstract = label.ScopeCopies != nullptr;
  if (abstract != (chosen.ScopeCopies != nullptr)) return !abstract;
  if (declared != chosenDeclared) return declared;
  return label.DeclLine >= chosen.DeclLine;
}

// A place of the program and the depth of the innermost inlined copy of a
// function that holds it (0: none): there, only scopes at least that deep
// are the function's own.
struct TPlace {
  uint64_t Address = 0;
  int InlinedDepth = 0;
};

// How deep the scope of a local lies where it is in sight: at the next
// paragraph, else (`orCurrent`) at the current one; -1 out of sight.
int DepthInSight(const TMeshOfDatalines& label, const TPlace& current, const TPlace& next,
                 bool orCurrent) {
  for (const TPlace* place : {&next, &current}) {
    const int depth = label.ScopeDepthAt(place->Address);
    if (depth >= 0 && depth >= place->InlinedDepth) return depth;
    if (!orCurrent) break;
  }
  return -1;
}

// The selected file's name as the tables hold it: entry `index` of the
// unit's files, or the unit's own name.
std::string SelectedFileName(const TMeshOfDatalines& unit, int index) {
  if (index >= 0 && static_cast<size_t>(index) < unit.SourceFiles.size())
    return unit.SourceFiles[index];
  return unit.Name;
}

}  // namespace

// --- Numbers and address arguments ----------------------------------------

uint64_t TInterface::StrToNumb(const char* text, bool* isLabel, bool* isData, bool* failed) {
  return ::StrToNumb(
      text, isLabel, isData, failed,
      [this](const char* name, bool* data) { return DefineAddrByLabel(name, data); }, DebuggerOutput());
}

uint64_t TInterface::DefineAddress(const char* text, bool* isLabel, bool* isData,
                                   bool* notAddress, bool verbose) {
  bool failed = false;
  return DefineStarAddress(text, isLabel, isData, notAddress, verbose, &failed);
}

uint64_t TInterface::DefineStarAddress(const char* text, bool* isLabel, bool* isData,
                                       bool* notAddress, bool verbose, bool* failed) {
  return ::DefineAddress(text, isLabel, isData, notAddress, verbose, Bridge.ProcessorCode, AnyLabel(),
                         DebuggerOutput(), failed);
}

LabelResolver TInterface::AnyLabel() {
  return [this](const char* name, bool* data) { return DefineAddrByLabel(name, data); };
}

// A place in code is a function or a code label: a variable, however near
// in scope, names none.
LabelResolver TInterface::CodeLabel() {
  return [this](const char* name, bool* data) {
    *data = false;
    LabelRefused = false;
    return CodeLabelAddress(name);
  };
}

// Addresses of the model's memories are 32-bit: a larger one is refused
// like a malformed one, so no command runs at a wrapped address.
uint64_t TInterface::ResolveAddressArgument(const char* text, bool* failed,
                                            TAddressArgument* argument) {
  return CheckedAddressArgument(text, failed, argument, AnyLabel());
}

uint64_t TInterface::ResolveCodeAddressArgument(const char* text, bool* failed,
                                                TAddressArgument* argument) {
  return CheckedAddressArgument(text, failed, argument, CodeLabel());
}

uint64_t TInterface::CheckedAddressArgument(const char* text, bool* failed, TAddressArgument* argument,
                                            const LabelResolver& labels) {
  const uint64_t address = ResolveAnyAddressArgument(text, failed, argument, labels);
  if (*failed || address <= 0xFFFFFFFFu) return address;
  DebuggerOutput() << "Wrong address\n";
  *failed = true;
  return 0;
}

uint64_t TInterface::ResolveAnyAddressArgument(const char* text, bool* failed,
                                               TAddressArgument* argument,
                                               const LabelResolver& labels) {
  TAddressArgument local;
  TAddressArgument& arg = argument != nullptr ? *argument : local;
  arg = TAddressArgument();
  *failed = false;
  bool isLabel = false, notAddress = false, unresolved = false;
  uint64_t address = ::DefineAddress(text, &isLabel, &arg.IsData, &notAddress, false,
                                     Bridge.ProcessorCode, labels, DebuggerOutput(), &unresolved);
  if (!notAddress) {  // "*ADDR", "*REGISTER" or "*label"
    arg.Form = TAddressArgument::Star;
    // A wrong digit has been reported; an unknown label has not.
    if (unresolved && isLabel && !LabelRefused)
      DebuggerOutput() << "Can`t find \"" << text + 1 << "\" label\n";
    *failed = unresolved;
    return unresolved ? 0 : address;
  }
  if (isLabel) {
    arg.Form = TAddressArgument::Label;
    address = labels(text, &arg.IsData);
    if (address == kNoLabel) {
      if (!LabelRefused) DebuggerOutput() << "Can`t find \"" << text << "\" label\n";
      *failed = true;
      return 0;
    }
    return address;
  }
  arg.Form = TAddressArgument::Line;
  bool malformed = false, isData = false;
  const uint64_t line = StrToNumb(text, &isLabel, &isData, &malformed);
  if (malformed) {
    DebuggerOutput() << "Can`t resolve \"" << text << "\"\n";
    *failed = true;
    return 0;
  }
  char file[kNameBufferSize];
  bool missing = false;
  address = NumbOfStrToNumb(line, &missing, file);
  arg.File = file;
  if (missing) {
    DebuggerOutput() << "Can`t find any command at line № " << text;
    if (file[0] != '\0') DebuggerOutput() << ' ' << file;
    DebuggerOutput() << '\n';
    *failed = true;
    return 0;
  }
  return address;
}

// --- Labels ----------------------------------------------------------------

std::string TInterface::SelectedFileShortName() const {
  const TMeshOfDatalines* unit =
      DwarfTree != nullptr ? dwarf_lookup::UnitByIndex(*DwarfTree, CurrentUnit) : nullptr;
  if (unit == nullptr || CurrentFileIndex < 0 ||
      static_cast<size_t>(CurrentFileIndex) >= unit->SourceFiles.size())
    return std::string();
  return RemoveFilePath(unit->SourceFiles[CurrentFileIndex]);
}

// The unit whose addresses hold the next paragraph; null when none does.
const TMeshOfDatalines* TInterface::ExecutingUnit() {
  if (DwarfTree == nullptr || Bridge.Model == nullptr) return nullptr;
  uint64_t next = 0;
  Bridge.GetCurrentProcessorState(&next);
  return dwarf_lookup::UnitAt(*DwarfTree, next);
}

// Code labels with an address (a declaration or an abstract instance of
// an inlined function has none): one of the selected file's unit first,
// then an external one, then any when the selected file is where
// execution is; the first of the nearest counts.
uint64_t TInterface::CodeLabelAddress(const char* name) {
  if (DwarfTree == nullptr) return kNoLabel;
  // Where execution is: the unit of the next paragraph, told by its
  // addresses (two units may share a file's short name).
  const TMeshOfDatalines* executing = ExecutingUnit();
  const std::string selected = SelectedFileShortName();
  const uint32_t selectedUnit = static_cast<uint32_t>(CurrentUnit);
  // How near a label is, the nearest first: -1 is out of sight.
  auto rank = [&](const TMeshOfDatalines& label) {
    if (label.UnitIndex == selectedUnit) return 2;
    if (label.IsExternal) return 1;
    return executing != nullptr && executing->UnitIndex == selectedUnit &&
                   selected == RemoveFilePath(executing->Name)
               ? 0
               : -1;
  };
  uint64_t result = kNoLabel;
  int best = -1;
  auto codes = DwarfTree->CodeLabelsByName.equal_range(name);
  for (auto it = codes.first; it != codes.second; ++it) {
    const TMeshOfDatalines& label = *it->second;
    if (label.LowAddress == TMeshOfDatalines::kNoAddress || rank(label) <= best) continue;
    best = rank(label);
    result = label.LowAddress;
  }
  return result;
}

uint64_t TInterface::DefineAddrByLabel(const char* name, bool* isData) {
  *isData = false;
  DataPrintingTypeWasSetByLabel = false;
  LabelRefused = false;
  if (DwarfTree == nullptr) return kNoLabel;
  const uint64_t result = CodeLabelAddress(name);

  const TMeshOfDatalines* executing = ExecutingUnit();
  const uint32_t selectedUnit = static_cast<uint32_t>(CurrentUnit);
  // A function of the executing unit is what the name means at its file
  // scope: another unit's variable of that name is out of sight there, and
  // only a local of the place hides the function. One inlined whole, with
  // no code of its own, names nothing there (as gdb finds no symbol for
  // it), and the name is looked up as if it were not there.
  bool unitFunction = false, hidden = false;
  uint64_t unitFunctionAddress = kNoLabel;
  if (executing != nullptr) {
    auto codes = DwarfTree->CodeLabelsByName.equal_range(name);
    for (auto it = codes.first; it != codes.second && !unitFunction; ++it) {
      const TMeshOfDatalines& code = *it->second;
      unitFunction =
          code.UnitIndex == executing->UnitIndex && code.LowAddress != TMeshOfDatalines::kNoAddress;
      if (unitFunction) unitFunctionAddress = code.LowAddress;
    }
  }
  auto fixedDataRank = [&](const TMeshOfDatalines& label) {
    if (unitFunction) {
      hidden = true;
      return -1;
    }
    if (executing != nullptr && label.UnitIndex == executing->UnitIndex) return 2;
    if (label.UnitIndex == selectedUnit && AtUnitScope(label)) return 1;
    return label.IsExternal ? 0 : -1;
  };

  // Data labels: the last accepted one counts, over a code label too. A
  // local of the function or block the program is in comes first (one in
  // a register, a static of the function, one whose location is not
  // read, an `extern` declaration), as C's scopes see it: that of the
  // innermost scope that holds the place answers (a block's before its
  // function's), and in one scope the one declared last. A local never
  // answers outside its scope, nor in a function inlined into it. Of the
  // others, those at a fixed address: one of the executing unit, then a
  // variable of the selected file's whole unit, then an external one.
  uint64_t current = 0, next = 0;
  const bool haveState = Bridge.Model != nullptr;  // else no registers to read
  if (haveState) current = Bridge.GetCurrentProcessorState(&next);
  const TPlace currentPlace{current, dwarf_lookup::InlinedDepthAt(*DwarfTree, current)};
  const TPlace nextPlace{next, dwarf_lookup::InlinedDepthAt(*DwarfTree, next)};
  const TMeshOfDatalines* chosen = nullptr;
  bool chosenLocal = false, chosenDeclared = true;
  int chosenDepth = -1;
  int bestFixed = -1;
  auto datas = DwarfTree->DataLabelsByName.equal_range(name);
  for (auto it = datas.first; it != datas.second; ++it) {
    const TMeshOfDatalines& label = *it->second;
    const bool inRegister = label.LocationRegister != -1;
    const bool refused = !label.LocationRefusal.empty();
    bool local = false, declared = true;
    int depth = -1;
    if (inRegister) {
      if (!haveState || (!label.IsExternal && !InScope(label, current, next))) continue;
      local = !label.IsExternal;
      if (local) {
        depth = DepthInSight(label, currentPlace, nextPlace, true);
        if (depth < 0) continue;
      }
    } else if (label.IsExternDeclaration || (!label.IsExternal && !AtUnitScope(label))) {
      if (!haveState) continue;
      depth = DepthInSight(label, currentPlace, nextPlace, refused);
      if (depth < 0) continue;
      local = true;
      declared = InScope(label, current, next);
    }
    if (local) {
      if (chosenLocal && !InnerLocal(label, depth, declared, *chosen, chosenDepth, chosenDeclared)) continue;
      chosenDepth = depth;
      chosenDeclared = declared;
    } else if (inRegister) {
      // An external one only replaces another external one.
      if (unitFunction) {
        hidden = true;
        continue;
      }
      if (chosen != nullptr && !(chosen->IsExternal && label.DeclLine >= chosen->DeclLine)) continue;
    } else {
      const int rank = fixedDataRank(label);
      if (chosenLocal || rank < 0 || rank < bestFixed) continue;
      bestFixed = rank;
    }
    chosen = &label;
    chosenLocal = local;
  }
  // The variable the function hides: the function answers, also where the
  // selected file does not see it as a place in code.
  if (chosen == nullptr) return hidden && result == kNoLabel ? unitFunctionAddress : result;
  if (chosen->IsExternDeclaration) {
    const TMeshOfDatalines* declared = DeclaredVariable(*chosen);
    if (declared == nullptr) {
      DebuggerOutput() << "Can`t read " << name
                       << ": it is declared extern here, and its definition is not in the debug information\n";
      LabelRefused = true;
      return kNoLabel;
    }
    chosen = declared;
  }
  if (!chosen->LocationRefusal.empty()) {
    DebuggerOutput() << "Can`t read " << name << ": " << chosen->LocationRefusal << '\n';
    LabelRefused = true;
    return kNoLabel;
  }
  DataPrintingTypeWasSetByLabel = true;
  LabelType = *chosen->Type;
  *isData = true;
  if (chosen->LocationRegister == -1) return chosen->LocationValue;
  return RegisterVariableAddress(*chosen);
}

// What an `extern` declaration in a block stands for: the variable of
// that name at its unit's file scope (a definition or a static there),
// else an external one of any unit; null when the debug information
// holds neither.
const TMeshOfDatalines* TInterface::DeclaredVariable(const TMeshOfDatalines& declaration) const {
  const TMeshOfDatalines* external = nullptr;
  auto datas = DwarfTree->DataLabelsByName.equal_range(declaration.Name);
  for (auto it = datas.first; it != datas.second; ++it) {
    const TMeshOfDatalines& label = *it->second;
    if (!AtUnitScope(label) || label.IsExternDeclaration) continue;
    if (label.UnitIndex == declaration.UnitIndex) return &label;
    if (label.IsExternal && external == nullptr) external = &label;
  }
  return external;
}

// The register path: the register's value (folded where the processor
// keeps a displacement in its high bits) minus the location's offset, a
// signed 32-bit number, as a data address.
uint64_t TInterface::RegisterVariableAddress(const TMeshOfDatalines& label) {
  const uint64_t base = FoldRegister(Bridge.PrintReg(static_cast<uint32_t>(label.LocationRegister)),
                                     Bridge.ProcessorCode, label.LocationRegister);
  const int64_t offset = static_cast<int32_t>(label.LocationValue);
  return MaskRegisterAddress(base - static_cast<uint64_t>(offset), Bridge.ProcessorCode);
}

// A non-external register variable is visible where the current or the
// next paragraph lies in its scope; where the next paragraph has a line of
// the variable's own file, only from the declaration's line on (C's scope
// of a local begins at its declaration). A place without a line (no line
// record, or the compiler's line 0) is told by the addresses alone, as is
// one whose line is of another file, which the declaration's line says
// nothing about.
bool TInterface::InScope(const TMeshOfDatalines& label, uint64_t current, uint64_t next) {
  if (label.ScopeDepthAt(current) < 0 && label.ScopeDepthAt(next) < 0) return false;
  const TMeshOfDatalines* position = dwarf_lookup::LineAt(*DwarfTree, next);
  if (position == nullptr || position->LineNumber == 0) return true;
  const TMeshOfDatalines* unit = dwarf_lookup::UnitByIndex(*DwarfTree, label.UnitIndex);
  if (unit == nullptr || label.FileNumber == 0 || label.FileNumber > unit->SourceFiles.size())
    return true;
  return position->Name != unit->SourceFiles[label.FileNumber - 1] ||
         position->LineNumber >= label.DeclLine;
}

void TInterface::DefineLabelByAddr(uint64_t address, char* nameOut) {
  CopyName(nameOut, DwarfTree != nullptr ? dwarf_lookup::CodeLabelAt(*DwarfTree, address) : "");
}

void TInterface::UndentifyParagraph(uint64_t address, char* textOut) {
  std::string label =
      DwarfTree != nullptr ? dwarf_lookup::CodeLabelAt(*DwarfTree, address) : std::string();
  if (!label.empty()) label += ':';
  CopyName(textOut, label + "0x" + Hex(address));
}

bool TInterface::DefineCompleteAddrByAddr(uint64_t address, uint64_t* end) {
  return DwarfTree != nullptr && dwarf_lookup::CodeLabelEndAt(*DwarfTree, address, end);
}

bool TInterface::DefineLexicalBlockByAddress(uint64_t* low, uint64_t* high, unsigned address) {
  return DwarfTree != nullptr && dwarf_lookup::BlockAt(*DwarfTree, address, low, high);
}

// --- Files and lines -------------------------------------------------------

bool TInterface::DefineFileByAddress(std::string* name) {
  const TMeshOfDatalines* unit = ExecutingUnit();
  if (unit == nullptr) return false;
  *name = unit->Name;
  return true;
}

// A line of the selected file, which may be a header or a #line file of
// its unit: that unit's code of the line first.
uint64_t TInterface::NumbOfStrToNumb(uint64_t line, bool* failed, char* fileOut) {
  const TMeshOfDatalines* unit =
      DwarfTree != nullptr ? dwarf_lookup::UnitByIndex(*DwarfTree, CurrentUnit) : nullptr;
  if (unit == nullptr) {  // no source at all: no line resolves
    *failed = true;
    fileOut[0] = '\0';
    return 0;
  }
  const std::string file = SelectedFileName(*unit, CurrentFileIndex);
  uint64_t address = 0;
  *failed = !dwarf_lookup::AddressOfLineInUnit(*DwarfTree, unit->UnitIndex, file, line, &address);
  CopyName(fileOut, RemoveFilePath(file));
  return address;
}

bool TInterface::DefineAdressByPositionInFile(std::string file, uint64_t line,
                                              uint64_t* address) {
  return DwarfTree == nullptr || !dwarf_lookup::AddressOfLine(*DwarfTree, file, line, address);
}

bool TInterface::DefinePositionInFileByAddress(char* fileOut, uint64_t* line, uint64_t address,
                                               bool* epilogue) {
  std::string file;
  const bool found = DefinePositionInFileByAddress(&file, line, address, epilogue);
  CopyName(fileOut, file);
  return found;
}

bool TInterface::DefinePositionInFileByAddress(std::string* fileOut, uint64_t* line,
                                               uint64_t address, bool* epilogue) {
  const TMeshOfDatalines* record =
      DwarfTree != nullptr ? dwarf_lookup::LineAt(*DwarfTree, address) : nullptr;
  if (record == nullptr) {
    fileOut->clear();
    *line = 0;
    return false;
  }
  *fileOut = record->Name;
  *line = record->LineNumber;
  *epilogue = record->EpilogueBegin;
  return true;
}

bool TInterface::DefineEpilogePositionInFileByPosInFile(std::string file, uint64_t line,
                                                        uint64_t* address) {
  return DwarfTree != nullptr &&
         dwarf_lookup::EpilogueAddressFrom(*DwarfTree, file, line, address);
}

// --- The current file ------------------------------------------------------

bool TInterface::SelectFile(const std::string& shortName) {
  if (DwarfTree == nullptr) return false;
  for (const auto& entry : DwarfTree->UnitsByName) {
    const TMeshOfDatalines& unit = *entry.second;
    for (size_t i = 0; i < unit.SourceFiles.size(); ++i) {
      if (RemoveFilePath(unit.SourceFiles[i]) != shortName) continue;
      CurrentUnit = static_cast<int>(unit.UnitIndex);
      CurrentFileIndex = static_cast<int>(i);
      ListPosition = 0;
      return true;
    }
  }
  return false;
}

void TInterface::ShowOrSelectFile(const CommandWords& args) {
  if (!args.empty()) {
    if (SelectFile(args[0]))
      DebuggerOutput() << "Working with " << args[0] << '\n';
    else
      DebuggerOutput() << "Unknown file\n";
    return;
  }
  const std::string selected = SelectedFileShortName();
  if (!selected.empty()) DebuggerOutput() << "Working with " << selected << '\n';
  DebuggerOutput() << "Available files: \n";
  if (DwarfTree == nullptr) return;
  for (const auto& entry : DwarfTree->UnitsByName)
    for (const std::string& file : entry.second->SourceFiles)
      DebuggerOutput() << RemoveFilePath(file) << '\n';
}

bool TInterface::SetFileByName(char* name) {
  if (FileNameHook) FileNameHook(name);
  return SelectFile(RemoveFilePath(name));
}

// Ten labels of the current file a page: its data labels, then its code
// labels. "list -" goes back two pages, to the first at most. A unit
// without a line table lists no files: none is current, none listed.
void TInterface::ListLabels(bool back) {
  if (back) ListPosition = ListPosition >= 20 ? ListPosition - 20 : 0;
  std::vector<std::string> labels;
  const TMeshOfDatalines* unit =
      DwarfTree != nullptr ? dwarf_lookup::UnitByIndex(*DwarfTree, CurrentUnit) : nullptr;
  if (unit != nullptr && CurrentFileIndex >= 0 &&
      static_cast<size_t>(CurrentFileIndex) < unit->SourceFiles.size()) {
    auto inFile = [this](const TMeshOfDatalines& label) {
      return label.UnitIndex == static_cast<uint32_t>(CurrentUnit) &&
             label.FileNumber == static_cast<uint32_t>(CurrentFileIndex) + 1;
    };
    for (const auto& entry : DwarfTree->DataLabelsByName)
      if (inFile(*entry.second)) labels.push_back(".data " + entry.first);
    for (const auto& entry : DwarfTree->CodeLabelsByName)
      if (inFile(*entry.second)) labels.push_back(".text " + entry.first);
  }
  for (size_t i = ListPosition; i < labels.size() && i < size_t(ListPosition) + 10; ++i)
    DebuggerOutput() << labels[i] << '\n';
  if (labels.size() < size_t(ListPosition) + 10)
    ListPosition = 0;
  else
    ListPosition += 10;
}

// --- info symbol, info address ---------------------------------------------

void TInterface::InfoSymbol(const CommandWords& args) {
  if (args.size() != 2) {
    DebuggerOutput() << "Command is incorrect\n";
    return;
  }
  bool isData = false;
  const uint64_t address = DefineAddrByLabel(args[1].c_str(), &isData);
  if (address == kNoLabel) {
    if (!LabelRefused) DebuggerOutput() << "Can`t find " << args[1] << " label\n";
    return;
  }
  DebuggerOutput() << args[1] << " found in 0x" << Hex(address)
            << (isData ? " of .data section" : " of .text section") << '\n';
}

void TInterface::InfoAddress(const CommandWords& args) {
  if (args.size() != 2) {
    DebuggerOutput() << "Command is incorrect\n";
    return;
  }
  const std::string& text = args[1];
  bool isLabel = false, isData = false, notAddress = false, failed = false;
  const uint64_t address =
      DefineStarAddress(text.c_str(), &isLabel, &isData, &notAddress, true, &failed);
  if (notAddress) return;
  if (failed) {  // a wrong digit is reported already
    if (isLabel && !LabelRefused)
      DebuggerOutput() << "Can`t find \"" << text.substr(1) << "\" label\n";
    return;
  }
  const std::string code =
      DwarfTree != nullptr ? dwarf_lookup::CodeLabelAt(*DwarfTree, address) : std::string();
  if (!code.empty())
    DebuggerOutput() << "Label \"" << code << "\" in .text section locates at " << address << '\n';
  else
    DebuggerOutput() << "There is no label located at " << text << " of the .text section\n";
  const std::string data =
      DwarfTree != nullptr ? dwarf_lookup::DataLabelAt(*DwarfTree, address) : std::string();
  if (!data.empty())
    DebuggerOutput() << "Label " << data << " in .data section locates at " << address << '\n';
  else
    DebuggerOutput() << "There is no label located at " << text << " of the .data section\n";
}

// --- jump --------------------------------------------------------------------

// The model of processor code 1 addresses paragraphs eight times finer than
// the debugger does.
void TInterface::SetNextParagraph(uint64_t address) {
  const uint64_t model = Bridge.ProcessorCode == 1 ? address * 8 : address;
  if (Bridge.Model != nullptr) Bridge.SetExecuteAdress(static_cast<uint32_t>(model));
}

void TInterface::Jump(const std::string& text) {
  bool failed = false;
  TAddressArgument argument;
  const uint64_t address = ResolveCodeAddressArgument(text.c_str(), &failed, &argument);
  if (failed) return;  // the next paragraph stays as it was
  SetNextParagraph(address);
  DebuggerOutput() << (argument.Form == TAddressArgument::Star ? "Jump to 0x" : "Jump to  0x")
            << Hex(address) << '\n';
}

bool TInterface::PlJump(std::string file, uint64_t line, uint64_t* address) {
  Bridge.StopRequest = false;
  uint64_t found = 0;
  if (DefineAdressByPositionInFile(file, line, &found)) return false;
  SetNextParagraph(found);
  *address = found;
  return true;
}

// --- Statistics --------------------------------------------------------------

void TInterface::Prepare_Statistic() {
  auto* model = dynamic_cast<qvmodel::TModelD6*>(Bridge.Model);
  if (model != nullptr) Prepare_Statistic(model->Stat);
}

void TInterface::Prepare_Statistic(qvmodel::TStat& stat) {
  for (auto& entry : stat.CollectedParagraphs()) {
    qvmodel::s_ParInformation& paragraph = entry.second;
    const TMeshOfDatalines* line = nullptr;
    paragraph.Name.clear();
    if (DwarfTree != nullptr) {
      paragraph.Name = dwarf_lookup::CodeLabelAt(*DwarfTree, paragraph.Address);
      line = dwarf_lookup::LineAt(*DwarfTree, paragraph.Address);
    }
    paragraph.File = line != nullptr ? line->Name : std::string();
    paragraph.Line = line != nullptr ? static_cast<uint32_t>(line->LineNumber) : 0;
  }
}
