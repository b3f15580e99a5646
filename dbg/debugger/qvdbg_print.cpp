// TInterface: the print, printstring and set commands, the IDE's PlPrint and
// PlSet, one expression through the evaluator, and the seven callbacks the
// evaluator makes into the debugger.
//
//   p g               " g = 0x0000002a"
//   p m[0][0]@3       "0804C0A0: 00000000 00000001 00000002"
//   p #7:#9           "#7   : 0000000000000005 0000000000000000 ..."
//   p y12             "804A390:  FFFFFFFF FFFFFFFE FFFFFFFD"   (a structure: its bytes)
//   set g = 5         "Set 0x804c01c to 0x5"
//   set x12 = y12     "Set 0x804a384 to the 12 bytes at 0x804a390"
//   set #5 = 0x5      "Set #5 to 0x5"
//   p *(double*)0x90  " *(double*)0x90 = +3.8000000000E-226"
//
// Memory is read and written a whole 8-byte word at a time through the
// bridge (least significant byte first); a value that is narrower than its
// word, or that straddles two words, is merged into the words that hold it.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>
#include <vector>

#include "qvdbg_address.h"
#include "qvdbg_dwarf_lookup.h"
#include "qvdbg_interface.h"
#include "qvdbg_line_output.h"
#include "qvmodel_registers.h"

using qvdbg_expr::BitMask;
using qvdbg_expr::ByteMask;
using qvdbg_expr::ElementWidth;
using qvdbg_expr::FloatToU64;
using qvdbg_expr::FormatDouble;
using qvdbg_expr::ReadDouble;

namespace {

// One expression as the evaluator left it.
struct Evaluated {
  std::string text;  // the value as printed; the failure text on failure
  uint64_t address = 0;
  int size = 0;
  bool isRegister = false;
  bool isFloat = false;
  bool isDouble = false;
  bool addressable = false;
  uint32_t bitSize = 0, bitOffset = 0;  // a bitfield: its bits at address
  bool isBool = false;                   // a stored _Bool
  bool isArray = false;                  // an array: it stands for its address
  bool isStructure = false;              // a structure or union: `bytes` bytes at address
  uint64_t bytes = 0;
  DataLableType type;                    // a structure's type
  bool told = false;                     // failed, and the lookups have said why
  // Format 1 only: the integer's magnitude and sign, or the floating value.
  uint64_t value = 0;
  bool negative = false;
  double floating = 0;
};

std::string Hex(uint64_t value, int digits, bool upper) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, upper ? "%0*" PRIX64 : "%0*" PRIx64, digits, value);
  return buffer;
}

std::string Octal(uint64_t value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%" PRIo64, value);
  return buffer;
}

// An integer in the print formats: 0 hexadecimal ("0x" and `digits` digits),
// 1 decimal, 2 octal ("0" first), 3 the character of its low byte.
std::string FormatInteger(uint64_t value, bool negative, int format, int digits) {
  std::string sign = negative ? "-" : "";
  switch (format) {
    case 1: return sign + std::to_string(value);
    case 2: return sign + "0" + Octal(value);
    case 3: return std::string(1, char(value & 0xFF));
    default: return sign + "0x" + Hex(value, digits, false);
  }
}

// The arguments of a command joined into one text, each after a blank.
std::string JoinArguments(const CommandWords& args) {
  std::string text;
  for (const std::string& word : args) text += " " + word;
  return text;
}

// The "=" of an assignment: the first one that is not part of "==", "<=",
// ">=" or "!=".
size_t AssignmentSign(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '=') continue;
    if (i + 1 < text.size() && text[i + 1] == '=') {
      ++i;
      continue;
    }
    if (i > 0 && std::string("<>!").find(text[i - 1]) != std::string::npos) continue;
    return i;
  }
  return std::string::npos;
}

