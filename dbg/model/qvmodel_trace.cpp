// The model's trace, its data views and file dump, and the options of the
// "model" command that select them. With "sw asm" a traced paragraph reads
//
//   00000 (t00) 0000000000000005 <= 0000000000000000 0000000000000005 : setrg_q #GPR0, 0x5
//   ----------------------------------Complete----------------------------------Move to 0x10
//
// Hexadecimal items the trace calls upper case switch the stream to upper
// case for good; the others follow the stream's state, as the debugger's
// console output is upper case from the start anyway.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <ostream>

#include "qv_helpers.h"
#include "qvmodel_model.h"

namespace qvmodel {

namespace {

// Turns the words of the "model" command into display settings, and prints the command trace and
// the memory views they select. cl_parser walks the words and ApplyOption changes the settings; a
// file dump runs at once, during the parse. fCMDOutPut reports one command: when tracing,
// fOutPutResult writes the result prefix and fStartOutPut the command text in the chosen views.
// fDumpMemoryToConsole shows a memory range through fWriteAsNumb or fWriteAsTxt. They share the
// stream Out, whose case and alignment flags persist from one call to the next.
enum class Option {
  TraceOff, AsmOn, AsmOff, MachineOn, MachineOff, RenderOn, RenderOff, SwitchboardOn,
  TagDecimal, TagHex, SwitchboardOff, AddrOn, AddrOff, Raw, Symbol, DataOff, Byte, Short,
  Long, Float, Quad, Length, From, To, DumpFile,
};

struct OptionWord {
  const char* word;
  Option option;
};

// Words are matched whole and with their case, so each accepted spelling needs its own entry:
// "Asm" and "ASM" are listed, "aSM" is refused.
const OptionWord kOptionWords[] = {
    {"DisableCmdOutput", Option::TraceOff}, {"disablecmdoutput", Option::TraceOff},
    {"dco", Option::TraceOff},
    {"-inst-asm", Option::AsmOn}, {"inst-asm", Option::AsmOn}, {"asm", Option::AsmOn},
    {"a", Option::AsmOn}, {"Asm", Option::AsmOn}, {"ASM", Option::AsmOn},
    {"asm-", Option::AsmOff}, {"a-", Option::AsmOff}, {"Asm-", Option::AsmOff},
    {"ASM-", Option::AsmOff},
    {"-inst-raw", Option::MachineOn}, {"inst-raw", Option::MachineOn},
    {"machine", Option::MachineOn}, {"Machine", Option::MachineOn}, {"m", Option::MachineOn},
    {"machine-", Option::MachineOff}, {"Machine-", Option::MachineOff}, {"m-", Option::MachineOff},
    {"-inst-render", Option::RenderOn}, {"inst-render", Option::RenderOn},
    {"Render", Option::RenderOn}, {"render", Option::RenderOn}, {"r", Option::RenderOn},
    {"Render-", Option::RenderOff}, {"render-", Option::RenderOff}, {"r-", Option::RenderOff},
    {"-inst-strange", Option::SwitchboardOn}, {"inst-strange", Option::SwitchboardOn},
    {"SwitchBoard", Option::SwitchboardOn}, {"Sw", Option::SwitchboardOn},
    {"sw", Option::SwitchboardOn},
    {"td", Option::TagDecimal}, {"tx", Option::TagHex},
    {"switchboard-", Option::SwitchboardOff}, {"c-", Option::SwitchboardOff},
    {"inst-strange-", Option::SwitchboardOff},
    {"-dump-addr", Option::AddrOn}, {"dump-addr", Option::AddrOn}, {"addr", Option::AddrOn},
    {"Addr", Option::AddrOn}, {"ADDR", Option::AddrOn},
    {"addr-", Option::AddrOff}, {"Addr-", Option::AddrOff}, {"ADDR-", Option::AddrOff},
    {"dump-addr-", Option::AddrOff},
    {"-dump-raw", Option::Raw}, {"dump-raw", Option::Raw}, {"raw", Option::Raw},
    {"RAW", Option::Raw}, {"Raw", Option::Raw},
    {"-dump-symbol", Option::Symbol}, {"dump-symbol", Option::Symbol}, {"symbol", Option::Symbol},
    {"DisableDataOutput", Option::DataOff}, {"disabledataoutput", Option::DataOff},
    {"ddo", Option::DataOff},
    {"-dump-byte", Option::Byte}, {"dump-byte", Option::Byte}, {"byte", Option::Byte},
    {"b", Option::Byte},
    {"-dump-short", Option::Short}, {"dump-short", Option::Short}, {"short", Option::Short},
    {"sh", Option::Short},
    {"-dump-long", Option::Long}, {"dump-long", Option::Long}, {"long", Option::Long},
    {"l", Option::Long},
    {"-dump-float", Option::Float}, {"dump-float", Option::Float}, {"float", Option::Float},
    {"f", Option::Float},
    {"-dump-quad", Option::Quad}, {"dump-quad", Option::Quad}, {"quad", Option::Quad},
    {"q", Option::Quad},
    {"-dump-length", Option::Length}, {"dump-length", Option::Length},
    {"length", Option::Length}, {"ln", Option::Length},
    {"-dump-from", Option::From}, {"dump-from", Option::From}, {"from", Option::From},
    {"-dump-to", Option::To}, {"dump-to", Option::To}, {"to", Option::To},
    {"dump", Option::DumpFile}, {"dump-file", Option::DumpFile}, {"d", Option::DumpFile},
    {"DumpToFile", Option::DumpFile}, {"DUMPTOFILE", Option::DumpFile},
};

// ApplyOption relies on this both to refuse a missing value and to step over the value word; a new
// option with a value must be added here.
bool takesValue(Option o) {
  return o == Option::Length || o == Option::From || o == Option::To || o == Option::DumpFile;
}

const OptionWord* findOption(const char* word) {
  for (const OptionWord& w : kOptionWords)
    if (std::strcmp(w.word, word) == 0) return &w;
  return nullptr;
}

// A number in C notation (0x hexadecimal, leading 0 octal), as a 32-bit int.
// One past 32 bits names no byte: it becomes INT32_MAX, beyond every view,
// not its low bits (from 0x100000000 would show the view from 0).
int cNumber(const char* text) {
  // Text that does not start with a number gives 0. Values from 0x80000000 to 0xFFFFFFFF come out
  // negative: 0xFFFFFFFF becomes -1.
  const unsigned long long value = std::strtoull(text, nullptr, 0);
  return value > 0xFFFFFFFFu ? INT32_MAX : static_cast<int>(static_cast<uint32_t>(value));
}

int decimal(const char* text) {
  // Saturates instead of wrapping: 3000000000 becomes INT32_MAX. Text without a number gives 0.
  const long long v = std::strtoll(text, nullptr, 10);
  return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int>(v);
}

// For these commands fStartOutPut leaves out the first operand and its comma in sizes 0 to 2.
bool isLoad(uint32_t cop) { return cop == 112 || cop == 113 || cop == 120 || cop == 121; }
// For these commands F1 is an index into the register names; for the others it is printed as a
// number after "@".
bool namesRegisterFirst(uint32_t cop) { return cop == 96 || cop == 103 || cop == 104; }
constexpr uint32_t kGetrg = 100;

bool upper(const std::ostream& out) { return (out.flags() & std::ios::uppercase) != 0; }
void setUpper(std::ostream& out) { out.setf(std::ios::uppercase); }
// The adjustfield mask clears the left flag that fStartOutPut sets; without it both flags would be
// set together.
void setRight(std::ostream& out) { out.setf(std::ios::right, std::ios::adjustfield); }

// Formats into the stream; `upperCase` picks %X over %x in the format.
template <class... Args>
void print(std::ostream& out, const char* format, Args... args) {
  // snprintf knows nothing of the stream's flags, so callers ask upper() and pass the matching
  // format. Text past 127 characters is cut.
  char text[128];
  std::snprintf(text, sizeof text, format, args...);
  out << text;
}

}  // namespace

// ---- options

int TModelD6::cl_parser(int count, char** words) {
  std::lock_guard<std::mutex> lock(mControl);
  Access([&] {
    bool stop = false;
    // The first word is skipped. ApplyOption receives the index itself so that it can step over a
    // value, and a failed file dump sets stop, which leaves the remaining words unread.
    for (int i = 1; i < count && !stop; ++i) ApplyOption(count, words, &i, &stop);
    Out->flush();
  });
  return 0;
}

// Applies one word and, for an option with a value, consumes the next one too. An unknown word is
// reported and parsing goes on with the word after it; only a file dump that fails ends the parse.
void TModelD6::ApplyOption(int count, char** words, int* index, bool* stop) {
  const char* word = words[*index];
  const OptionWord* found = findOption(word);
  // A value option as the last word has no value to take.
  if (found == nullptr || (takesValue(found->option) && *index + 1 >= count)) {
    *Out << "Strange option: " << word << "\n";
    return;
  }
  // The next word is taken as the value whatever it is: in "from to 5", "to" is read as the number
  // 0 and "5" is then reported as strange.
  const char* value = takesValue(found->option) ? words[++*index] : nullptr;
  // InstOutputModes holds a bit per view: 1 assembler, 2 fields, 4 machine words. After "asm r",
  // "asm-" leaves 2 and the trace stays on; "r-" then leaves 0 and ends it.
  auto traceOffWhenNoView = [this] {
    if (InstOutputModes == 0) TraceOutput.store(false);
  };
  switch (found->option) {
    case Option::TraceOff: TraceOutput.store(false); break;
    case Option::AsmOn: InstOutputModes |= 1; TraceOutput.store(true); break;
    case Option::AsmOff: InstOutputModes &= ~1; traceOffWhenNoView(); break;
    case Option::MachineOn: InstOutputModes |= 4; TraceOutput.store(true); break;
    case Option::MachineOff: InstOutputModes &= ~4; traceOffWhenNoView(); break;
    case Option::RenderOn: InstOutputModes |= 2; TraceOutput.store(true); break;
    case Option::RenderOff: InstOutputModes &= ~2; traceOffWhenNoView(); break;
    // Sets no view bit, so with "sw" alone a trace line consists of the result prefix without
    // command text.
    case Option::SwitchboardOn: ShowSwitchboard = true; TraceOutput.store(true); break;
    case Option::TagDecimal: ResultTagHex = false; break;
    case Option::TagHex: ResultTagHex = true; break;
    case Option::SwitchboardOff: ShowSwitchboard = false; traceOffWhenNoView(); break;
    case Option::AddrOn: DumpAddressLines = true; break;
    case Option::AddrOff: DumpAddressLines = false; break;
    case Option::Raw: DumpRaw = true; break;
    case Option::Symbol: DumpRaw = false; DumpType = 1; break;
    case Option::DataOff: DumpType = 0; break;
    case Option::Byte: DumpType = 1; break;
    case Option::Short: DumpType = 2; break;
    case Option::Long: DumpType = 4; break;
    // 0x14 marks floats: fWriteAsNumb reads them as 4-byte values and prints them in decimal
    // notation.
    case Option::Float: DumpType = 0x14; break;
    case Option::Quad: DumpType = 8; break;
    case Option::Length: DumpLineLength = decimal(value); break;
    case Option::From: DumpFrom = cNumber(value); break;
    case Option::To: DumpTo = cNumber(value); break;
    case Option::DumpFile: {
      // Allocated on first use and then reused for later dumps.
      if (DumpFileName == nullptr) DumpFileName = new char[kDumpFileNameSize];
      std::strncpy(DumpFileName, value, kDumpFileNameSize - 1);
      // strncpy adds no terminator when the name fills the buffer.
      DumpFileName[kDumpFileNameSize - 1] = '\0';
      // Never waits: a FIFO without a reader, a folder or a socket is
      // refused at once.
      FILE* file = qv::openStreamForWriting(DumpFileName);
      if (file == nullptr) {
        print(*Out, "Cannot create output file %s.\n", DumpFileName);
        *stop = true;
        return;
      }
      fWriteAsTxtToFile(file);
      // Every write and the close are checked: no confirmation for a dump
      // the device refused.
      const bool written = std::ferror(file) == 0;
      if (std::fclose(file) != 0 || !written) {
        print(*Out, "Cannot write output file %s.\n", DumpFileName);
        *stop = true;
        return;
      }
      *Out << "\nDumping DM to " << DumpFileName << "\n";
      break;
    }
  }
}

// ---- per-command report

void TModelD6::fCMDOutPut(int code) {
  const bool trace = TraceOutput.load(std::memory_order_relaxed);
  // An invalid command or a full cell memory gets past this even with the trace off, because its
  // error text must still be set.
  if (!trace && (code & (CMD_INVALID | CMD_CELL_FULL)) == 0) return;  // the common case
  std::ostream& out = *Out;
  // Bits 0 and 1 must be set and bit 4 clear: code 3 prints the command, 0x13 does not. The result
  // goes first, as it is the prefix of the same line.
  if (trace && (code & 0x13) == 3) {
    fOutPutResult();
    fStartOutPut();
    out << "\n";
  }
  if ((code & CMD_INVALID) != 0) {
    // The literal is split because a hexadecimal escape takes in every hex digit that follows: in
    // one piece, the 2 would become part of \x96.
    SetErrorText("Internal error \xE2\x84\x96" "2. CMD is not correct.");
    if (trace) {
      out << "CMD is not correct\n";
      PrintFieldLine();
      out << "\n";
    }
  }
  // Bits 5 and 1 set with bit 0 clear. The command line above needs bit 0, so a single code never
  // prints both.
  if (trace && (code & 0x23) == 0x22) out << "Warning: Empty field in PM\n";
  if ((code & CMD_CELL_FULL) != 0) {
    SetErrorText("Cell memory is full. Program stopped.");
    if (trace) out << "Cell memory is full\nProgram stopped\n";
  }
  if (trace && (code & CMD_PAR_COMPLETE) != 0) {
    out << "----------------------------------Complete----------------------------------Move to 0x";
    print(out, upper(out) ? "%" PRIX32 : "%" PRIx32, AllData.NextAddress);
    out << "\n";
  }
}

// Serves the field view and the report of an invalid command. It leaves the stream in upper case,
// so addresses and values printed after it on the line follow suit.
void TModelD6::PrintFieldLine() {
  std::ostream& out = *Out;
  const TComandRecord& c = Decoder.Cmd;
  setUpper(out);
  setRight(out);
  print(out, "cop=%02X form=%02X size=%1X top=%02X cmp=%X F1=%02X F2=%02X", c.cop, c.form, c.size, c.top,
        c.cmp, c.F1, c.F2);
}

void TModelD6::fOutPutResult() {
  // Returns before the counter moves, so ResultCounter numbers the printed results, not the
  // executed commands.
  if (!ShowSwitchboard) return;
  std::ostream& out = *Out;
  setUpper(out);
  setRight(out);
  const OperationResult& r = Decoder.LastResult;
  // The tag is the counter modulo 64, in two digits: result 75 has tag 11, shown as t11 in decimal
  // or t0B in hexadecimal.
  print(out, ResultTagHex ? "%05" PRIu64 " (t%02" PRIX64 ") " : "%05" PRIu64 " (t%02" PRIu64 ") ", ResultCounter,
        ResultCounter % 64);
  print(out, "%016" PRIX64 " <= %016" PRIX64 " %016" PRIX64 " : ", r.result, r.first, r.second);
  ++ResultCounter;
}

// The low bit of the field chooses between a value and a bracketed memory operand, and the five
// bits above it choose the register. Fields 0 and 1 have no register. Fields 6 and 7 both name
// register 3: with word 0x10, 6 prints the name + 0x10 and 7 prints the same in brackets.
void TModelD6::PrintValueOperand(uint32_t field, uint32_t word) {
  std::ostream& out = *Out;
  const char* hex = upper(out) ? "%" PRIX32 : "%" PRIx32;
  auto name = [this](uint32_t f) { return AllData.Registers.Names[static_cast<int>((f >> 1) & 31)]; };
  if (field == 0) {
    out << "0x";
    print(out, hex, word);
  } else if (field == 1) {
    out << "[0x";
    print(out, hex, word);
    out << "]";
  } else if (field % 2 == 0) {
    out << "#" << name(field) << " + 0x";
    print(out, hex, word);
    out << " ";
  } else {
    out << "[#" << name(field) << " + 0x";
    print(out, hex, word);
    out << "]";
  }
}

void TModelD6::fStartOutPut() {
  std::ostream& out = *Out;
  const TComandRecord& c = Decoder.Cmd;
  if ((InstOutputModes & 2) != 0) {
    PrintFieldLine();
    // The field view comes first, so if another bit is set something follows and needs the
    // separator.
    if (InstOutputModes != 2) out << " : ";
  }
  if ((InstOutputModes & 4) != 0) {
    setRight(out);
    // Asked only now because the field view may just have switched the stream to upper case.
    const bool up = upper(out);
    print(out, up ? "%08" PRIX32 : "%08" PRIx32, TMemoryD6::fInstructionDeConvertor(c));
    if (c.V1 != 0) {
      out << " 0x";
      print(out, up ? "%08" PRIX32 : "%08" PRIx32, c.V1);
      out << "\t";
    } else {
      // Tabs stand in for the missing second word.
      out << "\t\t\t\t";
    }
    if (InstOutputModes != 4) out << " : ";
  }
  if ((InstOutputModes & 1) == 0) return;
  std::string name;
  Decoder.fDefineCMD(&name);
  // The width applies to the name alone, but std::left stays set on the stream until something
  // calls setRight.
  out << std::left << std::setw(8) << name;
  const bool load = isLoad(c.cop);
  // Prints nothing for a load, which is why the callers also make the comma depend on load.
  auto first = [&] {
    if (load) return;
    if (namesRegisterFirst(c.cop)) {
      out << "#" << AllData.Registers.Names[static_cast<int>(c.F1 & 31)];
    } else {
      out << "@" << c.F1;
    }
  };
  // The size selects the operand form: 0 prints F2 as a cell, 1 as a cell in brackets, 2 combines
  // it with V2, and 3 builds both operands from field and word. Other sizes print the name alone.
  switch (c.size) {
    case 0:
      if (c.cop == kGetrg) {
        out << "#" << AllData.Registers.Names[static_cast<int>(c.F1 & 31)];
        break;
      }
      first();
      if (!load) out << ", ";
      out << "@" << c.F2;
      break;
    case 1:
      first();
      if (!load) out << ", ";
      out << "[@" << c.F2 << "]";
      break;
    case 2:
      first();
      if (!load) out << ", ";
      PrintValueOperand(c.F2, c.V2);
      break;
    case 3:
      PrintValueOperand(c.F1, c.V1);
      out << ", ";
      PrintValueOperand(c.F2, c.V2);
      break;
    default:
      break;
  }
}

// ---- data views

void TModelD6::fDumpMemoryToConsole() {
  // Both writers take a remainder by the line length, so 0 would be a division by zero.
  if (DumpLineLength <= 0) DumpLineLength = 1;
  // DumpTo is exclusive. An empty or reversed range, or an end past 0x1FFFF, prints just the
  // newline; the INT32_MAX that cNumber gives for oversized numbers is refused here.
  if (DumpFrom < DumpTo && DumpTo <= 0x1FFFF) {
    if (DumpRaw) {
      fWriteAsNumb();
    } else {
      fWriteAsTxt();
    }
  }
  *Out << "\n";
}

void TModelD6::fWriteAsNumb() {
  std::ostream& out = *Out;
  out << "\n";
  const bool isFloat = DumpType == 0x14;
  if (isFloat) DumpType = 4;
  // Types other than 1, 2 and 4 are shown as 8-byte values.
  const int w = DumpType == 1 || DumpType == 2 || DumpType == 4 ? DumpType : 8;
  setUpper(out);
  setRight(out);
  uint64_t printed = 0;
  const int64_t last = int64_t{DumpTo} - w;
  // Goes in blocks of 8 bytes, each split into values of w bytes. From 0 to 0x20 with w = 4, last
  // is 28 and the steps 0, 8, 16 and 24 give 8 values. A block that is started is printed whole.
  for (int64_t step = DumpFrom; step <= last; step += 8) {
    for (int offset = 0; offset < 8; offset += w) {
      const uint32_t address = static_cast<uint32_t>(step + offset);
      uint64_t value = 0;
      AllData.DataMemory.ReadMem_q(&value, address);
      // Keeps the low w bytes of the 8 read: w = 2 gives the mask 0xFFFF. Width 8 is left out
      // because shifting a 64-bit value by 64 is undefined.
      if (w < 8) value &= (uint64_t{1} << (8 * w)) - 1;
      if (printed % static_cast<uint64_t>(DumpLineLength) == 0 && DumpAddressLines)
        print(out, "%05" PRIX32 ": ", address);
      if (isFloat) {
        float f;
        const uint32_t bits = static_cast<uint32_t>(value);
        // Copies the bit pattern into the float; a cast would convert the number instead.
        std::memcpy(&f, &bits, sizeof f);
        print(out, " %+.10E", static_cast<double>(f));
      } else {
        // Two digits per byte with leading zeros, so columns line up: 5 with w = 2 prints as 0005.
        print(out, " %0*" PRIX64, 2 * w, value);
      }
      ++printed;
      if (printed % static_cast<uint64_t>(DumpLineLength) == 0) out << "\n";
    }
  }
}

void TModelD6::fWriteAsTxt() {
  std::ostream& out = *Out;
  uint64_t written = 0;
  while (DumpFrom < DumpTo) {
    uint8_t byte = 0;
    AllData.DataMemory.ReadMem_b(&byte, static_cast<uint32_t>(DumpFrom));
    if (written == 0) {
      // Bytes go out unchanged, control characters included; the first one has no padding, later
      // ones fill a width of 3.
      out << static_cast<char>(byte);
    } else {
      out << std::setw(3) << static_cast<char>(byte);
    }
    ++written;
    if (written % static_cast<uint64_t>(DumpLineLength) == 0) out << "\n";
    ++DumpFrom;
  }
}

void TModelD6::fWriteAsTxtToFile(FILE* file) {
  // Covers a fixed range, whatever DumpFrom and DumpTo say: 0x80000 bytes make 131072 words, four
  // to a line, 32768 lines. Write errors are left for the caller to find with ferror.
  for (uint32_t address = 0; address < 0x80000; address += 4) {
    uint8_t b[4];
    for (uint32_t k = 0; k < 4; ++k) AllData.DataMemory.ReadMem_b(&b[k], address + k);
    // Bytes appear in address order: 01 02 03 04 prints as 0x01020304.
    std::fprintf(file, "0x%-.2x%-.2x%-.2x%-.2x ", b[0], b[1], b[2], b[3]);
    if (address % 16 == 12) std::fputc('\n', file);
  }
}

}  // namespace qvmodel
