// Types of the debug tables: the built-in type names, the types read from
// DWARF for variables, the lookup tables built at the end of reading, and the
// value operations of DataLableType.
//
// A type of several words is keyed by its words joined with ":@:", in every
// order the built-in table produces:
//
//   "unsigned:@:int", "int:@:unsigned"   -> 4 bytes, unsigned
//   "long:@:double",  "double:@:long"    -> 8 bytes, floating, double
//   "unsigned:@:long:@:long"            -> 8 bytes, unsigned
#include <libdwarf/dwarf.h>

#include "qvdbg_dwarf_tree.h"

namespace {

constexpr unsigned kMaxTypeDepth = 64;

// One call of AddStandartTypes: up to four words, in the order passed.
struct StandardType {
  const char* words[4];
  int count;
  uint32_t size;
  bool isSigned, isFloat, isDouble;
};

// "QV_Quad" is the 8-byte unsigned type that register values are cast to.
// Every integer type but char, quad, the QV_ types and the long long ones
// (8 bytes, as in the debugged C) is 4 bytes.
const StandardType kStandardTypes[] = {
    {{"quad"}, 1, 8, false, false, false},
    {{"QV_Quad"}, 1, 8, false, false, false},
    {{"QV_Long"}, 1, 4, false, false, false},
    {{"QV_Short"}, 1, 2, false, false, false},
    {{"QV_Byte"}, 1, 1, false, false, false},
    {{"double", "long"}, 2, 8, true, true, true},
    {{"double"}, 1, 8, true, true, true},
    {{"float"}, 1, 4, true, true, false},
    {{"long", "long", "int", "signed"}, 4, 8, true, false, false},
    {{"long", "long", "signed"}, 3, 8, true, false, false},
    {{"long", "long", "int"}, 3, 8, true, false, false},
    {{"long", "long"}, 2, 8, true, false, false},
    {{"long"}, 1, 4, true, false, false},
    {{"int", "long", "signed"}, 3, 4, true, false, false},
    {{"int", "long"}, 2, 4, true, false, false},
    {{"int"}, 1, 4, true, false, false},
    {{"signed", "int"}, 2, 4, true, false, false},
    {{"signed"}, 1, 4, true, false, false},
    {{"long", "long", "int", "unsigned"}, 4, 8, false, false, false},
    {{"long", "long", "unsigned"}, 3, 8, false, false, false},
    {{"int", "long", "unsigned"}, 3, 4, false, false, false},
    {{"unsigned", "int"}, 2, 4, false, false, false},
    {{"unsigned"}, 1, 4, false, false, false},
    {{"short", "int", "signed"}, 3, 4, true, false, false},
    {{"short", "int"}, 2, 4, true, false, false},
    {{"short"}, 1, 4, true, false, false},
    {{"signed", "short"}, 2, 4, true, false, false},
    {{"short", "int", "unsigned"}, 3, 4, false, false, false},
    {{"short", "int"}, 2, 4, false, false, false},
    {{"short"}, 1, 4, false, false, false},
    {{"unsigned", "short"}, 2, 4, false, false, false},
    {{"char", "signed"}, 2, 1, true, false, false},
    {{"char"}, 1, 1, true, false, false},
    {{"char", "unsigned"}, 2, 1, false, false, false},
};

}  // namespace

// ---------------------------------------------------------------------------
// DataLableType

DataLableType DataLableType::FormPointer() const {
  DataLableType pointer;
  pointer.IsPointer = true;
  pointer.IsSigned = false;
  pointer.Members.push_back(*this);
  return pointer;
}

bool DataLableType::operator!=(const DataLableType& o) const {
  if (IsSigned != o.IsSigned || IsFloat != o.IsFloat || IsDouble != o.IsDouble ||
      IsArray != o.IsArray || IsPointer != o.IsPointer)
    return true;
  if (Members.size() != o.Members.size()) return true;
  for (size_t i = 0; i < Members.size(); ++i)
    if (Members[i] != o.Members[i]) return true;
  if (StructNames != o.StructNames) return true;
  return Name != o.Name || Offset != o.Offset || Size != o.Size;
}

// ---------------------------------------------------------------------------
// Built-in types and tables

void TDWarfTree::FillStandartTypes() {
  for (const StandardType& t : kStandardTypes)
    AddStandartTypes(t.words, t.count, t.size, t.isSigned, t.isFloat, t.isDouble);
}

