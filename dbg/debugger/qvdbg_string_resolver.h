// The expression evaluator: one source-level expression of the debugged
// program, given as text, becomes a typed value.
//
//   TStringResolver r(&iface);
//   if (r.SolveStringOfElements("m[1][2] + (char)300")) use(r.ResultValue);
//   else report(r.ResolverError);
//
// The text is rewritten in place: type words are joined, `sizeof` and
// floating literals are protected, parenthesised groups are replaced by value
// tokens from the inside out; the flat rest is cut into one AreaBlock per
// operand and reduced pass by pass in precedence order. Names, types and
// memory come only through TParrentInterface.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qvdbg_dwarf_tree.h"

// The debugger's side of the evaluator, in slot order.
class TParrentInterface {
 public:
  virtual ~TParrentInterface() = default;
  virtual bool CheckAdressValidance(uint64_t address, bool isRegister) = 0;
  virtual bool DefineFileByAddress(std::string* name) = 0;
  virtual bool CheckIfType(std::string text) = 0;
  virtual DataLableType DefineTypeByString(std::string name, bool* notFound) = 0;
  virtual uint64_t Print(const char* text, bool* failed, bool* isData) = 0;
  virtual uint64_t StrToNumb(const char* text, bool* isLabel, bool* isData, bool* failed) = 0;
  virtual void fWriteAsNumb(uint64_t start, uint64_t end, bool registers, bool toText,
                            std::string* out, int format, bool isFloat, bool isDouble) = 0;

  // Read width of the next memory read; the type a name lookup found.
  int DataPrintingType = 8;
  bool DataPrintingTypeWasSetByLabel = false;
  DataLableType LabelType;
};

// One operand with its prefix operators, tail and value.
struct AreaBlock {
  std::string PrefixText;
  std::string OperandText;
  std::string TailText;
  int32_t DerefCount = -1;
  bool IsRegister = false;
  bool IsMember = false;
  uint64_t BlockValue = 0;
  int32_t OperatorBefore = 1;
  AreaBlock* MemberBlock = nullptr;
  bool Consumed = false;
  DataLableType BlockType;
  DataLableType CastType;
  bool HasType = false;
  int32_t ValueKind = 0;  // 0 integer, 1 float, 2 double
  float FloatValue = 0;
  double DoubleValue = 0;
  bool NegativeValue = false;  // a value token's floating value is negative
};

class TStringResolver {
 public:
  explicit TStringResolver(TParrentInterface* parent, int depth = 0);
  TStringResolver(const TStringResolver&) = delete;
  TStringResolver& operator=(const TStringResolver&) = delete;

  bool SolveStringOfElements(std::string text);

  uint64_t ResultAddress = 0;
  uint64_t ResultValue = 0;
  double ResultFloat = 0;  // a double keeps its range: 3.8e-226 is no 0
  std::string ResolverError;
  // Every failure's reason is ResolverError, which the user is told before
  // "Unidentified address". A refusal is a reason of the value's own (a long
  // double past a double's range, a division by zero): it stands where the
  // result's last read would otherwise fail with "Error occurred".
  bool ResolverRefused = false;
  bool ResultIsRegister = false;
  uint64_t ResultSize = 0;
  bool ResultNegative = false;
  bool ResultIsFloat = false;
  bool ResultIsData = true;
  // The result was read from where it lives (memory at ResultAddress, or a
  // register): false for a computed value such as 5 or 1+2.
  bool ResultIsStored = false;
  // A stored bitfield: its bits from bit ResultBitOffset of the byte at
  // ResultAddress (ResultBitSize 0: not a bitfield).
  uint32_t ResultBitSize = 0;
  uint32_t ResultBitOffset = 0;
  // The stored result is a _Bool (a set stores 0 or 1), or an array (whose
  // value is its first element, while its address is what it stands for).
  bool ResultIsBool = false;
  bool ResultIsArray = false;
  // The stored result is a structure or union: ResultSize bytes at
  // ResultAddress, of ResultType (its members, for a set from one of the
  // same type). A structure that is no object in memory (a cast made it)
  // is refused.
  bool ResultIsStructure = false;
  DataLableType ResultType;
  TParrentInterface* Parent;
  std::vector<AreaBlock> BlockList;
  std::vector<DataLableType> TypeList;
  DataLableType DefaultType;
  std::string BracketOperatorChars;
  std::string OperatorChars;

