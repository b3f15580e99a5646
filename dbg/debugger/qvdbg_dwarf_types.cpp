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

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <optional>

#include "qvdbg_dwarf_tree.h"

namespace {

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
  return Name != o.Name || Offset != o.Offset || Size != o.Size || BitSize != o.BitSize ||
         BitOffset != o.BitOffset || IsExtended != o.IsExtended || IsBool != o.IsBool;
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
  // A block of a range list goes in once under each end of its ranges, for
  // the first range that ends there. Blocks share a list that many name:
  // only the first of them goes in, since it answers before the others
  // under every end, and answers as they would.
  std::set<const TAddressRanges*> entered;
  for (TMeshOfDatalines* r = Blocks.Next; r != nullptr; r = r->Next) {
    if (!r->Ranges) {
      BlocksByEnd.emplace(r->HighAddress, r);
      continue;
    }
    if (!entered.insert(r->Ranges.get()).second) continue;
    for (const TAddressRange& range : *r->Ranges)
      if (BlockRangeStarts.emplace(std::make_pair(r->Ranges.get(), range.High), range.Low).second)
        BlocksByEnd.emplace(range.High, r);
  }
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
  ReleaseDwarf();
}

// ---------------------------------------------------------------------------
// Types read from DWARF
//
// Each type entry is read once, by its offset, and kept in TypesByEntry;
// every variable and member that names it holds a copy that shares its
// members. A structure or union that a pointer points to is held by
// reference (its entry's key in StructNames, with its name and size), its
// members read after the variables' types: a web of structures that point
// to one another is read one structure at a time, however long its chains.
// A structure that holds itself is held by reference too. A type that
// cannot be read is refused with the reason, never made up:
//
//   struct rec;                      pointer -> {Name "rec", Size 16,
//   struct rec *pr;                               StructNames {key of sb.c's rec}}
//   (sb.c) struct rec {...} rb;      a declaration stands for a definition

// The bit attributes of a member, placed once all its attributes are read
// (their order is the producer's).
struct MemberBitLayout {
  std::optional<uint64_t> bitSize, dataBitOffset, byteSize;
  std::optional<int64_t> bitOffset;
};

namespace {

bool IsQualifierOrTypedef(Dwarf_Half tag) {
  return tag == DW_TAG_typedef || tag == DW_TAG_const_type || tag == DW_TAG_volatile_type ||
         tag == DW_TAG_restrict_type || tag == DW_TAG_atomic_type;
}

bool IsStructureTag(Dwarf_Half tag) { return tag == DW_TAG_structure_type || tag == DW_TAG_union_type; }

// The tags whose entries are types read here; any other (a function's
// type, an unspecified type) is none, and what names it keeps its default.
bool IsReadTypeTag(Dwarf_Half tag) {
  return IsQualifierOrTypedef(tag) || IsStructureTag(tag) || tag == DW_TAG_enumeration_type ||
         tag == DW_TAG_array_type || tag == DW_TAG_pointer_type || tag == DW_TAG_ptr_to_member_type ||
         tag == DW_TAG_base_type;
}

// Why a type is not read.
const char kSelfReference[] = "its type refers to itself";
const char kUnreadableEntry[] = "its type entry can`t be read";
const char kNeverDefined[] = "its type is declared, but no unit defines it";
const char kMemberLocationList[] =
    "a member's place in its structure changes as the program runs (a location list)";
std::string TooDeep() {
  return "its type nests more than " + std::to_string(TDWarfTree::kMaxTypeDepth) + " entries deep";
}
std::string PastBudget() {
  return "its type is past the first " + std::to_string(TDWarfTree::kImageTypeEntries) +
         " type entries of the image, all that are read";
}

// A type that is not read, and why.
DataLableType Refused(const std::string& why) {
  DataLableType type;
  type.Refusal = why;
  return type;
}

const char kEntryKeyPrefix[] = "entry 0x";

// A bitfield's first bit, counted from the structure's start, in either form
// compilers write: DW_AT_data_bit_offset counts from the structure's start;
// DW_AT_bit_offset counts from the most significant bit of a storage unit of
// DW_AT_byte_size bytes at DW_AT_data_member_location, which on a
// little-endian target is
//
//   first bit = 8 * location + 8 * storage - bit_offset - bit_size
//
// The field becomes BitSize bits from bit BitOffset of the byte at Offset.
// A bit size past 64 or a place before the structure leaves no bitfield.
void PlaceBitfield(const MemberBitLayout& b, DataLableType& t) {
  if (!b.bitSize || *b.bitSize == 0 || *b.bitSize > 64) return;
  int64_t first = int64_t(t.Offset) * 8;
  if (b.dataBitOffset) {
    if (*b.dataBitOffset > (uint64_t(UINT32_MAX) << 3)) return;
    first = int64_t(*b.dataBitOffset);
  } else if (b.bitOffset) {
    const uint64_t storage = b.byteSize.value_or(t.Size);
    if (storage > 16 || *b.bitOffset < -64 || *b.bitOffset > 128) return;
    first += int64_t(storage) * 8 - *b.bitOffset - int64_t(*b.bitSize);
  }
  if (first < 0) return;
  t.Offset = uint32_t(first / 8);
  t.BitOffset = uint32_t(first % 8);
  t.BitSize = uint32_t(*b.bitSize);
}

// A floating base type of more than 8 bytes is the x87 extended form when it
// is 10 or 12 bytes (i386 pads it to 12) or C's long double of 16 (x86-64);
// any other (a 16-byte __float128) is none of the forms qv-dbg reads.
bool IsX87Extended(const DataLableType& t) {
  return t.IsFloat && !t.IsDouble &&
         (t.Size == 10 || t.Size == 12 || (t.Size == 16 && t.Name == "long double"));
}

}  // namespace