// Several words go in under n passes of neighbour swaps: every order of two
// or three words, ten of the orders of four.
void TDWarfTree::AddStandartTypes(const char* const* words, int count, uint32_t size, bool isSigned,
                                  bool isFloat, bool isDouble) {
  DataLableType type;
  type.Size = size;
  type.IsSigned = isSigned;
  type.IsFloat = isFloat;
  type.IsDouble = isDouble;
  if (count == 1) {
    type.Name = words[0];
    Types.emplace(type.Name, type);
    return;
  }
  std::vector<std::string> order(words, words + count);
  for (int pass = 0; pass < count; ++pass) {
    for (int j = 0; j + 1 < count; ++j) {
      std::swap(order[j], order[j + 1]);
      type.Name = order[0];
      for (int k = 1; k < count; ++k) type.Name += ":@:" + order[k];
      Types.emplace(type.Name, type);
    }
  }
}

void TDWarfTree::MapDataLines() {
  for (TMeshOfDatalines* r = Units.Next; r != nullptr; r = r->Next) UnitsByName.emplace(r->Name, r);
  for (TMeshOfDatalines* r = Blocks.Next; r != nullptr; r = r->Next)
    BlocksByEnd.emplace(r->HighAddress, r);
  for (TMeshOfDatalines* r = CodeLabels.Next; r != nullptr; r = r->Next)
    CodeLabelsByName.emplace(r->Name, r);
  for (TMeshOfDatalines* r = DataLabels.Next; r != nullptr; r = r->Next)
    DataLabelsByName.emplace(r->Name, r);
  for (TMeshOfDatalines* r = Lines.Next; r != nullptr; r = r->Next) {
    // Processor code 1 addresses paragraphs in units of 32 bytes.
    if (ProcessorCode == 1) r->LowAddress >>= 5;
    LinesByNumber.emplace(r->LineNumber, r);
    if (r->EpilogueBegin) EpilogueLinesByFile.emplace(r->Name, r);
  }
  dwarf_finish(Dbg, &Err);
  Err = nullptr;
  Dbg = nullptr;
}

// ---------------------------------------------------------------------------
// Types read from DWARF

// Reads type entry `die` into `type`. Typedefs, qualifiers, enumerations and
// other tags leave it unchanged; so does a chain past the depth bound (a
// pointer typed by itself would loop forever) or past either budget.
void TDWarfTree::ProcessattrlistforDataVariable(Dwarf_Die die, DataLableType& type,
                                                unsigned depth) {
  if (depth > kMaxTypeDepth || TypeBudget == 0 || ImageTypeBudget == 0) return;
  --TypeBudget;
  --ImageTypeBudget;
  Dwarf_Half tag = 0;
  if (Checked(dwarf_tag(die, &tag, &Err)) != DW_DLV_OK) return;
  bool isStruct = tag == DW_TAG_structure_type || tag == DW_TAG_union_type;
  bool isMember = tag == DW_TAG_member;
  if (tag == DW_TAG_array_type) {
    type.IsArray = true;
  } else if (tag == DW_TAG_pointer_type || tag == DW_TAG_ptr_to_member_type) {
    type.IsPointer = true;
  } else if (tag != DW_TAG_base_type && !isStruct && !isMember) {
    return;
  }
  Dwarf_Attribute* attrs = nullptr;
  Dwarf_Signed count = 0;
  if (Checked(dwarf_attrlist(die, &attrs, &count, &Err)) != DW_DLV_OK) return;
  for (Dwarf_Signed i = 0; i < count; ++i) {
    ApplyTypeAttribute(attrs[i], type, isMember, depth);
    dwarf_dealloc(Dbg, attrs[i], DW_DLA_ATTR);
  }
  dwarf_dealloc(Dbg, attrs, DW_DLA_LIST);
  if (tag == DW_TAG_array_type) NestArrayDimensions(die, type);
  if (!isStruct) return;
  if (ExpandedStructs.count(type.Name) != 0) {
    type.StructNames.push_back(type.Name);
    return;
  }
  ExpandedStructs.insert(type.Name);
  ReadStructMembers(die, type, tag == DW_TAG_union_type, depth);
  if (!type.Name.empty()) Types.emplace(type.Name, type);
}