// Data memory or registers as a stream of bytes: a register is one 8-byte
// word, memory is read word by word; the last word read is kept.
class WordReader {
 public:
  WordReader(TBridge& bridge, bool registers) : Bridge(bridge), Registers(registers) {}
  uint8_t Byte(uint64_t offset) {
    uint64_t word = offset / 8;
    if (!Cached || word != CachedWord) {
      CachedValue = Registers ? Bridge.PrintReg(uint32_t(word)) : Bridge.PrintMem(uint32_t(word));
      CachedWord = word;
      Cached = true;
    }
    return uint8_t(CachedValue >> (8 * (offset % 8)));
  }
  uint64_t Element(uint64_t offset, int width) {
    uint64_t value = 0;
    for (int i = 0; i < width; ++i) value |= uint64_t(Byte(offset + i)) << (8 * i);
    return value;
  }

 private:
  TBridge& Bridge;
  bool Registers;
  bool Cached = false;
  uint64_t CachedWord = 0;
  uint64_t CachedValue = 0;
};

// A floating value as the console prints floating blocks: sign, ten
// digits after the point, upper-case exponent ("+3.8000000000E-226"), so
// that a double far from 1 keeps its value.
std::string ScientificDouble(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%+.10E", value);
  return buffer;
}

// An element's floating value: a float of 4 bytes, or a double.
bool FloatingElement(uint64_t bits, int width, bool isFloat, bool isDouble, double* value) {
  if (isDouble && width == 8) {
    double d;
    std::memcpy(&d, &bits, 8);
    *value = d;
    return true;
  }
  if (isFloat && width == 4) {
    uint32_t low = uint32_t(bits);
    float f;
    std::memcpy(&f, &low, 4);
    *value = f;
    return true;
  }
  return false;
}

// One expression through the evaluator, its value as text in `format`; on
// failure the text is the evaluator's reason. The name and address lookups
// print their own reasons on the way ("Can`t find "x" label", "Wrong
// address"): whether they did is kept, so that a reason is said once.
bool Resolve(TInterface& iface, const std::string& expression, int format, Evaluated* out) {
  TStringResolver resolver(&iface);
  bool solved = false;
  {
    THeldDebuggerOutput lookups;
    solved = resolver.SolveStringOfElements(expression);
    out->told = lookups.HoldsText();
    lookups.Send();
  }
  if (!solved) {
    out->text = resolver.ResolverError;
    return false;
  }
  out->address = resolver.ResultAddress;
  out->isRegister = resolver.ResultIsRegister;
  // Only a value read from data memory or a register has a place to watch
  // or set: 5 and 1+2 have none.
  out->addressable = resolver.ResultIsStored && (resolver.ResultIsData || resolver.ResultIsRegister);
  out->bitSize = resolver.ResultBitSize;
  out->bitOffset = resolver.ResultBitOffset;
  out->isBool = resolver.ResultIsBool;
  out->isArray = resolver.ResultIsArray;
  out->isStructure = resolver.ResultIsStructure;
  if (out->isStructure) {
    out->bytes = resolver.ResultSize;
    out->type = resolver.ResultType;
  }
  out->size = int(resolver.ResultSize);
  out->isFloat = resolver.ResultIsFloat;
  out->isDouble = resolver.ResultIsFloat && resolver.ResultSize > 4;
  if (out->isDouble) {
    out->text = ScientificDouble(resolver.ResultFloat);
  } else if (resolver.ResultIsFloat) {
    out->text = FormatDouble(resolver.ResultFloat);
  } else {
    int digits = resolver.ResultSize == 0 || resolver.ResultSize >= 8 ? 16 : int(2 * resolver.ResultSize);
    out->text = FormatInteger(resolver.ResultValue, resolver.ResultNegative, format, digits);
  }
  return true;
}

// The one way a refused expression says why on the console, before
// "Unidentified address" or "Command is incorrect": the evaluator's reason,
// unless the lookups have said it already. (Text mode returns the reason.)
void SayRefusal(const Evaluated& e, bool toText) {
  if (!toText && !e.told && !e.text.empty()) DebuggerOutput() << e.text << '\n';
}