std::string TypeEntryKey(uint64_t offset) {
  char digits[24];
  std::snprintf(digits, sizeof digits, "%" PRIx64, offset);
  return std::string(1, '\0') + kEntryKeyPrefix + digits;
}

bool IsTypeEntryKey(const std::string& key, uint64_t* offset) {
  const std::string prefix = std::string(1, '\0') + kEntryKeyPrefix;
  if (key.size() <= prefix.size() || key.compare(0, prefix.size(), prefix) != 0) return false;
  const char* end = key.data() + key.size();
  auto parsed = std::from_chars(key.data() + prefix.size(), end, *offset, 16);
  return parsed.ec == std::errc() && parsed.ptr == end;
}

// Every variable's type, then the structures their pointers point to, and
// those that theirs point to in turn; every key handed out has its entry.
void TDWarfTree::ReadVariableTypes() {
  for (TMeshOfDatalines* r = DataLabels.Next; r != nullptr; r = r->Next)
    if (r->TypeEntry != 0) TypeOfEntry(r->TypeEntry, 0, r->Type.get());
  while (!StructuresToRead.empty()) {
    const Dwarf_Off offset = StructuresToRead.front();
    StructuresToRead.pop_front();
    if (TypesByEntry.count(offset) != 0) continue;
    DataLableType type;
    if (!TypeOfEntry(offset, 0, &type)) type = Refused(kUnreadableEntry);
    TypesByEntry.emplace(offset, std::move(type));
  }
  StructureHeads.clear();
  StructureDefinitions.clear();
  UnitSpans.clear();
}

// The type of the entry at `offset`, into `type`: false, leaving it as it
// is, for an entry that is no type read here.
bool TDWarfTree::TypeOfEntry(Dwarf_Off offset, unsigned depth, DataLableType* type) {
  auto known = TypesByEntry.find(offset);
  if (known != TypesByEntry.end()) {
    *type = known->second;
    return true;
  }
  if (TypesBeingRead.count(offset) != 0) {
    // A structure inside itself is held by reference; any other loop (a
    // pointer typed by itself) describes no type.
    *type = StructureHeads.count(offset) != 0 ? StructureReference(offset) : Refused(kSelfReference);
    return true;
  }
  if (depth > kMaxTypeDepth) {
    ++DepthRefusals;
    *type = Refused(TooDeep());
    return true;
  }
  Dwarf_Die die = nullptr;
  if (Checked(dwarf_offdie_b(Dbg, offset, 1, &die, &Err)) != DW_DLV_OK) {
    *type = TypesByEntry.emplace(offset, Refused(kUnreadableEntry)).first->second;
    return true;
  }
  // The entry is read as its own unit's (the forms of its locations).
  const Dwarf_Half version = UnitVersion;
  const size_t unit = UnitOfEntry(offset);
  if (unit < UnitSpans.size()) UnitVersion = UnitSpans[unit].Version;
  TypesBeingRead.insert(offset);
  const uint64_t depthRefusals = DepthRefusals;
  DataLableType read;
  const bool isType = ProcessattrlistforDataVariable(die, offset, read, depth);
  TypesBeingRead.erase(offset);
  UnitVersion = version;
  ReleaseDie(die);
  if (!isType) return false;
  if (DepthRefusals == depthRefusals) TypesByEntry.emplace(offset, read);
  *type = std::move(read);
  return true;
}

