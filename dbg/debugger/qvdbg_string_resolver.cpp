// The expression evaluator: rewriting passes, cutting into blocks, operands,
// members, operators, casts and the result (see qvdbg_string_resolver.h).
#include "qvdbg_string_resolver.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

using namespace qvdbg_expr;

namespace {

constexpr char kSizeofMark = 0x08;
constexpr char kPointerMark = 0x0F;
constexpr char kTypeRefMark = 0x18;
constexpr char kTypeRefUnit = 0x19;
constexpr char kValueTypeOpen = 0x0D;
constexpr char kValueTypeClose = 0x0E;
const char kValueDelimiter[] = "^*^*^^";
// A floating value token's type part ends with its kind and, when the value
// is negative, the sign: "@3d:" is a negative double of registered type 3.
// Its value text is read back as a number whatever it is ("inf", "nan"),
// never looked up as a name, and keeps its kind: (5.0) / 2 is 2.5.
constexpr char kFloatValueMark = 'f';
constexpr char kDoubleValueMark = 'd';
constexpr char kNegativeValueMark = ':';

// Index expressions open a resolver each; deeper texts fail cleanly.
constexpr int kMaxDepth = 64;
constexpr int kMaxStructDepth = 32;

const char kCOperators[] = "%!~&*.-><=^|+-/\x08\x18\x19";
const char kAsmOperators[] = "%!~&*-><=^|+-/\x08\x18\x19";

const char* const kTypeWords[] = {"double", "float",    "long",  "int",
                                  "short",  "char", "unsigned", "signed"};

// Two-character operators first, then one-character ones.
struct RelationName {
  const char* text;
  int code;
};
const RelationName kRelations[] = {
    {"->", 7},  {">>", 13}, {"<<", 12}, {">=", 17}, {"<=", 15}, {"==", 18}, {"!=", 19},
    {"&&", 23}, {"||", 24}, {".", 6},   {"+", 2},   {"-", 3},   {"*", 4},   {"/", 5},
    {"%", 11},  {">", 16},  {"<", 14},  {"&", 20},  {"|", 21},  {"^", 22},
};

int LevelOf(int code) {
  switch (code) {
    case 4: case 5: case 11: return 1;
    case 2: case 3: return 2;
    case 12: case 13: return 3;
    case 14: case 15: return 4;
    case 16: case 17: return 5;
    case 18: case 19: return 6;
    case 20: return 7;
    case 22: return 8;
    case 21: return 9;
    case 23: return 10;
    case 24: return 11;
    default: return 0;
  }
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (size_t p = text.find(from); p != std::string::npos; p = text.find(from, p + to.size()))
    text.replace(p, from.size(), to);
}

void EraseAll(std::string& text, char c) { text.erase(std::remove(text.begin(), text.end(), c), text.end()); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

uint64_t SignExtend(uint64_t value, uint64_t size) {
  if (size >= 8 || size == 0) return value;
  uint64_t sign = uint64_t(1) << (size * 8 - 1);
  value &= ByteMask(size);
  return (value & sign) ? value | ~ByteMask(size) : value;
}

// Element size of an array or pointer type (the one member's size).
uint64_t ElementSize(const DataLableType& t) {
  if ((t.IsArray || t.IsPointer) && !t.Members.empty()) return t.Members[0].Size;
  return t.Size;
}

const char kNotIndexable[] = "Can`t index a value that is neither an array nor a pointer";
// Members looked at in one search, through anonymous members and
// structures known by reference: a hostile table can share one structure
// so that its unfolding doubles at every level.
constexpr uint64_t kMemberSearchBudget = uint64_t(1) << 20;

// Why an object of a type the debug tables could not read is not read.
std::string UnreadType(const std::string& what, const DataLableType& t) {
  return "Can`t read " + what + ": " + t.Refusal;
}
std::string UnreadStructure(const DataLableType& t) {
  return UnreadType(t.Name.empty() ? std::string("an anonymous structure or union") : t.Name, t);
}

bool IsStructure(const DataLableType& t) {
  return !t.StructNames.empty() || (!t.Members.empty() && !t.IsPointer && !t.IsArray);
}

}  // namespace

// ---------------------------------------------------------------------------
// Checked conversions

namespace qvdbg_expr {

bool ReadUnsigned(const std::string& text, uint64_t* value, bool whole) {
  const char* end = text.data() + text.size();
  auto r = std::from_chars(text.data(), end, *value, 10);
  if (r.ec != std::errc()) {
    *value = 0;
    return false;
  }
  return !whole || r.ptr == end;
}

bool ReadDouble(const std::string& text, double* value) {
  *value = 0;
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size()) return false;
  *value = v;
  return true;
}

uint64_t FloatToU64(double value) {
  const double two63 = 9223372036854775808.0;
  if (!(value >= -two63 && value < 2 * two63)) return uint64_t(1) << 63;
  if (value >= two63) return uint64_t(value - two63) + (uint64_t(1) << 63);
  return static_cast<uint64_t>(static_cast<int64_t>(value));
}

uint64_t ByteMask(uint64_t size) { return size >= 8 ? ~uint64_t(0) : (uint64_t(1) << (size * 8)) - 1; }

uint64_t BitMask(uint64_t bits) { return bits >= 64 ? ~uint64_t(0) : (uint64_t(1) << bits) - 1; }

uint64_t SignExtendBits(uint64_t value, uint64_t bits) {
  if (bits == 0 || bits >= 64) return value;
  value &= BitMask(bits);
  return (value >> (bits - 1)) & 1 ? value | ~BitMask(bits) : value;
}

int ElementWidth(uint64_t size) { return size % 8 ? int(size % 8) : 8; }

// The x87 form: a sign bit and a 15-bit exponent (bias 16383) above a 64-bit
// significand whose top bit is the integer bit.
bool ExtendedToDouble(uint64_t significand, uint16_t top, double* value) {
  const bool negative = (top & 0x8000) != 0;
  const int exponent = top & 0x7FFF;
  double magnitude = 0;
  if (exponent == 0x7FFF) {
    const bool infinite = (significand << 1) == 0;
    magnitude = infinite ? HUGE_VAL : std::nan("");
  } else if (exponent != 0 && (significand >> 63) == 0) {
    magnitude = std::nan("");  // an unnormal: the processor refuses it
  } else {
    // A zero exponent (a denormal) has the scale of exponent 1.
    const int scale = (exponent == 0 ? 1 : exponent) - 16383 - 63;
    magnitude = std::ldexp(double(significand), scale);
    if (std::isinf(magnitude) || (magnitude == 0 && significand != 0)) return false;
  }
  *value = negative ? -magnitude : magnitude;
  return true;
}

void DoubleToExtended(double value, uint64_t* significand, uint16_t* top) {
  uint16_t sign = std::signbit(value) ? 0x8000 : 0;
  double magnitude = std::fabs(value);
  if (std::isnan(value)) {
    *significand = 0xC000000000000000u;
    *top = sign | 0x7FFF;
  } else if (std::isinf(value)) {
    *significand = uint64_t(1) << 63;
    *top = sign | 0x7FFF;
  } else if (magnitude == 0) {
    *significand = 0;
    *top = sign;
  } else {
    // magnitude = f * 2^e with f in [0.5, 1): the significand is f * 2^64,
    // exact (a double has 53 bits), and every double is normal here.
    int e = 0;
    double f = std::frexp(magnitude, &e);
    *significand = uint64_t(std::ldexp(f, 64));
    *top = uint16_t(sign | uint16_t(e - 1 + 16383));
  }
}

std::string FormatDouble(double value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

void RestoreFloatingPointStr(std::string& text) {
  ReplaceAll(text, "e,", "e+");
  ReplaceAll(text, "@,", "e-");
  std::replace(text.begin(), text.end(), ',', '.');
}

}  // namespace qvdbg_expr

// ---------------------------------------------------------------------------
// Construction and the top-level pass

TStringResolver::TStringResolver(TParrentInterface* parent, int depth) : Parent(parent), Depth(depth) {
  DefaultType.Size = 8;
  DefaultType.IsSigned = true;
  std::string unit;
  Parent->DefineFileByAddress(&unit);
  bool assembler = unit.find(".asm") != std::string::npos || unit.find(".s") != std::string::npos;
  OperatorChars = assembler ? std::string(kAsmOperators) : std::string(kCOperators);
  BracketOperatorChars = "()" + OperatorChars;
}

bool TStringResolver::Fail(const std::string& text) {
  ResolverError = text;
  return false;
}

bool TStringResolver::Refuse(const std::string& text) {
  ResolverRefused = true;
  return Fail(text);
}

bool TStringResolver::IsOperatorChar(char c) const {
  return c != '\0' && OperatorChars.find(c) != std::string::npos;
}

bool TStringResolver::SolveStringOfElements(std::string text) {
  if (Depth > kMaxDepth) return Fail("Expression is nested too deeply");
  ProcessBasickTypes(text);
  ProcessSizeof(text);
  EraseAll(text, ' ');
  CheckFloatingPointStr(text);
  ReplaceAll(text, "[", "[(");
  ReplaceAll(text, "]", ")]");
  for (size_t open = text.rfind('('); open != std::string::npos; open = text.rfind('(')) {
    size_t close = text.find(')', open);
    if (close == std::string::npos) return Fail("Can`t find the end quote.");
    std::string content = text.substr(open + 1, close - open - 1);
    text.erase(open, close - open + 1);
    if (content.empty()) continue;
    if (Parent->CheckIfType(content)) {
      std::replace(content.begin(), content.end(), '*', kPointerMark);
      if (RegisterType(content)) return false;
      text.insert(open, content);
      continue;
    }
    if (!SolveBasicElement(content)) return false;
    AreaBlock& result = BlockList.front();
    // An index keeps only its text, not its type: it must be a plain value.
    if (open > 0 && text[open - 1] == '[' && !LoadIndexValue(result)) return false;
    CheckFloatingPointStr(result.OperandText);
    std::string token = kValueDelimiter;
    token += kValueTypeOpen;
    token += "@" + std::to_string(TypeList.size());
    if (result.ValueKind != 0) token += result.ValueKind == 1 ? kFloatValueMark : kDoubleValueMark;
    // A "-" in the value would be cut off as an operator: a negative
    // floating value carries its sign in the type part instead.
    if (result.ValueKind != 0 && !result.OperandText.empty() && result.OperandText[0] == '-') {
      result.OperandText.erase(0, 1);
      token += kNegativeValueMark;
    }
    token += kValueTypeClose;
    if (result.IsRegister) token += "#";
    token += result.OperandText + kValueDelimiter;
    TypeList.push_back(result.BlockType);
    text.insert(open, token);
  }
  if (text.empty()) return false;
  if (!SolveBasicElement(text)) return false;
  return FillResult();
}

// Loads an index group's lvalue (an array gives its first element) and
// writes a negative signed integer in 64 bits, so the nested resolver that
// reads the index text sees the value and its sign.
bool TStringResolver::LoadIndexValue(AreaBlock& block) {
  if (!LoadLvalue(block)) return false;
  while (block.BlockType.IsArray)
    if (!MoveFromPointerToObject(block, block.IsRegister)) return false;
  // A floating index is the integer it converts to, its sign kept: the
  // index text carries no kind, and "inf" would be read back as a name.
  if (block.ValueKind != 0) {
    block.BlockValue = FloatToU64(block.DoubleValue);
    block.ValueKind = 0;
    block.BlockType = DefaultType;
    WriteValue(block);
    return true;
  }
  if (block.ValueKind == 0 && IsNegative(block, block.BlockValue)) {
    block.BlockValue = SignExtend(block.BlockValue, block.BlockType.Size);
    block.BlockType = DefaultType;
    WriteValue(block);
  }
  return true;
}

// ---------------------------------------------------------------------------
// Rewriting passes

void TStringResolver::ProcessBasickTypes(std::string& text) const {
  auto nextWord = [&text](size_t from, size_t* length) {
    size_t best = std::string::npos;
    for (const char* word : kTypeWords) {
      size_t p = text.find(word, from);
      size_t len = std::strlen(word);
      if (p < best || (p == best && len > *length)) {
        best = p;
        *length = len;
      }
    }
    return best;
  };
  size_t length = 0;
  size_t p = nextWord(0, &length);
  if (p == std::string::npos) return;
  size_t from = p + length;
  while (true) {
    length = 0;
    p = nextWord(from, &length);
    if (p == std::string::npos) return;
    if (p > 0 && text[p - 1] == ' ') {
      text.replace(p - 1, 1, ":@:");
      p += 2;
    }
    from = p + length;
  }
}

void TStringResolver::ProcessSizeof(std::string& text) {
  static const std::string kWord = "sizeof";
  size_t scan = 0;
  for (size_t r = text.find(kWord); r != std::string::npos; r = text.find(kWord, scan)) {
    char after = r + kWord.size() < text.size() ? text[r + kWord.size()] : '\0';
    if (after != ' ' && after != '(') {
      scan = r + 1;
      continue;
    }
    text.erase(r, kWord.size());
    scan = r;
    size_t close = text[r] == '(' ? text.find(')', r) : std::string::npos;
    if (close != std::string::npos) {
      std::string type = text.substr(r + 1, close - r - 1);
      EraseAll(type, ' ');
      if (Parent->CheckIfType(type)) {
        text.erase(r, close - r + 1);
        std::replace(type.begin(), type.end(), '*', kPointerMark);
        bool failed = false;
        std::string size = std::to_string(LookUpTypeText(type, &failed).Size);
        text.insert(r, size);
        scan = r + size.size();
        continue;
      }
    }
    text.insert(r, 1, kSizeofMark);
    scan = r + 1;
  }
}

void TStringResolver::CheckFloatingPointStr(std::string& text) const {
  for (size_t i = 1; i + 1 < text.size(); ++i)
    if (text[i] == '.' && IsDigit(text[i + 1])) text[i] = ',';
  auto protectExponent = [&](const char* pattern, const char* replacement) {
    for (size_t p = text.find(pattern); p != std::string::npos; p = text.find(pattern, p + 1)) {
      size_t start = text.find_last_of(BracketOperatorChars, p);
      start = start == std::string::npos ? 0 : start + 1;
      if (start < text.size() && IsDigit(text[start])) text.replace(p, 2, replacement);
    }
  };
  protectExponent("e+", "e,");
  protectExponent("e-", "@,");
}

DataLableType TStringResolver::LookUpTypeText(std::string text, bool* failed) {
  int levels = 0;
  while (!text.empty() && text.back() == kPointerMark) {
    text.pop_back();
    ++levels;
  }
  *failed = false;
  DataLableType type = Parent->DefineTypeByString(text, failed);
  for (int i = 0; i < levels; ++i) type = type.FormPointer();
  return type;
}

bool TStringResolver::RegisterType(std::string& text) {
  bool failed = false;
  DataLableType type = LookUpTypeText(text, &failed);
  text.assign(1, kTypeRefMark);
  text.append(TypeList.size(), kTypeRefUnit);
  text += kTypeRefMark;
  TypeList.push_back(type);
  return failed;
}

bool TStringResolver::ProcessAreaAsType(AreaBlock& block, const std::string& text) {
  uint64_t n = 0;
  if (text.empty() || !ReadUnsigned(text.substr(1), &n) || n >= TypeList.size())
    return Fail("Reference to unexisting type");
  block.BlockType = TypeList[n];
  block.HasType = true;
  return true;
}

// ---------------------------------------------------------------------------
// Blocks

bool TStringResolver::GetFirstLexicalBlockStartingFromPos(const std::string& text, size_t* pos,
                                                          AreaBlock* block) {
  size_t s = *pos;
  while (s < text.size() && IsOperatorChar(text[s])) ++s;
  if (s >= text.size()) return false;
  block->PrefixText = text.substr(*pos, s - *pos);
  size_t e = s + 1;
  while (e < text.size() && !IsOperatorChar(text[e])) ++e;
  block->OperandText = text.substr(s, e - s);
  size_t n = e;
  while (n < text.size() && IsOperatorChar(text[n])) ++n;
  block->TailText = text.substr(e, n - e);
  *pos = n < text.size() ? e : text.size();
  return true;
}

bool TStringResolver::SolveBasicElement(const std::string& text) {
  BlockList.clear();
  size_t pos = 0;
  AreaBlock block;
  while (GetFirstLexicalBlockStartingFromPos(text, &pos, &block)) {
    block.CastType = DefaultType;
    block.ValueKind = 0;
    block.Consumed = false;
    block.HasType = false;
    for (std::string* t : {&block.OperandText, &block.TailText, &block.PrefixText})
      ReplaceAll(*t, kValueDelimiter, "");
    for (size_t open = block.OperandText.find(kValueTypeOpen); open != std::string::npos;
         open = block.OperandText.find(kValueTypeOpen)) {
      size_t close = block.OperandText.find(kValueTypeClose, open);
      if (close == std::string::npos) return Fail("Can`t find the ending curly bracket");
      std::string typePart = block.OperandText.substr(open + 1, close - open - 1);
      if (!typePart.empty() && typePart.back() == kNegativeValueMark) {
        typePart.pop_back();
        block.NegativeValue = true;
      }
      if (!typePart.empty() && (typePart.back() == kFloatValueMark || typePart.back() == kDoubleValueMark)) {
        block.ValueKind = typePart.back() == kFloatValueMark ? 1 : 2;
        typePart.pop_back();
      }
      if (!ProcessAreaAsType(block, typePart)) return Fail("Unknown type");
      block.OperandText.erase(open, close - open + 1);
    }
    if (!block.OperandText.empty() && block.OperandText[0] == ']') {
      if (BlockList.size() < 2) return Fail("Address before square brackets isn`t defined");
      AreaBlock& last = BlockList.back();
      last.OperandText += block.OperandText;
      last.TailText = block.TailText;
      AreaBlock& before = BlockList[BlockList.size() - 2];
      if (!before.OperandText.empty() && before.OperandText.back() == '[') {
        before.OperandText += last.OperandText;
        before.TailText += last.TailText;
        BlockList.pop_back();
      }
    } else if (!block.OperandText.empty() && block.OperandText[0] == '[') {
      if (BlockList.empty()) return Fail("Address before square brackets isn`t defined");
      BlockList.back().OperandText += block.OperandText;
      BlockList.back().TailText += block.TailText;
    } else {
      BlockList.push_back(block);
    }
    block = AreaBlock();
  }
  if (BlockList.empty()) return Fail("Missing an address in the string");
  return ProcessBasicBlocksRelations();
}

int TStringResolver::GetAfterRelations(AreaBlock& block) const {
  for (const RelationName& r : kRelations) {
    if (block.TailText.compare(0, std::strlen(r.text), r.text) == 0) {
      block.TailText.clear();
      return r.code;
    }
  }
  return 9;
}

bool TStringResolver::CheckBeforeRelations(AreaBlock& block, int code) {
  block.OperatorBefore = code;
  if (code == 0 || code == 1 || code == 9)
    return Fail("Internal error. Wrong relations between arguments");
  size_t strip = 1;
  switch (code) {
    case 7: case 12: case 13: case 15: case 17: case 18: case 19: case 23: case 24: strip = 2; break;
    default: break;
  }
  block.IsMember = code == 6 || code == 7;
  block.PrefixText.erase(0, std::min(strip, block.PrefixText.size()));
  return true;
}

bool TStringResolver::ProcessBasicBlocksRelations() {
  BlockList.front().OperatorBefore = 1;
  for (size_t i = 0; i + 1 < BlockList.size();) {
    AreaBlock& left = BlockList[i];
    AreaBlock& right = BlockList[i + 1];
    if (!CheckBeforeRelations(right, GetAfterRelations(left))) return false;
    if (left.OperandText.empty()) {
      right.BlockType = left.BlockType;
      right.HasType = left.HasType;
      right.PrefixText = left.PrefixText + right.PrefixText;
      BlockList.erase(BlockList.begin() + i);
    } else {
      ++i;
    }
  }
  for (AreaBlock& block : BlockList)
    if (!ZeroRaw(block)) return false;
  auto runLevel = [this](int level, bool members) {
    for (size_t i = 0; i + 1 < BlockList.size();) {
      AreaBlock& left = BlockList[i];
      AreaBlock& right = BlockList[i + 1];
      int answer = members ? FirstRaw(left, right, right.OperatorBefore, level)
                           : ThirdRawRaw(left, right, right.OperatorBefore, level);
      if (answer == 0) return false;
      if (answer == 2) {
        BlockList.erase(BlockList.begin() + i + 1);
        i = 0;
      } else {
        ++i;
      }
    }
    return true;
  };
  for (int level = 1; level <= 3; ++level)
    if (!runLevel(level, true)) return false;
  for (AreaBlock& block : BlockList)
    if (!SecondRaw(block)) return false;
  for (int level = 1; level <= 11; ++level)
    if (!runLevel(level, false)) return false;
  return true;
}

bool TStringResolver::FindStringParameter(std::string& source, std::string& target, char open,
                                          char close) {
  std::string moved;
  for (size_t o = source.find(open); o != std::string::npos; o = source.find(open)) {
    size_t c = source.find(close, 1);
    if (c == std::string::npos) return Fail("Can`t find ']' symbol");
    for (size_t k = source.find(open, o + 1); k != std::string::npos && k < c;
         k = source.find(open, k + 1)) {
      c = source.find(close, c + 1);
      if (c == std::string::npos) return Fail("Can`t find ']' symbol");
    }
    if (c < o) return Fail("Symbols '[' and ']' are placed in wrong order");
    moved += source.substr(o, c - o + 1);
    source.erase(o, c - o + 1);
  }
  target = moved + target;
  return true;
}

// ---------------------------------------------------------------------------
// Operands, indices, reads and members

void TStringResolver::WriteValue(AreaBlock& block) const {
  if (block.ValueKind == 0)
    block.OperandText = std::to_string(block.BlockValue);
  else
    block.OperandText = FormatDouble(block.ValueKind == 1 ? double(block.FloatValue) : block.DoubleValue);
  CheckFloatingPointStr(block.OperandText);
}

bool TStringResolver::ZeroRaw(AreaBlock& block) {
  block.MemberBlock = nullptr;
  block.DerefCount = -1;
  block.IsRegister = false;
  if (!FindStringParameter(block.OperandText, block.TailText, '[', ']')) return false;
  if (block.IsMember) {
    if (block.PrefixText.empty()) return true;
    return Fail("Internal error. Unknown command " + block.PrefixText);
  }
  for (size_t p = block.OperandText.find('#'); p != std::string::npos; p = block.OperandText.find('#')) {
    block.OperandText[p] = '*';
    block.IsRegister = true;
    block.PrefixText.insert(0, 1, '*');
  }
  Parent->DataPrintingTypeWasSetByLabel = false;
  Parent->LabelType = DefaultType;
  const std::string& op = block.OperandText;
  // A floating literal, or the floating value of a parenthesised group.
  if (block.ValueKind != 0 || (!op.empty() && IsDigit(op[0]) && op.find_first_of(",.") != std::string::npos)) {
    std::string literal = op;
    RestoreFloatingPointStr(literal);
    if (!ReadDouble(literal, &block.DoubleValue)) return Fail("Wrong floating point number");
    if (block.NegativeValue) block.DoubleValue = -block.DoubleValue;
    block.FloatValue = static_cast<float>(block.DoubleValue);
    block.BlockValue = FloatToU64(block.DoubleValue);
    if (block.ValueKind == 0) block.ValueKind = 1;
  } else {
    std::string name = op;
    std::replace(name.begin(), name.end(), ',', '.');
    bool failed = false, isData = false;
    block.BlockValue = Parent->Print(name.c_str(), &failed, &isData);
    if (!isData) ResultIsData = false;
    if (failed) return Fail("Undefined label " + name);
    if (Parent->DataPrintingTypeWasSetByLabel && !Parent->LabelType.Refusal.empty())
      return Refuse(UnreadType(name, Parent->LabelType));
  }
  if (Parent->DataPrintingTypeWasSetByLabel) {
    if (!block.HasType) {
      block.HasType = true;
      block.BlockType = Parent->LabelType.FormPointer();
    }
    block.BlockType.HoldsAddress = true;
  } else if (!block.HasType) {
    block.BlockType = DefaultType;
    block.HasType = true;
  }
  if (block.IsRegister) {
    std::string quad = std::string("QV_Quad") + kPointerMark;
    RegisterType(quad);
    block.BlockType = TypeList.back();
  }
  if (!ApplyIndexTexts(block)) return false;
  WriteValue(block);
  return true;
}

// Evaluates the "[...]" parts of the block's tail, each by a nested resolver.
bool TStringResolver::ApplyIndexTexts(AreaBlock& block) {
  std::vector<int64_t> indices;
  std::string& tail = block.TailText;
  for (size_t open = tail.find('['); open != std::string::npos; open = tail.find('[')) {
    size_t close = tail.find(']', 1);
    if (close == std::string::npos) return Fail("Can`t find ending quote ']'");
    for (size_t k = tail.find('[', open + 1); k != std::string::npos && k < close;
         k = tail.find('[', k + 1)) {
      close = tail.find(']', close + 1);
      if (close == std::string::npos) return Fail("Can`t find ending quote ']'");
    }
    if (close < open) return Fail("Quotes are placed in wrong order");
    std::string inner = tail.substr(open + 1, close - open - 1);
    tail.erase(open, close - open + 1);
    if (inner.empty()) return Fail("Quotes are empty");
    TStringResolver nested(Parent, Depth + 1);
    if (!nested.SolveStringOfElements(inner))
      return nested.ResolverRefused ? Refuse(nested.ResolverError) : Fail(nested.ResolverError);
    uint64_t v = nested.ResultNegative ? uint64_t(0) - nested.ResultValue : nested.ResultValue;
    indices.push_back(static_cast<int64_t>(v));
  }
  return indices.empty() || ApplyIndices(block, indices);
}

// Only an array or a pointer has elements: an object of the program (a
// variable, a member, an element) of any other type is refused before
// anything is read, as C refuses it. A plain number indexed is an address
// (0x100[2] is the 8-byte word at 0x110).
bool TStringResolver::ApplyIndices(AreaBlock& block, const std::vector<int64_t>& indices) {
  auto indexable = [](const DataLableType& t) { return t.IsArray || t.IsPointer; };
  const DataLableType& start = block.BlockType;
  if (start.HoldsAddress && !block.IsRegister && !start.Members.empty() && !indexable(start.Members[0]))
    return Refuse(kNotIndexable);
  if (block.BlockType.HoldsAddress && !MoveFromPointerToObject(block, block.IsRegister)) return false;
  for (size_t i = 0; i < indices.size(); ++i) {
    const DataLableType& container = block.BlockType;
    if (i > 0 && !container.Members.empty() && !indexable(container.Members[0])) return Refuse(kNotIndexable);
    if (i > 0 && !MoveFromPointerToObject(block, block.IsRegister)) return false;
    // An offset past 64 bits would wrap to a place in memory.
    int64_t offset = 0;
    if (__builtin_mul_overflow(indices[i], ElementSize(block.BlockType), &offset)) return Fail("Wrong address");
    block.BlockValue += static_cast<uint64_t>(offset);
    WriteValue(block);
  }
  if (block.BlockType.IsArray && !block.BlockType.Members.empty())
    block.BlockType = block.BlockType.Members[0].FormPointer();
  block.BlockType.HoldsAddress = true;
  block.DerefCount = -1;
  return true;
}

bool TStringResolver::SolveSquareBracets(AreaBlock& block) {
  if (!ApplyIndexTexts(block)) return false;
  WriteValue(block);
  return true;
}

// One dereference: the block's value is an address (or a register number)
// and becomes what lies there. An array is not read: its address stays the
// value, all 32 bits of it. A bitfield is read from the bytes that hold it
// and becomes a plain value of its type; an x87 extended value becomes a
// double. A register number is kept whole, so that #4294967303 is refused
// rather than read as #7; so is a data address past 32 bits (one a cast
// made, such as *(int*)0x100000078), which the interface refuses rather
// than have it read as 0x78.
bool TStringResolver::MoveFromPointerToObject(AreaBlock& block, bool isRegister) {
  const DataLableType& old = block.BlockType;
  if (!isRegister && block.BlockValue > 0xFFFFFFFFu && !Parent->CheckAdressValidance(block.BlockValue, false))
    return Fail("Invalid address");
  if (!isRegister) block.BlockValue &= old.IsArray ? 0xFFFFFFFFu : ByteMask(old.Size);
  DataLableType type = (old.IsArray || old.IsPointer) && !old.Members.empty() ? old.Members[0] : DefaultType;
  block.BlockType = type;
  if (type.IsArray) {
    block.BlockValue &= 0xFFFFFFFFu;
    Parent->DataPrintingType = ElementWidth(type.Size);
  } else {
    if (!ReadObject(block, type, isRegister)) return false;
    Parent->DataPrintingType = ElementWidth(type.Size);
    if (block.ValueKind == 0) block.BlockValue &= ByteMask(uint64_t(Parent->DataPrintingType));
  }
  block.IsRegister = false;
  WriteValue(block);
  block.DerefCount -= 1;
  block.BlockType.IsFloat = false;
  block.BlockType.IsDouble = false;
  block.BlockType.IsExtended = false;
  block.BlockType.IsBool = false;
  block.BlockType.BitSize = 0;
  block.BlockType.BitOffset = 0;
  return true;
}

// Reads the object of `type` at the block's value into the block: its
// value, and its kind (integer, float or double).
bool TStringResolver::ReadObject(AreaBlock& block, const DataLableType& type, bool isRegister) {
  const uint64_t address = block.BlockValue;
  if (type.IsExtended && !isRegister) {
    uint64_t mantissa = 0, top = 0;
    if (!ReadInteger(address, 8, false, &mantissa) || !ReadInteger(address + 8, 2, false, &top))
      return false;
    double value = 0;
    if (!ExtendedToDouble(mantissa, uint16_t(top), &value))
      return Refuse("The long double value is out of the range of a double");
    SetFloating(block, value, 2);
    return true;
  }
  if (type.IsFloat && !isRegister && !type.IsDouble && type.Size != 4)
    return Refuse("Can`t read a floating point value of " + std::to_string(type.Size) + " bytes");
  if (type.BitSize != 0 && !isRegister) {
    if (!ReadBitfield(address, type, &block.BlockValue)) return false;
    if (type.IsBool) block.BlockValue = block.BlockValue != 0;
    block.ValueKind = 0;
    return true;
  }
  int width = type.IsPointer && type.Size <= 7 ? 4 : ElementWidth(type.Size);
  if (isRegister) width = 8;
  if (type.IsFloat || type.IsDouble) {
    if (!CheckReadable(address, width, isRegister)) return false;
    Parent->DataPrintingType = width;
    std::string text;
    Parent->fWriteAsNumb(address, address, isRegister, true, &text, 1, type.IsFloat, type.IsDouble);
    EraseAll(text, '\t');
    double d = 0;
    if (!ReadDouble(text, &d)) return Fail("Invalid address");
    if (type.IsDouble)
      SetFloating(block, d, 2);
    else
      SetFloating(block, static_cast<float>(d), 1);
    return true;
  }
  if (!ReadInteger(address, width, isRegister, &block.BlockValue)) return false;
  // A _Bool holds 0 or 1; any other byte is true.
  if (type.IsBool && !isRegister) block.BlockValue = block.BlockValue != 0;
  block.ValueKind = 0;
  return true;
}

// A bitfield's bits, from bit BitOffset of the byte at `address` on (up to
// 9 bytes: 64 bits that begin inside a byte), sign-extended when signed.
bool TStringResolver::ReadBitfield(uint64_t address, const DataLableType& type, uint64_t* value) {
  address += type.BitOffset / 8;
  const uint32_t shift = type.BitOffset % 8;
  const uint32_t bits = std::min<uint32_t>(type.BitSize, 64);
  const uint32_t bytes = (shift + bits + 7) / 8;
  uint64_t low = 0, high = 0;
  if (!ReadInteger(address, int(std::min<uint32_t>(bytes, 8)), false, &low)) return false;
  if (bytes > 8 && !ReadInteger(address + 8, 1, false, &high)) return false;
  uint64_t field = low >> shift;
  if (bytes > 8) field |= high << (64 - shift);
  field &= BitMask(bits);
  *value = type.IsSigned ? SignExtendBits(field, bits) : field;
  return true;
}

// Whether the interface takes a read of `width` bytes at `address`: its
// first byte and, in data memory, its last (the bytes of a value at
// 0xFFFFFFFE do not go on at 0).
bool TStringResolver::CheckReadable(uint64_t address, int width, bool isRegister) {
  const bool last = isRegister || width <= 1 || Parent->CheckAdressValidance(address + uint64_t(width - 1), false);
  if (!last || !Parent->CheckAdressValidance(address, isRegister)) return Fail("Invalid address");
  return true;
}

// `width` bytes at `address` (or a register) through the interface, as an
// unsigned integer.
bool TStringResolver::ReadInteger(uint64_t address, int width, bool isRegister, uint64_t* value) {
  if (!CheckReadable(address, width, isRegister)) return false;
  Parent->DataPrintingType = width;
  std::string text;
  Parent->fWriteAsNumb(address, address, isRegister, true, &text, 1, false, false);
  EraseAll(text, '\t');
  if (!ReadUnsigned(text, value)) return Fail("Invalid address");
  return true;
}

void TStringResolver::SetFloating(AreaBlock& block, double value, int kind) const {
  block.ValueKind = kind;
  if (kind == 1) {
    block.FloatValue = static_cast<float>(value);
    block.DoubleValue = block.FloatValue;
    block.BlockValue = FloatToU64(block.FloatValue);
  } else {
    block.DoubleValue = value;
    block.FloatValue = static_cast<float>(value);
    block.BlockValue = FloatToU64(value);
  }
}

// "." and "->": the left block becomes the member's lvalue. Its pending
// indices come first (s.arr[1].f indexes arr, then selects f); "->" then
// loads the pointer and stands on the structure it points to, and so does
// "." on a pointer to a structure or union (ps.f reads what ps->f reads).
// An array stands for its first element under "->", as in C.
int TStringResolver::FirstRaw(AreaBlock& left, AreaBlock& right, int code, int level) {
  if (level != 1 || (code != 6 && code != 7)) return 1;
  left.MemberBlock = &right;
  if (!SolveSquareBracets(left)) return 0;
  if (code == 7 || PointsToStructure(left.BlockType)) {
    if (left.BlockType.HoldsAddress) {
      if (!MoveFromPointerToObject(left, left.IsRegister)) return 0;
      left.DerefCount += 1;
    }
    StepIntoPointee(left);
  }
  if (!ProcessLocationAreaAsMember(left)) return 0;
  right.Consumed = true;
  return 2;
}

// Whether the block's object (what an lvalue holds, or the value itself)
// is a pointer to a structure or union.
bool TStringResolver::PointsToStructure(const DataLableType& t) {
  const DataLableType& object = t.HoldsAddress && !t.Members.empty() ? t.Members[0] : t;
  return object.IsPointer && !object.Members.empty() && IsStructure(object.Members[0]);
}

// An lvalue (a pointer to its object, HoldsAddress), a pointer value or an
// array stands on the object it denotes, in place: the address stays, the
// type becomes the object's, and nothing is read.
void TStringResolver::StepIntoPointee(AreaBlock& block) const {
  const DataLableType& t = block.BlockType;
  if ((t.IsPointer || t.IsArray) && !t.Members.empty()) {
    DataLableType object = t.Members[0];
    block.BlockType = object;
    block.BlockType.HoldsAddress = false;
  }
}

// Only a structure or union has members; anything else is refused.
bool TStringResolver::ProcessLocationAreaAsMember(AreaBlock& block) {
  if (!SolveSquareBracets(block)) return false;
  if (block.BlockType.HoldsAddress) StepIntoPointee(block);
  if (block.MemberBlock == nullptr) return Fail("Internal error. The needed structure field isn`t specified");
  DataLableType found;
  ResolverError.clear();
  uint64_t budget = kMemberSearchBudget;
  if (!IsStructure(block.BlockType) ||
      !FindMember(block.BlockType, block.MemberBlock->OperandText, &found, 0, &budget)) {
    if (!ResolverError.empty()) return false;
    return Fail("The specified field isn`t found in structure of type");
  }
  block.BlockValue += found.Offset;
  WriteValue(block);
  block.BlockType = found.FormPointer();
  block.BlockType.HoldsAddress = true;
  block.TailText += block.MemberBlock->TailText;
  return true;
}

// The member `name` of a structure or union, its offset counted from the
// start of `type`. Members are searched in order; an anonymous member (one
// without a name) is searched in place, to any depth, its own offset added
// to what is found inside it. A structure known by reference is looked up;
// one the debug tables could not read is refused.
bool TStringResolver::FindMember(const DataLableType& type, const std::string& name, DataLableType* found,
                                 int depth, uint64_t* budget) {
  if (depth > kMaxStructDepth) return false;
  for (const DataLableType& m : type.Members) {
    if (*budget == 0)
      return Refuse("Can`t search more than " + std::to_string(kMemberSearchBudget) + " members for the field");
    --*budget;
    if (!m.Name.empty()) {
      if (m.Name != name) continue;
      *found = m;
      return true;
    }
    if (!IsStructure(m)) continue;
    if (FindMember(m, name, found, depth + 1, budget)) {
      found->Offset += m.Offset;
      return true;
    }
    if (!ResolverError.empty()) return false;
  }
  for (const std::string& structName : type.StructNames) {
    bool notFound = false;
    DataLableType named = Parent->DefineTypeByString(structName, &notFound);
    if (notFound) return Fail("Unknown type: " + structName);
    if (!named.Refusal.empty()) return Refuse(UnreadStructure(named));
    if (FindMember(named, name, found, depth + 1, budget)) return true;
    if (!ResolverError.empty()) return false;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Prefix operators and casts

bool TStringResolver::IsNegative(const AreaBlock& block, uint64_t value) const {
  const DataLableType& t = block.BlockType;
  uint64_t size = std::min<uint64_t>(t.Size, 8);
  if (!t.IsSigned || size == 0) return false;
  return ((value & ByteMask(size)) >> (size * 8 - 1)) & 1;
}

bool TStringResolver::LoadLvalue(AreaBlock& block) {
  if (!block.BlockType.HoldsAddress) return true;
  return MoveFromPointerToObject(block, block.IsRegister);
}

// The block's prefix operators, nearest first, after its pending indices:
// in &s.v[1] and (char)s.v[1] the index belongs to the member, as in C.
bool TStringResolver::SecondRaw(AreaBlock& block) {
  if (block.TailText.find('[') != std::string::npos && !SolveSquareBracets(block)) return false;
  while (!block.PrefixText.empty()) {
    char c = block.PrefixText.back();
    switch (c) {
      case kTypeRefMark:
        if (!ApplyCast(block)) return false;
        continue;
      case kSizeofMark: {
        const DataLableType& t = block.BlockType;
        uint64_t size = t.HoldsAddress && !t.Members.empty() ? t.Members[0].Size : t.Size;
        block.BlockValue = size;
        block.ValueKind = 0;
        block.IsRegister = block.IsMember = block.HasType = false;
        block.DerefCount = -1;
        block.BlockType = DefaultType;
        WriteValue(block);
        break;
      }
      case '+':
        break;
      case '-':
        if (!LoadLvalue(block)) return false;
        if (block.ValueKind == 0) {
          block.BlockValue = (uint64_t(0) - block.BlockValue) & ByteMask(block.BlockType.Size);
        } else {
          block.FloatValue = -block.FloatValue;
          block.DoubleValue = -block.DoubleValue;
        }
        WriteValue(block);
        break;
      case '~':
      case '!':
        if (!LoadLvalue(block)) return false;
        if (block.ValueKind != 0) return Fail(std::string("Invalid type for ") + c + " operation");
        if (c == '~')
          block.BlockValue = ~block.BlockValue & ByteMask(block.BlockType.Size);
        else
          block.BlockValue = block.BlockValue == 0 ? 1 : 0;
        WriteValue(block);
        break;
      case '*': {
        const DataLableType& t = block.BlockType;
        if (t.HoldsAddress && !t.Members.empty() && t.Members[0].IsArray &&
            !t.Members[0].Members.empty()) {
          // An array stands for its first element: *a is a[0].
          block.BlockType = t.Members[0].Members[0].FormPointer();
          block.BlockType.HoldsAddress = true;
          block.PrefixText.pop_back();
          WriteValue(block);
          continue;
        }
        if (!t.IsPointer) return Fail("Can`t do the dereference operation with this type");
        if (!t.HoldsAddress) {
          block.BlockType.HoldsAddress = true;
        } else {
          if (t.Members.empty() || !t.Members[0].IsPointer)
            return Fail("Can`t do the dereference operation with this type");
          block.DerefCount += 1;
        }
        block.PrefixText.pop_back();
        if (!AfterDerefOperator(block)) return false;
        continue;
      }
      case '&':
        block.DerefCount -= 1;
        block.PrefixText.pop_back();
        if (!AfterDerefOperator(block)) return false;
        continue;
      default:
        return Fail("Unknown operation: " + block.PrefixText);
    }
    block.PrefixText.pop_back();
  }
  if (!SolveSquareBracets(block)) return false;
  if (!block.TailText.empty()) return Fail("Invalid operation " + block.TailText);
  return true;
}

bool TStringResolver::AfterDerefOperator(AreaBlock& block) {
  if (block.DerefCount < -1) {
    if (!block.BlockType.HoldsAddress) return Fail("The pointer doesn`t exist");
    block.BlockType.HoldsAddress = false;
    block.DerefCount += 1;
    if (block.DerefCount != -1) return Fail("The pointer doesn`t exist");
  }
  if (block.DerefCount == -1) {
    WriteValue(block);
    return true;
  }
  bool holds = block.BlockType.HoldsAddress;
  while (block.DerefCount >= 0) {
    block.BlockType.IsArray = false;
    if (!MoveFromPointerToObject(block, block.IsRegister)) return false;
  }
  block.BlockType.HoldsAddress = holds;
  return true;
}

bool TStringResolver::ApplyCast(AreaBlock& block) {
  if (block.BlockType.HoldsAddress) {
    block.DerefCount += 1;
    block.BlockType.HoldsAddress = false;
    while (block.DerefCount >= 0)
      if (!MoveFromPointerToObject(block, block.IsRegister)) return false;
    WriteValue(block);
  }
  std::string& prefix = block.PrefixText;
  prefix.pop_back();
  size_t open = prefix.find_last_not_of(kTypeRefUnit);
  if (open == std::string::npos || prefix[open] != kTypeRefMark)
    return Fail("Internal error is occurred during the type conversion");
  size_t n = prefix.size() - open - 1;
  prefix.erase(open);
  if (n >= TypeList.size()) return Fail("Reference to unexisting type");
  block.CastType = TypeList[n];
  const DataLableType& target = block.CastType;
  // A floating value becomes a 64-bit integer; only an integer read as one
  // of a smaller type is sign-extended from that size.
  const bool fromFloating = block.ValueKind != 0 && !target.IsFloat && !target.IsDouble;
  if (fromFloating) {
    block.BlockValue = FloatToU64(block.DoubleValue);
    block.ValueKind = 0;
  }
  if (block.ValueKind == 0 && !fromFloating) {
    if (target.IsDouble) {
      std::memcpy(&block.DoubleValue, &block.BlockValue, sizeof block.DoubleValue);
      block.FloatValue = static_cast<float>(block.DoubleValue);
      block.ValueKind = 2;
    } else if (target.IsFloat) {
      uint32_t low = static_cast<uint32_t>(block.BlockValue);
      std::memcpy(&block.FloatValue, &low, sizeof low);
      block.DoubleValue = block.FloatValue;
      block.ValueKind = 1;
    } else if (block.BlockType.IsSigned && block.BlockType.Size < target.Size) {
      block.BlockValue = SignExtend(block.BlockValue, block.BlockType.Size);
    }
  }
  block.BlockType = block.CastType;
  WriteValue(block);
  return true;
}

// ---------------------------------------------------------------------------
// Binary operators

int TStringResolver::ThirdRawRaw(AreaBlock& left, AreaBlock& right, int code, int level) {
  int codeLevel = LevelOf(code);
  if (codeLevel == 0) return Fail("Undefined relations between arguments") ? 0 : 0;
  if (codeLevel != level) return 1;
  // An array stands for its address, a pointer to its first element.
  for (AreaBlock* b : {&left, &right}) {
    if (!LoadLvalue(*b)) return 0;
    if (b->BlockType.IsArray && !b->BlockType.Members.empty())
      b->BlockType = b->BlockType.Members[0].FormPointer();
  }
  const bool pointerDifference = code == 3 && left.BlockType.IsPointer && right.BlockType.IsPointer;
  if (code == 2 || code == 3) {
    bool lp = left.BlockType.IsPointer, rp = right.BlockType.IsPointer;
    if (lp != rp) {
      AreaBlock& ptr = lp ? left : right;
      AreaBlock& other = lp ? right : left;
      if (!SecondRaw(other)) return 0;
      if (IsStructure(other.BlockType)) return Refuse("Can`t convert one type to another") ? 0 : 0;
      if (!other.BlockType.IsPointer) {
        uint64_t v = 0;
        std::string text = other.OperandText;
        RestoreFloatingPointStr(text);
        ReadUnsigned(text, &v, false);
        // An offset counts by its own type's sign: a signed char of -2 steps
        // two elements back, an unsigned char of 254 steps 254 on.
        if (other.ValueKind != 0)
          v = other.BlockValue;
        else if (IsNegative(other, v))
          v = SignExtend(v, other.BlockType.Size);
        other.BlockValue = v * ElementSize(ptr.BlockType);
        other.ValueKind = 0;
        other.BlockType = ptr.BlockType;
        WriteValue(other);
      }
    }
  }
  struct Operand {
    uint64_t i;
    bool negative;
    float f;
    double d;
    bool floating;
  };
  auto read = [this](AreaBlock& b) {
    Operand o{};
    o.floating = b.ValueKind != 0;
    if (o.floating) {
      o.f = b.FloatValue;
      o.d = b.DoubleValue;
      o.i = FloatToU64(b.ValueKind == 1 ? double(b.FloatValue) : b.DoubleValue);
      o.negative = o.d < 0;
      return o;
    }
    std::string text = b.OperandText;
    RestoreFloatingPointStr(text);
    ReadUnsigned(text, &o.i, false);
    o.negative = IsNegative(b, o.i);
    if (o.negative) o.i = SignExtend(o.i, b.BlockType.Size);
    o.f = o.negative ? float(int64_t(o.i)) : float(o.i);
    o.d = o.negative ? double(int64_t(o.i)) : double(o.i);
    return o;
  };
  Operand l = read(left), r = read(right);
  bool anyFloat = l.floating || r.floating;
  int kind = std::max(left.ValueKind, right.ValueKind);
  uint64_t iv = 0;
  float fv = 0;
  double dv = 0;
  auto magnitude = [](const Operand& o) { return o.negative ? uint64_t(0) - o.i : o.i; };
  auto integerOnly = [&](const char* name) {
    return anyFloat ? Fail(std::string("Invalid type for ") + name + " operation") : true;
  };
  bool comparison = false;
  switch (code) {
    case 4: iv = l.i * r.i; fv = l.f * r.f; dv = l.d * r.d; break;
    case 5:
      if (r.floating ? r.d == 0 : r.i == 0) return Refuse("Division by zero") ? 0 : 0;
      if (!anyFloat) {
        iv = magnitude(l) / magnitude(r);
        if (l.negative != r.negative) iv = uint64_t(0) - iv;
      }
      fv = l.f / r.f;
      dv = l.d / r.d;
      break;
    case 11: {
      if (r.i == 0) return Refuse("Division by zero") ? 0 : 0;
      iv = magnitude(l) % magnitude(r);
      if (l.negative || r.negative) iv = uint64_t(0) - iv;
      dv = double(int64_t(iv));
      fv = float(dv);
      break;
    }
    case 2: iv = l.i + r.i; fv = l.f + r.f; dv = l.d + r.d; break;
    case 3: iv = l.i - r.i; fv = l.f - r.f; dv = l.d - r.d; break;
    case 12: if (!integerOnly("<<")) return 0; iv = l.i << (r.i % 64); break;
    case 13: if (!integerOnly(">>")) return 0; iv = l.i >> (r.i % 64); break;
    case 20: if (!integerOnly("&")) return 0; iv = l.i & r.i; break;
    case 22: if (!integerOnly("^")) return 0; iv = l.i ^ r.i; break;
    case 21: if (!integerOnly("|")) return 0; iv = l.i | r.i; break;
    case 23: if (!integerOnly("&&")) return 0; iv = (l.i != 0 && r.i != 0); comparison = true; break;
    case 24: if (!integerOnly("||")) return 0; iv = (l.i != 0 || r.i != 0); comparison = true; break;
    default: {
      comparison = true;
      bool result;
      if (l.floating && r.floating) {
        switch (code) {
          case 14: result = l.f < r.f; break;
          case 15: result = l.f <= r.f; break;
          case 16: result = l.f > r.f; break;
          case 17: result = l.f >= r.f; break;
          case 18: result = l.f == r.f; break;
          default: result = l.f != r.f; break;
        }
      } else {
        // Signed when negative, else unsigned: a negative value is below any other.
        auto less = [](const Operand& a, const Operand& b) {
          if (a.negative != b.negative) return a.negative;
          return a.negative ? int64_t(a.i) < int64_t(b.i) : a.i < b.i;
        };
        switch (code) {
          case 14: result = less(l, r); break;
          case 15: result = !less(r, l); break;
          case 16: result = less(r, l); break;
          case 17: result = !less(l, r); break;
          case 18: result = l.i == r.i; break;
          default: result = l.i != r.i; break;
        }
      }
      iv = result;
      fv = result;
      dv = result;
      break;
    }
  }
  DataLableType resultType;
  if (comparison) {
    resultType = DefaultType;
  } else if (pointerDifference) {
    resultType.Size = left.BlockType.Size;  // a signed count of bytes
  } else {
    if (IsStructure(left.BlockType) || IsStructure(right.BlockType))
      return Refuse("Can`t convert one type to another") ? 0 : 0;
    const DataLableType& lt = left.BlockType;
    const DataLableType& rt = right.BlockType;
    if (!lt.IsFloat && !rt.IsFloat)
      resultType = rt.Size > lt.Size ? rt : lt;
    else
      resultType = !lt.IsFloat && rt.IsFloat ? rt : lt;
  }
  left.BlockType = resultType;
  left.ValueKind = kind;
  if (kind == 0) {
    left.BlockValue = iv & ByteMask(resultType.Size);
  } else if (kind == 1) {
    left.FloatValue = fv;
    left.DoubleValue = fv;
    left.BlockValue = FloatToU64(fv);
  } else {
    left.DoubleValue = dv;
    left.FloatValue = static_cast<float>(dv);
    left.BlockValue = FloatToU64(dv);
  }
  WriteValue(left);
  left.IsRegister = left.IsRegister || right.IsRegister;
  right.Consumed = true;
  return 2;
}

// ---------------------------------------------------------------------------
// Result

bool TStringResolver::FillResult() {
  AreaBlock& l = BlockList.front();
  RestoreFloatingPointStr(l.OperandText);
  uint64_t address = 0;
  ReadUnsigned(l.OperandText, &address, false);
  ResultAddress = address & 0xFFFFFFFFu;
  ResultIsRegister = l.IsRegister;
  ResultIsStored = l.BlockType.HoldsAddress;
  if (l.BlockType.HoldsAddress && !l.BlockType.Members.empty()) {
    ResultBitSize = l.BlockType.Members[0].BitSize;
    ResultBitOffset = l.BlockType.Members[0].BitOffset;
    ResultIsBool = l.BlockType.Members[0].IsBool;
    ResultIsArray = l.BlockType.Members[0].IsArray;
  }
  ResultIsArray = ResultIsArray || l.BlockType.IsArray;
  // A value of a form qv-dbg does not read keeps its own message.
  auto failedRead = [this] { return ResolverRefused ? false : Fail("Error occurred"); };
  if (l.BlockType.HoldsAddress && !MoveFromPointerToObject(l, l.IsRegister)) return failedRead();
  while (l.BlockType.IsArray)
    if (!MoveFromPointerToObject(l, l.IsRegister)) return failedRead();
  ResultSize = l.HasType ? l.BlockType.Size : 8;
  if (IsStructure(l.BlockType)) {
    if (!l.BlockType.Refusal.empty()) return Refuse(UnreadStructure(l.BlockType));
    // A structure's value is its bytes: only an object in memory has them.
    if (!ResultIsStored || ResultIsRegister) return Refuse("Can`t convert one type to another");
    ResultIsStructure = true;
    ResultType = l.BlockType;
  }
  if (l.ValueKind != 0) {
    double value = 0;
    if (!ReadDouble(l.OperandText, &value)) value = l.ValueKind == 1 ? l.FloatValue : l.DoubleValue;
    ResultFloat = value;
    ResultValue = FloatToU64(ResultFloat);
    ResultNegative = false;
    ResultIsFloat = true;
    return true;
  }
  ResultValue = l.BlockValue & ByteMask(ResultSize);
  ResultNegative = IsNegative(l, ResultValue);
  if (ResultNegative) ResultValue = (uint64_t(0) - ResultValue) & ByteMask(ResultSize);
  ResultIsFloat = false;
  return true;
}