// Evaluates one expression; in format 1 the value is read back from its
// text as well (a floating value with its printed digits).
bool Evaluate(TInterface& iface, const std::string& expression, int format, Evaluated* out) {
  if (!Resolve(iface, expression, format, out)) return false;
  if (format != 1) return true;
  if (out->isFloat) return ReadDouble(out->text, &out->floating);
  out->negative = !out->text.empty() && out->text[0] == '-';
  return qvdbg_expr::ReadUnsigned(out->text.substr(out->negative ? 1 : 0), &out->value);
}

}  // namespace

std::string RangeTooWide(const char* what) {
  return std::string(what) + " range is too wide: at most " + std::to_string(kRangeBytesMax) +
         " bytes at once";
}

namespace {

// The IDE's texts are held to the console's line length: the evaluator's
// rewriting passes take time that grows faster than the text, and a text
// cut short would be another expression.
bool ExpressionTooLong(const std::string& text) { return text.size() > kCommandLineMax; }

// "Expression is too long: at most 1023 characters"
std::string TooLongRefusal() {
  return "Expression is too long: at most " + std::to_string(kCommandLineMax) + " characters";
}

// Empty for a register of the model, else the refusal that names them:
// "Wrong register #32: the registers are #0 to #31".
std::string WrongRegister(uint64_t number) {
  if (number < qvmodel::D6_REGISTER_COUNT) return std::string();
  return "Wrong register #" + std::to_string(number) + ": the registers are #0 to #" +
         std::to_string(qvmodel::D6_REGISTER_COUNT - 1);
}

}  // namespace

// ---------------------------------------------------------------------------
// The evaluator's callbacks (slots 0, 2, 3, 4, 6; 1 and 5 resolve addresses)

// A data address of the model's 32-bit memory, or a register the model has;
// anything else is refused before it is read (it would wrap).
bool TInterface::CheckAdressValidance(uint64_t address, bool isRegister) {
  const std::string wrong = isRegister ? WrongRegister(address)
                            : address > 0xFFFFFFFFu ? std::string("Wrong address")
                                                    : std::string();
  if (!wrong.empty()) DebuggerOutput() << wrong << '\n';
  return wrong.empty();
}

bool TInterface::CheckIfType(std::string text) {
  return DwarfTree != nullptr && dwarf_lookup::IsTypeName(*DwarfTree, text);
}

DataLableType TInterface::DefineTypeByString(std::string name, bool* notFound) {
  if (DwarfTree == nullptr) {
    *notFound = true;
    return DataLableType();
  }
  return dwarf_lookup::TypeByName(*DwarfTree, name, notFound);
}

// A name or number of an expression: "*ADDR", a number, or a label.
uint64_t TInterface::Print(const char* text, bool* failed, bool* isData) {
  *failed = false;
  const std::string name = text;
  if (name.empty()) {
    *failed = true;
    return 0;
  }
  bool isLabel = false;
  if (name[0] == '*') {
    bool notAddress = false, unresolved = false, labelIsData = false;
    LabelResolver labels = [this](const char* label, bool* data) { return DefineAddrByLabel(label, data); };
    uint64_t address = ::DefineAddress(text, &isLabel, &labelIsData, &notAddress, false,
                                       Bridge.ProcessorCode, labels, DebuggerOutput(), &unresolved);
    if (unresolved) {
      // A wrong digit has been reported; an unknown label (#RETV) has not.
      if (isLabel && !LabelRefused) DebuggerOutput() << "Can`t find \"" << name.substr(1) << "\" label\n";
      *failed = true;
      return 0;
    }
    *isData = !isLabel || labelIsData;
    return address;
  }
  if (name[0] >= '0' && name[0] <= '9') {
    bool unresolved = false;
    *isData = true;
    uint64_t value = StrToNumb(text, &isLabel, isData, &unresolved);
    if (isLabel || unresolved) {
      DebuggerOutput() << "Can`t resolve \"" << name << "\"\n";
      *failed = true;
      return 0;
    }
    return value;
  }
  *isData = false;
  uint64_t address = DefineAddrByLabel(text, isData);
  if (address == kNoLabel) {
    if (!LabelRefused) DebuggerOutput() << "Can`t find \"" << name << "\" label\n";
    *failed = true;
    return 0;
  }
  return address;
}