// Reads type entry `die` into `type`, a default one. A typedef, const,
// volatile, restrict or atomic entry stands for the type it names, through
// any chain of them; an enumeration is an integer of its own size and sign;
// a pointer's target, an array's element and a structure's members are
// read in turn, and a refusal of any of them refuses the whole. False for
// a tag that is no type read here.
bool TDWarfTree::ProcessattrlistforDataVariable(Dwarf_Die die, Dwarf_Off offset,
                                                DataLableType& type, unsigned depth) {
  Dwarf_Half tag = 0;
  if (Checked(dwarf_tag(die, &tag, &Err)) != DW_DLV_OK) {
    type = Refused(kUnreadableEntry);
    return true;
  }
  if (!IsReadTypeTag(tag)) return false;
  if (ImageTypeBudget == 0) {
    type = Refused(PastBudget());
    return true;
  }
  --ImageTypeBudget;
  if (IsStructureTag(tag)) return ReadStructure(die, offset, tag, type, depth);
  if (tag == DW_TAG_enumeration_type) {
    ReadEnumeration(die, type, depth);
    return true;
  }
  Dwarf_Off target = 0;
  if (IsQualifierOrTypedef(tag)) {
    // One without a named type (const void) is the default type.
    Dwarf_Attribute attr = nullptr;
    if (Checked(dwarf_attr(die, DW_AT_type, &attr, &Err)) != DW_DLV_OK) return true;
    if (Checked(dwarf_global_formref(attr, &target, &Err)) != DW_DLV_OK) target = kNoTypeEntry;
    dwarf_dealloc(Dbg, attr, DW_DLA_ATTR);
    TypeOfEntry(target, depth + 1, &type);
    return true;
  }
  type.IsArray = tag == DW_TAG_array_type;
  type.IsPointer = tag == DW_TAG_pointer_type || tag == DW_TAG_ptr_to_member_type;
  if (type.IsPointer) type.IsSigned = false;  // an address
  if (!ApplyTypeAttributes(die, type, nullptr, &target)) return true;
  if (tag == DW_TAG_base_type) {
    type.IsExtended = IsX87Extended(type);
    return true;
  }
  if (target != 0) {
    DataLableType inner;
    if (type.IsPointer)
      inner = PointerTarget(target, depth + 1);
    else
      TypeOfEntry(target, depth + 1, &inner);
    // A pointer to a structure that cannot be read is read itself; what it
    // points to is refused where it is used.
    if (type.Refusal.empty() && inner.StructNames.empty()) type.Refusal = inner.Refusal;
    type.Members.push_back(std::move(inner));
  }
  if (type.IsArray) ReadArrayBounds(die, type);
  return true;
}