 private:
  bool Fail(const std::string& text);
  // A failure of the value's own (ResolverRefused).
  bool Refuse(const std::string& text);
  bool IsOperatorChar(char c) const;

  void ProcessBasickTypes(std::string& text) const;
  void ProcessSizeof(std::string& text);
  void CheckFloatingPointStr(std::string& text) const;
  bool RegisterType(std::string& text);
  DataLableType LookUpTypeText(std::string text, bool* failed);
  bool ProcessAreaAsType(AreaBlock& block, const std::string& text);

  bool SolveBasicElement(const std::string& text);
  bool GetFirstLexicalBlockStartingFromPos(const std::string& text, size_t* pos, AreaBlock* block);
  bool ProcessBasicBlocksRelations();
  int GetAfterRelations(AreaBlock& block) const;
  bool CheckBeforeRelations(AreaBlock& block, int code);
  bool FindStringParameter(std::string& source, std::string& target, char open, char close);

  bool ZeroRaw(AreaBlock& block);
  bool ApplyIndexTexts(AreaBlock& block);
  bool ApplyIndices(AreaBlock& block, const std::vector<int64_t>& indices);
  bool SolveSquareBracets(AreaBlock& block);
  bool MoveFromPointerToObject(AreaBlock& block, bool isRegister);
  bool ReadObject(AreaBlock& block, const DataLableType& type, bool isRegister);
  bool CheckReadable(uint64_t address, int width, bool isRegister);
  bool ReadInteger(uint64_t address, int width, bool isRegister, uint64_t* value);
  bool ReadBitfield(uint64_t address, const DataLableType& type, uint64_t* value);
  void SetFloating(AreaBlock& block, double value, int kind) const;
  int FirstRaw(AreaBlock& left, AreaBlock& right, int code, int level);
  bool ProcessLocationAreaAsMember(AreaBlock& block);
  static bool PointsToStructure(const DataLableType& type);
  void StepIntoPointee(AreaBlock& block) const;
  bool FindMember(const DataLableType& type, const std::string& name, DataLableType* found, int depth,
                  uint64_t* budget);

  bool SecondRaw(AreaBlock& block);
  bool AfterDerefOperator(AreaBlock& block);
  bool ApplyCast(AreaBlock& block);
  bool LoadLvalue(AreaBlock& block);
  bool LoadIndexValue(AreaBlock& block);
  int ThirdRawRaw(AreaBlock& left, AreaBlock& right, int code, int level);
  bool FillResult();

  void WriteValue(AreaBlock& block) const;
  bool IsNegative(const AreaBlock& block, uint64_t value) const;

  int Depth;
};

// Checked conversions shared by the evaluator's stages.
namespace qvdbg_expr {
// Unsigned decimal digits at the start of `text` (all of it when `whole`);
// false on no digits or overflow.
bool ReadUnsigned(const std::string& text, uint64_t* value, bool whole = true);
// The whole of `text` as a floating number.
bool ReadDouble(const std::string& text, double* value);
// Truncation toward zero: [2^63, 2^64) wraps as unsigned; NaN, infinities and
// values outside [-2^63, 2^64) give 0x8000000000000000.
uint64_t FloatToU64(double value);
uint64_t ByteMask(uint64_t size);
// The low `bits` bits set (64 and more: all).
uint64_t BitMask(uint64_t bits);
// The low `bits` bits of `value` as a signed number in 64 bits.
uint64_t SignExtendBits(uint64_t value, uint64_t bits);
// The element width a size stands for: 1 to 8 bytes, 8 for multiples of 8.
int ElementWidth(uint64_t size);
// An x87 80-bit extended value (64-bit significand, then sign and exponent)
// as a double; false when it is finite but past a double's range.
bool ExtendedToDouble(uint64_t significand, uint16_t top, double* value);
// A double in the x87 80-bit extended form (exact).
void DoubleToExtended(double value, uint64_t* significand, uint16_t* top);
// The six-significant-digit form a stream prints.
std::string FormatDouble(double value);
void RestoreFloatingPointStr(std::string& text);
}  // namespace qvdbg_expr