// A block of elements of DataPrintingType bytes from `start` to `end`.
// `registers`: start and end are register numbers. The console gets lines
// of WordsPerLine words; text mode gets the elements joined by tabs (the
// characters of format 3 as one text, up to a zero byte).
void TInterface::fWriteAsNumb(uint64_t start, uint64_t end, bool registers, bool toText,
                              std::string* out, int format, bool isFloat, bool isDouble) {
  const int width = format == 3 ? 1 : ElementWidth(uint64_t(DataPrintingType));
  DataPrintingType = width;
  if (registers) {
    start *= 8;
    end *= 8;
  }
  uint64_t length = end > start ? end - start : width;
  if (length % width) length += width - length % width;
  const uint64_t count = length / width;
  const bool floating = (isFloat || isDouble) && format != 3;
  WordReader reader(Bridge, registers);

  if (toText) {
    std::string text;
    for (uint64_t i = 0; i < count; ++i) {
      uint64_t bits = reader.Element(start + i * width, width);
      double d = 0;
      if (format == 3) {
        if (bits == 0) break;
        text += char(bits);
        continue;
      }
      if (i > 0) text += '\t';
      if (floating && FloatingElement(bits, width, isFloat, isDouble, &d))
        text += FormatDouble(d);
      else
        text += FormatInteger(bits, false, format, 2 * width);
    }
    if (out != nullptr) *out = text;
  } else {
    const uint64_t perLine = std::max<uint64_t>(1, uint64_t(std::max(1u, WordsPerLine)) * 8 / width);
    std::string line;
    for (uint64_t i = 0; i < count; ++i) {
      uint64_t offset = start + i * width;
      if (i % perLine == 0) {
        if (i > 0) line += '\n';
        if (registers) {
          char head[32];
          std::snprintf(head, sizeof head, "#%-4" PRIu64 ": ", offset / 8);
          line += head;
        } else {
          line += Hex(offset, 5, true) + ": ";
        }
        DebuggerOutput() << line;
        line.clear();
      }
      uint64_t bits = reader.Element(offset, width);
      double d = 0;
      if (floating && FloatingElement(bits, width, isFloat, isDouble, &d)) {
        line += " " + ScientificDouble(d);
      } else {
        line += " " + Hex(bits, 2 * width, true);
      }
    }
    DebuggerOutput() << line << '\n';
  }
  if (floating) DataPrintingType = 20;
}

// ---------------------------------------------------------------------------
// One expression

// Its one caller is the console's watch command: a refusal says why there.
bool TInterface::ProcessStringByResolver(std::string expression, std::string* text,
                                         uint64_t* address, int* size, bool* isRegister,
                                         int format, bool* isFloat, bool* isDouble,
                                         bool* addressable) {
  Evaluated e;
  const bool solved = Resolve(*this, expression, format, &e);
  *text = e.text;
  if (!solved) {
    SayRefusal(e, false);
    return false;
  }
  *address = e.address;
  *isRegister = e.isRegister;
  *addressable = e.addressable;
  *size = e.size;
  *isFloat = e.isFloat;
  *isDouble = e.isDouble;
  return true;
}

// ---------------------------------------------------------------------------
// print, printstring, display