// A structure or union with its members. A declaration stands for its
// definition (DefinitionOf), and is refused where no unit defines it. The
// first one of each name read whole enters Types under it.
bool TDWarfTree::ReadStructure(Dwarf_Die die, Dwarf_Off offset, Dwarf_Half tag, DataLableType& type,
                               unsigned depth) {
  std::string declared;
  if (IsStructureDeclaration(die, &declared)) {
    const Dwarf_Off definition = DefinitionOf(offset, declared);
    if (definition != 0 && definition != offset) {
      TypeOfEntry(definition, depth + 1, &type);
    } else {
      type = Refused(kNeverDefined);
      type.Name = declared;
      type.Size = 0;
    }
    return true;
  }
  if (!ApplyTypeAttributes(die, type, nullptr, nullptr)) {
    type = Refused(kUnreadableEntry);
    return true;
  }
  StructureHeads.emplace(offset, type);
  const bool isUnion = tag == DW_TAG_union_type;
  // A type declared inside the structure (some compilers nest the types of
  // its members there) is no member.
  Dwarf_Die child = ChildOf(die);
  while (child != nullptr) {
    Dwarf_Half childTag = 0;
    if (Checked(dwarf_tag(child, &childTag, &Err)) == DW_DLV_OK && childTag == DW_TAG_member) {
      DataLableType member = ReadMember(child, depth + 1);
      if (isUnion) member.Offset = 0;
      if (type.Refusal.empty()) type.Refusal = member.Refusal;
      type.Members.push_back(std::move(member));
    }
    Dwarf_Die next = FollowingSibling(child);
    ReleaseDie(child);
    child = next;
  }
  if (!type.Name.empty() && type.Refusal.empty() && ExpandedStructs.insert(type.Name).second)
    Types.emplace(type.Name, type);
  return true;
}

// A member: its type under its own name, at its own place.
DataLableType TDWarfTree::ReadMember(Dwarf_Die die, unsigned depth) {
  if (ImageTypeBudget == 0) return Refused(PastBudget());
  --ImageTypeBudget;
  DataLableType member;
  MemberBitLayout bits;
  Dwarf_Off target = 0;
  if (!ApplyTypeAttributes(die, member, &bits, &target)) return Refused(kUnreadableEntry);
  if (target != 0) {
    DataLableType type;
    if (TypeOfEntry(target, depth + 1, &type)) {
      type.Name = std::move(member.Name);
      type.Offset = member.Offset;
      if (type.Refusal.empty()) type.Refusal = std::move(member.Refusal);
      member = std::move(type);
    }
  }
  PlaceBitfield(bits, member);
  return member;
}

// A structure or union a pointer points to, through typedefs and
// qualifiers, by reference; any other target is read.
DataLableType TDWarfTree::PointerTarget(Dwarf_Off offset, unsigned depth) {
  Dwarf_Off at = offset;
  for (unsigned hop = 0; hop <= kMaxTypeDepth; ++hop) {
    Dwarf_Die die = nullptr;
    if (Checked(dwarf_offdie_b(Dbg, at, 1, &die, &Err)) != DW_DLV_OK) break;
    Dwarf_Half tag = 0;
    const bool tagged = Checked(dwarf_tag(die, &tag, &Err)) == DW_DLV_OK;
    Dwarf_Off next = 0;
    Dwarf_Attribute attr = nullptr;
    if (tagged && IsQualifierOrTypedef(tag) &&
        Checked(dwarf_attr(die, DW_AT_type, &attr, &Err)) == DW_DLV_OK) {
      if (Checked(dwarf_global_formref(attr, &next, &Err)) != DW_DLV_OK) next = 0;
      dwarf_dealloc(Dbg, attr, DW_DLA_ATTR);
    }
    ReleaseDie(die);
    if (tagged && IsStructureTag(tag)) return StructureReference(at);
    if (next == 0) break;
    at = next;
  }
  DataLableType target;
  TypeOfEntry(offset, depth, &target);
  return target;
}

// A structure or union by reference: its name and size, and its entry's
// key; the entry is read whole later. A declaration refers to its
// definition; one that no unit defines is refused.
DataLableType TDWarfTree::StructureReference(Dwarf_Off offset) {
  auto head = StructureHeads.find(offset);
  if (head == StructureHeads.end()) {
    DataLableType read;
    Dwarf_Die die = nullptr;
    std::string declared;
    if (Checked(dwarf_offdie_b(Dbg, offset, 1, &die, &Err)) != DW_DLV_OK) {
      read = Refused(kUnreadableEntry);
      TypesByEntry.emplace(offset, read);
    } else if (IsStructureDeclaration(die, &declared)) {
      ReleaseDie(die);
      const Dwarf_Off definition = DefinitionOf(offset, declared);
      if (definition != 0 && definition != offset) return StructureReference(definition);
      read = Refused(kNeverDefined);
      read.Name = declared;
      read.Size = 0;
      TypesByEntry.emplace(offset, read);
    } else {
      if (!ApplyTypeAttributes(die, read, nullptr, nullptr)) read = Refused(kUnreadableEntry);
      ReleaseDie(die);
    }
    head = StructureHeads.emplace(offset, std::move(read)).first;
  }
  // Read whole later, unless it is already (a structure being read now may
  // yet meet the depth bound, and is then read again).
  if (TypesByEntry.count(offset) == 0) StructuresToRead.push_back(offset);
  DataLableType reference = head->second;
  reference.StructNames = {TypeEntryKey(offset)};
  return reference;
}