// A many-dimensional array (one subrange entry per dimension) becomes an
// array of arrays: int m[3][4] is an array whose element is an array of 4
// ints, 16 bytes, so that m[1][2] steps 16 bytes and then 4. The outermost
// dimension keeps no bound, as a one-dimensional array.
void TDWarfTree::NestArrayDimensions(Dwarf_Die die, DataLableType& type) {
  constexpr size_t kMaxDimensions = 16;
  std::vector<uint64_t> counts;
  Dwarf_Die child = ChildOf(die);
  while (child != nullptr && counts.size() <= kMaxDimensions) {
    Dwarf_Half tag = 0;
    if (Checked(dwarf_tag(child, &tag, &Err)) == DW_DLV_OK && tag == DW_TAG_subrange_type) {
      uint64_t count = 0;
      Dwarf_Attribute attr = nullptr;
      Dwarf_Unsigned value = 0;
      if (Checked(dwarf_attr(child, DW_AT_count, &attr, &Err)) == DW_DLV_OK) {
        if (Checked(dwarf_formudata(attr, &value, &Err)) == DW_DLV_OK) count = value;
        dwarf_dealloc(Dbg, attr, DW_DLA_ATTR);
      } else if (Checked(dwarf_attr(child, DW_AT_upper_bound, &attr, &Err)) == DW_DLV_OK) {
        if (Checked(dwarf_formudata(attr, &value, &Err)) == DW_DLV_OK && value < UINT32_MAX)
          count = value + 1;
        dwarf_dealloc(Dbg, attr, DW_DLA_ATTR);
      }
      counts.push_back(count);
    }
    Dwarf_Die next = FollowingSibling(child);
    ReleaseDie(child);
    child = next;
  }
  if (child != nullptr) ReleaseDie(child);
  if (counts.size() < 2 || counts.size() > kMaxDimensions || type.Members.size() != 1) return;
  DataLableType element = type.Members[0];
  for (size_t k = counts.size() - 1; k >= 1; --k) {
    DataLableType inner;
    inner.IsArray = true;
    uint64_t size = uint64_t(element.Size) * counts[k];
    inner.Size = size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size);
    inner.Members.push_back(std::move(element));
    element = std::move(inner);
  }
  type.Members[0] = std::move(element);
}

void TDWarfTree::ReadStructMembers(Dwarf_Die die, DataLableType& type, bool isUnion,
                                   unsigned depth) {
  Dwarf_Die child = ChildOf(die);
  while (child != nullptr) {
    DataLableType member;
    ProcessattrlistforDataVariable(child, member, depth + 1);
    if (isUnion) member.Offset = 0;
    type.Members.push_back(std::move(member));
    Dwarf_Die next = FollowingSibling(child);
    ReleaseDie(child);
    child = next;
  }
}

void TDWarfTree::ApplyTypeAttribute(Dwarf_Attribute attr, DataLableType& type, bool isMember,
                                    unsigned depth) {
  Dwarf_Half number = 0;
  if (Checked(dwarf_whatattr(attr, &number, &Err)) != DW_DLV_OK) return;
  char* text = nullptr;
  Dwarf_Unsigned value = 0;
  Dwarf_Signed constant = 0;
  switch (number) {
    case DW_AT_location:
    case DW_AT_data_member_location: {
      uint64_t op1 = 0, op2 = 0;
      if (ReadLocation(attr, &op1, &op2))
        type.Offset = static_cast<uint32_t>(op1);
      else if (Checked(dwarf_formsdata(attr, &constant, &Err)) == DW_DLV_OK)
        type.Offset = static_cast<uint32_t>(constant);
      break;
    }
    case DW_AT_name:
      if (Checked(dwarf_formstring(attr, &text, &Err)) == DW_DLV_OK && text != nullptr)
        type.Name = text;
      break;
    case DW_AT_byte_size:
      if (Checked(dwarf_formudata(attr, &value, &Err)) == DW_DLV_OK) {
        type.Size = static_cast<uint32_t>(value);
        if (type.Size == 8 && type.IsFloat) type.IsDouble = true;
      }
      break;
    case DW_AT_encoding:
      if (Checked(dwarf_formudata(attr, &value, &Err)) != DW_DLV_OK) break;
      if (value == DW_ATE_float) {
        type.IsFloat = true;
        if (type.Size == 8) type.IsDouble = true;
      } else if (value == DW_ATE_unsigned || value == DW_ATE_unsigned_char ||
                 value == DW_ATE_unsigned_fixed) {
        type.IsSigned = false;
      }
      break;
    case DW_AT_type: {
      Dwarf_Die target = ReferencedDie(attr);
      if (target == nullptr) break;
      if (isMember) {
        // A member carries its type's contents under its own name.
        std::string name = type.Name;
        ProcessattrlistforDataVariable(target, type, depth + 1);
        type.Name = name;
      } else {
        DataLableType inner;
        ProcessattrlistforDataVariable(target, inner, depth + 1);
        type.Members.push_back(std::move(inner));
      }
      ReleaseDie(target);
      break;
    }
    default:
      break;
  }
}