namespace {

// The print command over one joined text: a value, or a block "A:B" (from
// A to B included) or "A@N" (N items from A).
void PrintText(TInterface& iface, const std::string& joined, bool toText, std::string* out, int format) {
  auto fail = [&](const std::string& message, const std::string& text) {
    if (toText) {
      if (out != nullptr) *out = text;
    } else {
      DebuggerOutput() << message << '\n';
    }
  };
  IsTextSectionLable = false;
  const size_t colon = joined.find(':'), at = joined.find('@');
  if (colon != std::string::npos && at != std::string::npos) {
    fail("You can`t use ':' and '@' at the same argument", "You can`t use ':' and '@' at the same argument");
    return;
  }
  const size_t split = colon != std::string::npos ? colon : at;
  const std::string first = joined.substr(0, split);
  std::string second;
  if (split != std::string::npos) {
    second = joined.substr(split + 1);
    if (second.find(joined[split]) != std::string::npos) {
      fail("Wrong address", "Wrong address");
      return;
    }
  }

  Evaluated item;
  if (!Evaluate(iface, first, format, &item)) {
    SayRefusal(item, toText);
    fail("Unidentified address", item.text);
    return;
  }
  uint64_t start = item.address, end = item.address;
  IsTextSectionLable = !item.addressable;
  PlPrintResultIsFloat = item.isFloat;
  // A structure or union prints whole, as the block of its bytes that
  // "EXPR@1" prints: its first bytes alone are no value of it.
  if (split == std::string::npos && item.isStructure) end = start + item.bytes;

  if (split != std::string::npos) {
    Evaluated last;
    if (!Evaluate(iface, second, 1, &last)) {
      SayRefusal(last, toText);
      fail("Unidentified address", last.text);
      return;
    }
    if (joined[split] == ':') {
      if (last.isRegister != item.isRegister) {
        fail("Types of parameters does not match", "Types of parameters does not match");
        return;
      }
      end = last.address + 1;
    } else {
      // A count: registers go one word each, memory one item each.
      const bool negative = last.isFloat ? last.floating < 0 : last.negative && last.value != 0;
      const uint64_t count = last.isFloat ? FloatToU64(last.floating) : last.value;
      const uint64_t step = item.isRegister ? 1 : uint64_t(item.size > 0 ? item.size : 8);
      if (negative) {
        fail("First argument should be smaller then the second", "First argument should be smaller then the second");
        return;
      }
      if (count == 0) {
        fail(kNoItems, kNoItems);
        return;
      }
      if (step > (~uint64_t(0) - start) / count) {
        fail("Wrong address", "Wrong address");
        return;
      }
      end = start + step * count;
    }
  }
  iface.DataPrintingType = ElementWidth(uint64_t(item.size));

  if (end == start) {
    if (toText) {
      if (out != nullptr) *out = item.text;
    } else {
      DebuggerOutput() << joined << " = " << item.text << '\n';
    }
    return;
  }
  if (end < start) {
    fail("First argument should be smaller then the second", "First argument should be smaller then the second");
    return;
  }
  // Registers the model has, and no more than 64 KiB, within 32 bits: the
  // block is built in memory.
  if (item.isRegister && !WrongRegister(end - 1).empty()) {
    fail(WrongRegister(end - 1), WrongRegister(end - 1));
    return;
  }
  if ((end - start) > (item.isRegister ? kRangeBytesMax / 8 : kRangeBytesMax)) {
    fail(RangeTooWide("Print"), RangeTooWide("Print"));
    return;
  }
  if (!item.isRegister && end - 1 > 0xFFFFFFFFu) {
    fail("Wrong address", "Wrong address");
    return;
  }
  iface.DataPrintingTypeWasSetByLabel = false;
  // Elements are floats or doubles; the bytes of a long double show as
  // they are, in hexadecimal words.
  const bool floating = item.isFloat && (item.size == 4 || item.size == 8);
  iface.fWriteAsNumb(start, end, item.isRegister, toText, out, format, floating, floating && item.isDouble);
}

}  // namespace