bool TDWarfTree::IsStructureDeclaration(Dwarf_Die die, std::string* name) {
  Dwarf_Attribute attr = nullptr;
  if (Checked(dwarf_attr(die, DW_AT_declaration, &attr, &Err)) != DW_DLV_OK) return false;
  Dwarf_Bool flag = 0;
  const bool declaration = Checked(dwarf_formflag(attr, &flag, &Err)) == DW_DLV_OK && flag != 0;
  dwarf_dealloc(Dbg, attr, DW_DLA_ATTR);
  if (!declaration) return false;
  char* text = nullptr;
  if (Checked(dwarf_diename(die, &text, &Err)) == DW_DLV_OK && text != nullptr) *name = text;
  return true;
}

Dwarf_Off TDWarfTree::DefinitionOf(Dwarf_Off offset, const std::string& name) {
  if (name.empty()) return 0;
  const size_t unit = UnitOfEntry(offset);
  Dwarf_Off first = 0;
  auto range = StructureDefinitions.equal_range(name);
  for (auto it = range.first; it != range.second; ++it) {
    if (it->second.first == unit) return it->second.second;
    if (first == 0) first = it->second.second;
  }
  return first;
}

// Its position in UnitSpans; UnitSpans.size() when no unit holds it.
size_t TDWarfTree::UnitOfEntry(Dwarf_Off offset) const {
  auto after = std::upper_bound(UnitSpans.begin(), UnitSpans.end(), offset,
                                [](Dwarf_Off o, const UnitSpan& span) { return o < span.Start; });
  if (after == UnitSpans.begin()) return UnitSpans.size();
  const size_t at = static_cast<size_t>(after - UnitSpans.begin()) - 1;
  return offset < UnitSpans[at].End ? at : UnitSpans.size();
}

void TDWarfTree::NoteStructureDefinition(Dwarf_Die die, Dwarf_Half tag) {
  std::string name;
  Dwarf_Off offset = 0;
  char* text = nullptr;
  if (!IsStructureTag(tag) || UnitSpans.empty() || IsStructureDeclaration(die, &name) ||
      Checked(dwarf_diename(die, &text, &Err)) != DW_DLV_OK || text == nullptr || *text == '\0' ||
      Checked(dwarf_dieoffset(die, &offset, &Err)) != DW_DLV_OK)
    return;
  StructureDefinitions.emplace(text, std::make_pair(UnitSpans.size() - 1, offset));
}

// An enumeration is read and written as an integer of its DW_AT_byte_size
// (`enum __attribute__((packed))` and -fshort-enums make it 1 or 2 bytes),
// signed or unsigned as the type it is based on (DW_AT_type, through
// typedefs). Without that type it is unsigned unless an enumerator is
// negative, as gdb decides: `enum { A = 0xF0000000u }` is unsigned and
// above 0. A size that neither gives (of 1 to 8 bytes) stays C's int, 4
// bytes.
void TDWarfTree::ReadEnumeration(Dwarf_Die die, DataLableType& type, unsigned depth) {
  Dwarf_Attribute attr = nullptr;
  Dwarf_Unsigned value = 0;
  uint32_t size = 0;
  if (Checked(dwarf_attr(die, DW_AT_byte_size, &attr, &Err)) == DW_DLV_OK) {
    if (ReadConstant(attr, &value) && value >= 1 && value <= 8) size = uint32_t(value);
    dwarf_dealloc(Dbg, attr, DW_DLA_ATTR);
  }
  // Size 0 marks an underlying type that could not be read.
  DataLableType underlying;
  underlying.Size = 0;
  if (Checked(dwarf_attr(die, DW_AT_type, &attr, &Err)) == DW_DLV_OK) {
    Dwarf_Off target = 0;
    const bool named = Checked(dwarf_global_formref(attr, &target, &Err)) == DW_DLV_OK;
    dwarf_dealloc(Dbg, attr, DW_DLA_ATTR);
    DataLableType read;
    if (named && TypeOfEntry(target, depth + 1, &read) && read.Refusal.empty()) underlying = read;
  }
  if (size == 0 && underlying.Size >= 1 && underlying.Size <= 8) size = underlying.Size;
  if (size != 0) type.Size = size;
  type.IsSigned = underlying.Size != 0 ? underlying.IsSigned : HasNegativeEnumerator(die, type.Size);
}

// Whether an enumerator of enumeration `die` (of `size` bytes) is negative:
// one written as a signed constant below 0, or as an unsigned one that is
// negative in all 64 bits of an 8-byte enumeration (the fixed-size forms
// hold the enumeration's bits, which are above 0 in fewer than 64).
bool TDWarfTree::HasNegativeEnumerator(Dwarf_Die die, uint32_t size) {
  Dwarf_Off offset = 0;
  const bool known = Checked(dwarf_dieoffset(die, &offset, &Err)) == DW_DLV_OK;
  if (known) {
    auto it = NegativeEnumerations.find(offset);
    if (it != NegativeEnumerations.end()) return it->second;
  }
  auto isNegative = [&](Dwarf_Attribute value) {
    Dwarf_Half form = 0;
    Dwarf_Signed s = 0;
    Dwarf_Unsigned u = 0;
    if (Checked(dwarf_whatform(value, &form, &Err)) != DW_DLV_OK) return false;
    if (form == DW_FORM_sdata || form == DW_FORM_implicit_const)
      return Checked(dwarf_formsdata(value, &s, &Err)) == DW_DLV_OK && s < 0;
    return Checked(dwarf_formudata(value, &u, &Err)) == DW_DLV_OK &&
           (form == DW_FORM_udata || size >= 8) && int64_t(u) < 0;
  };
  bool negative = false;
  Dwarf_Die child = ChildOf(die);
  while (child != nullptr && !negative) {
    Dwarf_Half tag = 0;
    Dwarf_Attribute attr = nullptr;
    if (Checked(dwarf_tag(child, &tag, &Err)) == DW_DLV_OK && tag == DW_TAG_enumerator &&
        Checked(dwarf_attr(child, DW_AT_const_value, &attr, &Err)) == DW_DLV_OK) {
      negative = isNegative(attr);
      dwarf_dealloc(Dbg, attr, DW_DLA_ATTR);
    }
    Dwarf_Die next = FollowingSibling(child);
    ReleaseDie(child);
    child = next;
  }
  if (child != nullptr) ReleaseDie(child);
  if (known) NegativeEnumerations[offset] = negative;
  return negative;
}

// The bounds of an array type, one subrange entry per dimension. int m[3][4]
// is an array whose element is an array of 4 ints, 16 bytes, so that m[1][2]
// steps 16 bytes and then 4; every level is its element's size times its
// count, 48 bytes for m (0 when a count is unknown, as in int a[]).
void TDWarfTree::ReadArrayBounds(Dwarf_Die die, DataLableType& type) {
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
        if (ReadConstant(attr, &value)) count = value;
        dwarf_dealloc(Dbg, attr, DW_DLA_ATTR);
      } else if (Checked(dwarf_attr(child, DW_AT_upper_bound, &attr, &Err)) == DW_DLV_OK) {
        if (ReadConstant(attr, &value) && value < UINT32_MAX)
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
  if (counts.empty() || counts.size() > kMaxDimensions || type.Members.size() != 1) return;
  auto times = [](uint32_t size, uint64_t count) {
    uint64_t product = count != 0 && size > UINT32_MAX / count ? UINT32_MAX : size * count;
    return product > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(product);
  };
  DataLableType element = type.Members[0];
  for (size_t k = counts.size() - 1; k >= 1; --k) {
    DataLableType inner;
    inner.IsArray = true;
    inner.Size = times(element.Size, counts[k]);
    inner.Members.push_back(std::move(element));
    element = std::move(inner);
  }
  type.Members[0] = std::move(element);
  type.Size = times(type.Members[0].Size, counts[0]);
}