void TInterface::Print(bool toText, std::string* out, int format) {
  CommandWords args;
  for (int i = 1; i <= CmdArgCount && size_t(i) < CmdWords.size(); ++i) args.push_back(CmdWords[size_t(i)]);
  PrintText(*this, JoinArguments(args), toText, out, format);
}

void TInterface::Print(const CommandWords& args) { PrintText(*this, JoinArguments(args), false, nullptr, 0); }

void TInterface::PrintString(const CommandWords& args) {
  std::string text;
  PrintText(*this, JoinArguments(args), true, &text, 3);
  DebuggerOutput() << '\n' << text << '\n';
}

const char* TInterface::PlPrint(std::string* expression, int format) {
  std::string result;
  if (ExpressionTooLong(*expression))
    result = TooLongRefusal();
  else
    PrintText(*this, " " + *expression, true, &result, format);
  PrintResult = result;
  return PrintResult.c_str();
}

// ---------------------------------------------------------------------------
// set

namespace {

// The bytes a set writes, from the destination's first byte on, with the
// bits of each that belong to the destination; and the value as the
// confirmation shows it, in hexadecimal.
struct StoredValue {
  std::vector<uint8_t> bytes, masks;
  std::string shown;
};

// An integer cut to the destination: its size in bytes (8 when unknown), or
// for a bitfield its bits, placed from bit `bitOffset` of the first byte.
StoredValue IntegerBytes(uint64_t value, int size, uint32_t bitSize, uint32_t bitOffset) {
  StoredValue out;
  const uint64_t bits = bitSize != 0 ? bitSize : uint64_t(size <= 0 ? 8 : std::min(size, 8)) * 8;
  const uint64_t field = value & BitMask(bits);
  const uint64_t mask = BitMask(bits);
  const uint32_t shift = bitSize != 0 ? bitOffset : 0;
  auto byteOf = [shift](uint64_t v, uint64_t i) -> uint8_t {
    const int64_t low = int64_t(8 * i) - int64_t(shift);  // bit of v in the byte's bit 0
    if (low < 0) return uint8_t(v << -low);
    return low >= 64 ? 0 : uint8_t(v >> low);
  };
  for (uint64_t i = 0; i < (shift + bits + 7) / 8; ++i) {
    out.bytes.push_back(byteOf(field, i));
    out.masks.push_back(byteOf(mask, i));
  }
  out.shown = Hex(field, 1, false);
  return out;
}

// A floating value in the destination's form: a float's or a double's bits,
// or the x87 extended form with the rest of its slot cleared.
StoredValue FloatingBytes(double value, int size) {
  StoredValue out;
  if (size > 8) {
    uint64_t significand = 0;
    uint16_t top = 0;
    qvdbg_expr::DoubleToExtended(value, &significand, &top);
    for (int i = 0; i < size; ++i)
      out.bytes.push_back(i < 8 ? uint8_t(significand >> (8 * i)) : i < 10 ? uint8_t(top >> (8 * (i - 8))) : 0);
    out.masks.assign(out.bytes.size(), 0xFF);
    out.shown = Hex(top, 1, false) + Hex(significand, 16, false);
    return out;
  }
  uint64_t bits = 0;
  if (size == 8) {
    std::memcpy(&bits, &value, 8);
  } else {
    const float f = float(value);
    uint32_t low;
    std::memcpy(&low, &f, 4);
    bits = low;
  }
  return IntegerBytes(bits, size, 0, 0);
}

// Writes the value's bits into the 8-byte words that hold them, each word
// read, merged and written back once; no other bit changes.
void MergeIntoMemory(TBridge& bridge, uint64_t address, const StoredValue& value) {
  WordReader reader(bridge, false);
  uint64_t word = address / 8;
  uint64_t merged = reader.Element(word * 8, 8);
  for (size_t i = 0; i < value.bytes.size(); ++i) {
    const uint64_t at = address + i;
    if (at / 8 != word) {
      bridge.SetMem(merged, uint32_t(word));
      word = at / 8;
      merged = reader.Element(word * 8, 8);
    }
    const int shift = int(at % 8) * 8;
    const uint64_t mask = uint64_t(value.masks[i]) << shift;
    merged = (merged & ~mask) | ((uint64_t(value.bytes[i]) << shift) & mask);
  }
  bridge.SetMem(merged, uint32_t(word));
}

// C assigns no arrays: one as the destination is refused, its elements
// are set one by one.
const char kArrayDestination[] = "An array can`t be set as a whole: set its elements";
// A structure or union set from a value of another type.
const char kOtherType[] = "Can`t convert one type to another";

// Whether `size` bytes from `address` lie within the 32-bit data memory.
bool FitsIn32Bits(uint64_t address, uint64_t size) {
  return size == 0 ? address <= 0xFFFFFFFFu : address <= 0xFFFFFFFFu && size - 1 <= 0xFFFFFFFFu - address;
}

// A structure known by reference (a pointer's, or one inside itself)
// stands for the one the tables hold under its key.
const DataLableType& Expanded(const TDWarfTree* tree, const DataLableType& type) {
  if (tree == nullptr || !type.Members.empty() || type.StructNames.empty()) return type;
  const DataLableType* found = dwarf_lookup::ReferencedType(*tree, type.StructNames.front());
  return found == nullptr ? type : *found;
}

// Whether two types lay their bytes out alike: size, kind, sign and bitfield
// place, and every member by name, offset and type, in order. A pointer
// counts by its size (what it points to does not change its bytes). The
// outer names do not count: a member's record carries the member's name,
// not its type's. `budget` bounds the members compared, `depth` the nesting
// (a hostile table may name a structure inside itself); past either, the
// types are taken as different.
bool SameLayout(const TDWarfTree* tree, const DataLableType& left, const DataLableType& right, int depth,
                uint64_t* budget) {
  constexpr int kMaxDepth = 32;
  if (depth > kMaxDepth || *budget == 0) return false;
  --*budget;
  const DataLableType& a = Expanded(tree, left);
  const DataLableType& b = Expanded(tree, right);
  if (&a == &b) return true;
  if (a.Size != b.Size || a.IsPointer != b.IsPointer || a.IsArray != b.IsArray) return false;
  if (a.IsPointer) return true;
  if (a.IsSigned != b.IsSigned || a.IsFloat != b.IsFloat || a.IsDouble != b.IsDouble ||
      a.IsExtended != b.IsExtended || a.IsBool != b.IsBool || a.BitSize != b.BitSize ||
      a.BitOffset != b.BitOffset || a.Members.size() != b.Members.size())
    return false;
  // One known by a name the tables lack: the same name, or none.
  if (a.Members.empty() && a.StructNames != b.StructNames) return false;
  // Two of one entry hold one list of members.
  if (a.Members.SameList(b.Members)) return true;
  for (size_t i = 0; i < a.Members.size(); ++i) {
    const DataLableType &ma = a.Members[i], &mb = b.Members[i];
    if ((!a.IsArray && (ma.Name != mb.Name || ma.Offset != mb.Offset)) ||
        !SameLayout(tree, ma, mb, depth + 1, budget))
      return false;
  }
  return true;
}

// A structure or union set from an object of the same type: all of its
// bytes, read whole before any is written (the two may overlap). Anything
// else is refused and nothing is written.
bool CopyStructure(TInterface& iface, const Evaluated& target, const Evaluated& source) {
  uint64_t budget = 1u << 16;
  // An array of them stands for its address, not for its first element.
  if (!source.isStructure || source.isArray || !source.addressable || source.isRegister ||
      !SameLayout(iface.DwarfTree, target.type, source.type, 0, &budget)) {
    DebuggerOutput() << kOtherType << '\n';
    return false;
  }
  const uint64_t size = target.bytes;
  if (size > kRangeBytesMax) {
    DebuggerOutput() << RangeTooWide("Set") << '\n';
    return false;
  }
  if (!FitsIn32Bits(source.address, size) || !FitsIn32Bits(target.address, size)) {
    DebuggerOutput() << "Wrong address\n";
    return false;
  }
  StoredValue bytes;
  WordReader reader(iface.Bridge, false);
  for (uint64_t i = 0; i < size; ++i) bytes.bytes.push_back(reader.Byte(source.address + i));
  bytes.masks.assign(bytes.bytes.size(), 0xFF);
  if (size > 0) MergeIntoMemory(iface.Bridge, target.address, bytes);
  DebuggerOutput() << "Set 0x" << Hex(target.address, 1, false) << " to the " << size << " bytes at 0x"
                   << Hex(source.address, 1, false) << '\n';
  return true;
}

}  // namespace