// A type entry's own attributes. `bits` is given for a member: its bit
// attributes and its storage size go there, so that the member keeps its
// type's size. The entry DW_AT_type names goes to `target`.
bool TDWarfTree::ApplyTypeAttributes(Dwarf_Die die, DataLableType& type, MemberBitLayout* bits,
                                     Dwarf_Off* target) {
  Dwarf_Attribute* attrs = nullptr;
  Dwarf_Signed count = 0;
  if (Checked(dwarf_attrlist(die, &attrs, &count, &Err)) != DW_DLV_OK) return false;
  for (Dwarf_Signed i = 0; i < count; ++i) {
    ApplyTypeAttribute(attrs[i], type, bits, target);
    dwarf_dealloc(Dbg, attrs[i], DW_DLA_ATTR);
  }
  dwarf_dealloc(Dbg, attrs, DW_DLA_LIST);
  return true;
}

void TDWarfTree::ApplyTypeAttribute(Dwarf_Attribute attr, DataLableType& type, MemberBitLayout* bits,
                                    Dwarf_Off* target) {
  Dwarf_Half number = 0;
  if (Checked(dwarf_whatattr(attr, &number, &Err)) != DW_DLV_OK) return;
  char* text = nullptr;
  Dwarf_Unsigned value = 0;
  switch (number) {
    case DW_AT_location:
    case DW_AT_data_member_location: {
      // A constant (an offset of up to 255 is one unsigned byte), or an
      // expression whose first operand is the offset. A location list
      // gives no one place: a member so placed is refused (its list is not
      // read at all), and for a type the place means nothing.
      uint64_t op1 = 0, op2 = 0;
      if (IsMemberLocationList(attr)) {
        if (bits != nullptr && type.Refusal.empty()) type.Refusal = kMemberLocationList;
      } else if (ReadConstant(attr, &value))
        type.Offset = static_cast<uint32_t>(value);
      else if (ReadLocation(attr, &op1, &op2))
        type.Offset = static_cast<uint32_t>(op1);
      break;
    }
    case DW_AT_name:
      if (Checked(dwarf_formstring(attr, &text, &Err)) == DW_DLV_OK && text != nullptr)
        type.Name = text;
      break;
    case DW_AT_byte_size:
      if (!ReadConstant(attr, &value)) break;
      if (bits != nullptr) {
        bits->byteSize = value;
        break;
      }
      type.Size = static_cast<uint32_t>(value);
      if (type.Size == 8 && type.IsFloat) type.IsDouble = true;
      break;
    case DW_AT_bit_size:
    case DW_AT_data_bit_offset:
      if (bits != nullptr && ReadConstant(attr, &value))
        (number == DW_AT_bit_size ? bits->bitSize : bits->dataBitOffset) = value;
      break;
    case DW_AT_bit_offset:  // negative (in DW_FORM_sdata) where a field begins before its unit
      if (bits != nullptr && ReadConstant(attr, &value)) bits->bitOffset = static_cast<int64_t>(value);
      break;
    case DW_AT_encoding:
      if (!ReadConstant(attr, &value)) break;
      if (value == DW_ATE_float) {
        type.IsFloat = true;
        if (type.Size == 8) type.IsDouble = true;
      } else if (value == DW_ATE_boolean) {
        type.IsBool = true;
        type.IsSigned = false;
      } else if (value == DW_ATE_unsigned || value == DW_ATE_unsigned_char ||
                 value == DW_ATE_unsigned_fixed) {
        type.IsSigned = false;
      }
      break;
    case DW_AT_type: {
      Dwarf_Off offset = 0;
      if (target != nullptr && *target == 0)
        *target = Checked(dwarf_global_formref(attr, &offset, &Err)) == DW_DLV_OK ? offset : kNoTypeEntry;
      break;
    }
    default:
      break;
  }
}