void TInterface::Set(const CommandWords& args) {
  std::string line = JoinArguments(args);
  size_t sign = AssignmentSign(line);
  bool done = false;
  if (sign != std::string::npos) {
    std::string destination = line.substr(0, sign), value = line.substr(sign + 1);
    done = PlSet(&destination[0], &value[0]);
  }
  if (!done) DebuggerOutput() << "Command is incorrect\n";
}

bool TInterface::PlSet(char* destination, char* value) {
  if (ExpressionTooLong(destination) || ExpressionTooLong(value)) {
    DebuggerOutput() << TooLongRefusal() << '\n';
    return false;
  }
  Evaluated target;
  if (!Evaluate(*this, destination, 1, &target)) {
    SayRefusal(target, false);
    return false;
  }
  if (!target.addressable) return false;  // a value such as 5 is no place
  if (target.isArray) {
    DebuggerOutput() << kArrayDestination << '\n';
    return false;
  }
  DataPrintingType = ElementWidth(uint64_t(target.size));

  std::string valueText = value;
  if (target.isRegister) valueText = "(QV_Quad)(" + valueText + ")";
  Evaluated source;
  if (!Evaluate(*this, valueText, 1, &source)) {
    SayRefusal(source, false);
    return false;
  }
  if (target.isStructure) return CopyStructure(*this, target, source);
  // An array stands for its address: s p = arr points p at arr[0].
  if (source.isArray) {
    source.value = source.address;
    source.negative = source.isFloat = false;
  }

  // The value as its text reads back: floating values with the printed
  // digits, integers as unsigned 64 bits (a negative one wraps).
  const double floating = source.isFloat ? source.floating
                          : source.negative ? -double(source.value)
                                            : double(source.value);
  const uint64_t integer = source.negative ? uint64_t(0) - source.value : source.value;
  if (target.isRegister) {
    if (!CheckAdressValidance(target.address, true)) return false;
    const uint64_t bits = source.isFloat ? FloatToU64(floating) : integer;
    Bridge.SetReg(bits, uint32_t(target.address));
    DebuggerOutput() << "Set #" << target.address << " to 0x" << Hex(bits, 1, false) << '\n';
    return true;
  }
  // A _Bool takes C's conversion: 1 for any value but 0.
  const uint64_t whole = target.isBool ? uint64_t(source.isFloat ? floating != 0 : integer != 0)
                         : source.isFloat ? FloatToU64(floating)
                                          : integer;
  StoredValue stored = target.isFloat ? FloatingBytes(floating, target.size)
                                      : IntegerBytes(whole, target.size, target.bitSize, target.bitOffset);
  // The bytes past the 32-bit memory would land at its start.
  if (!FitsIn32Bits(target.address, stored.bytes.size())) {
    DebuggerOutput() << "Wrong address\n";
    return false;
  }
  MergeIntoMemory(Bridge, target.address, stored);
  DebuggerOutput() << "Set 0x" << Hex(target.address, 1, false) << " to 0x" << stored.shown << '\n';
  return true;
}
