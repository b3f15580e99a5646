// Reading of the debug tables: the walk over the debugging information
// entries of every unit, the filing of each entry into one of the record
// lists, line tables and the types reached from variables.
//
// A unit of a C compiler, as it reaches the lists:
//
//   DW_TAG_compile_unit "a.c"       -> Units (index 1, files of its line table)
//     DW_TAG_variable "g" (addr)     -> DataLabels, scope 0..0xFFFFFFFF
//     DW_TAG_subprogram "main"       -> CodeLabels and Blocks, opens a scope
//       DW_TAG_formal_parameter "n"  -> DataLabels, scope of main
//       DW_TAG_lexical_block         -> only opens a scope
//         DW_TAG_variable "i"        -> DataLabels, scope of the block
//
// Every libdwarf call gets an error pointer, and each error is released:
// without one libdwarf aborts the process at the first failed call.
#include "qvdbg_dwarf_tree.h"

#include <gelf.h>
#include <libdwarf/dwarf.h>

#include <algorithm>
#include <iterator>
#include <new>

#include "qvdbg_line_output.h"

namespace {

// Children nested deeper than this are left unread.
constexpr unsigned kMaxNesting = 200;

enum EntryKind { ekOther, ekBlock, ekVariable, ekBaseType };

// libdwarf's errors that say an allocation of its own failed: the first
// record of an image (DW_DLE_DBG_ALLOC) as much as any later one.
constexpr Dwarf_Unsigned kAllocationErrors[] = {
    DW_DLE_DBG_ALLOC,        DW_DLE_ALLOC_FAIL,          DW_DLE_SECT_ALLOC,
    DW_DLE_FILE_ENTRY_ALLOC, DW_DLE_LINE_ALLOC,          DW_DLE_FPGM_ALLOC,
    DW_DLE_INCDIR_ALLOC,     DW_DLE_STRING_ALLOC,        DW_DLE_CHUNK_ALLOC,
    DW_DLE_CIE_ALLOC,        DW_DLE_FDE_ALLOC,           DW_DLE_CIE_OFFS_ALLOC,
    DW_DLE_DIE_ALLOC,        DW_DLE_ATTR_ALLOC,          DW_DLE_ABBREV_ALLOC,
    DW_DLE_ADDR_ALLOC,       DW_DLE_REL_ALLOC,           DW_DLE_MACINFO_MALLOC_FAIL,
    DW_DLE_DEBUG_MACRO_MALLOC_SPACE, DW_DLE_DF_ALLOC_FAIL, DW_DLE_RELOC_SECTION_MALLOC_FAIL,
    DW_DLE_GROUP_MAP_ALLOC,
};

bool IsAllocationError(Dwarf_Unsigned error) {
  return std::find(std::begin(kAllocationErrors), std::end(kAllocationErrors), error) !=
         std::end(kAllocationErrors);
}

// Whether a function or block of these addresses holds code: an entry of
// an abstract instance has neither.
bool HoldsCode(uint32_t low, const std::shared_ptr<const TAddressRanges>& ranges) {
  return low != TMeshOfDatalines::kNoAddress || ranges != nullptr;
}

// Why libdwarf refuses a line table: said here for what is met in
// practice (a C unit's `#line 3000000000`), else libdwarf's own words
// without their "ERROR:" and line breaks.
std::string LineTableRefusal(Dwarf_Error error) {
  if (dwarf_errno(error) == DW_DLE_LINE_TABLE_LINENO_ERROR)
    return "a line number past 2147483647, which libdwarf reads as negative";
  const char* message = dwarf_errmsg(error);
  std::string words;
  for (const char* c = message != nullptr ? message : ""; *c != '\0'; ++c) {
    const char ch = *c == '\n' || *c == '\r' || *c == '\t' ? ' ' : *c;
    if (ch == ' ' && (words.empty() || words.back() == ' ')) continue;
    words += ch;
  }
  if (words.compare(0, 7, "ERROR: ") == 0) words.erase(0, 7);
  while (!words.empty() && words.back() == ' ') words.pop_back();
  return words.empty() ? "libdwarf refuses it" : words;
}

// The entries that own a line table: DW_AT_stmt_list on any other entry
// names none.
bool IsUnitTag(Dwarf_Half tag) {
  return tag == DW_TAG_compile_unit || tag == DW_TAG_partial_unit || tag == DW_TAG_type_unit ||
         tag == DW_TAG_skeleton_unit;
}

bool IsSkippedTag(Dwarf_Half tag) {
  return tag == DW_TAG_array_type || tag == DW_TAG_structure_type || tag == DW_TAG_union_type ||
         tag == DW_TAG_ptr_to_member_type;
}

// Whether anything of the image lies at address 0: an allocated section or
// a loadable segment that starts there. An image libelf cannot read
// counts as one that does, so that nothing is taken for removed code.
bool ImagePlacesAddressZero(Elf* image) {
  if (image == nullptr || elf_kind(image) != ELF_K_ELF) return true;
  for (Elf_Scn* scn = elf_nextscn(image, nullptr); scn != nullptr; scn = elf_nextscn(image, scn)) {
    GElf_Shdr header;
    if (gelf_getshdr(scn, &header) != nullptr && (header.sh_flags & SHF_ALLOC) != 0 &&
        header.sh_addr == 0 && header.sh_size != 0)
      return true;
  }
  size_t segments = 0;
  if (elf_getphdrnum(image, &segments) != 0) return false;
  for (size_t i = 0; i < segments; ++i) {
    GElf_Phdr header;
    if (gelf_getphdr(image, static_cast<int>(i), &header) != nullptr && header.p_type == PT_LOAD &&
        header.p_vaddr == 0 && header.p_memsz != 0)
      return true;
  }
  return false;
}

// An entry may take its name and the rest from another entry (an inlined or
// out-of-line copy from its abstract instance, a definition from the
// declaration it completes), which may do the same in turn: this many hops.
constexpr unsigned kOriginHops = 4;

// The attribute by which a definition outside its class or namespace names
// the declaration it completes (0x47 in the DWARF numbering); it is read as
// an abstract origin is.
constexpr Dwarf_Half kAtCompletedDeclaration = 0x47;

}  // namespace

// ---------------------------------------------------------------------------
// Records and lists

TMeshOfDatalines::~TMeshOfDatalines() {
  if (First == this) SelfDelete();
}

void TMeshOfDatalines::MakeHead() {
  First = this;
  Last = this;
}

bool TMeshOfDatalines::GetNextLinePointer(std::unique_ptr<TMeshOfDatalines> record) {
  TMeshOfDatalines* last = Last;
  if (last->Next != nullptr || last->First == nullptr) return false;
  TMeshOfDatalines* r = record.release();
  last->Next = r;
  r->First = last->First;
  r->Previous = last;
  ++Count;
  Last = r;
  return true;
}

void TMeshOfDatalines::SelfDelete() {
  TMeshOfDatalines* r = Next;
  while (r != nullptr) {
    TMeshOfDatalines* next = r->Next;
    r->First = nullptr;  // a record that is no head destroys nothing after it
    delete r;
    r = next;
  }
  Next = nullptr;
  Count = 0;
  Last = this;
}

void TMeshOfDatalines::CopyFieldsFrom(const TMeshOfDatalines& o) {
  IsLabel = o.IsLabel;
  IsUnit = o.IsUnit;
  SourceFiles = o.SourceFiles;
  FileCount = o.FileCount;
  HasLine = o.HasLine;
  HasLocation = o.HasLocation;
  Name = o.Name;
  UnitIndex = o.UnitIndex;
  FileNumber = o.FileNumber;
  DeclLine = o.DeclLine;
  LowAddress = o.LowAddress;
  HighAddress = o.HighAddress;
  LocationRegister = o.LocationRegister;
  LocationValue = o.LocationValue;
  LineNumber = o.LineNumber;
  TypeEntry = o.TypeEntry;
  IsStatement = o.IsStatement;
  IsExternal = o.IsExternal;
  EpilogueBegin = o.EpilogueBegin;
  Ranges = o.Ranges;
  LocationRefusal = o.LocationRefusal;
  ScopeDepth = o.ScopeDepth;
  ScopeCopies = o.ScopeCopies;
  IsExternDeclaration = o.IsExternDeclaration;
}

bool HoldsAddress(const TAddressRanges* ranges, uint32_t low, uint32_t high, uint64_t address) {
  if (ranges == nullptr) return low <= address && address <= high;
  for (const TAddressRange& range : *ranges)
    if (range.Low <= address && address <= range.High) return true;
  return false;
}

bool TMeshOfDatalines::Holds(uint64_t address) const {
  return HoldsAddress(Ranges.get(), LowAddress, HighAddress, address);
}

// The innermost, should one copy hold another.
int DeepestCopyAt(const TScopeCopies& copies, uint64_t address, int none) {
  int depth = none;
  for (const TScopeCopy& copy : copies)
    if (static_cast<int>(copy.Depth) > depth && copy.Holds(address)) depth = static_cast<int>(copy.Depth);
  return depth;
}

int TMeshOfDatalines::ScopeDepthAt(uint64_t address) const {
  if (!ScopeCopies) return Holds(address) ? static_cast<int>(ScopeDepth) : -1;
  return DeepestCopyAt(*ScopeCopies, address, -1);
}

bool TScopeCopy::Holds(uint64_t address) const {
  return HoldsAddress(Ranges.get(), Low, High, address);
}

// ---------------------------------------------------------------------------
// Construction

TDWarfTree::TDWarfTree(Elf* image, int processorCode, void* /*programHeaders*/, bool* loadFlag)
    : ProcessorCode(processorCode), CodeAtZeroRemoved(!ImagePlacesAddressZero(image)) {
  for (TMeshOfDatalines* head : {&Units, &CodeLabels, &DataLabels, &Lines, &Blocks})
    head->MakeHead();
  FillStandartTypes();
  UnreadRangeList.ranges = std::make_shared<const TAddressRanges>();
  DwarfObject = std::make_unique<TDwarfObject>(image);
  int opened = DwarfObject->Open(&Dbg, &Err);
  if (opened != DW_DLV_OK) {
    // A failed open leaves no libdwarf object to finish.
    const bool outOfMemory = opened == DW_DLV_ERROR && OutOfMemory();
    if (opened == DW_DLV_ERROR && Err != nullptr) dwarf_dealloc_error(Dbg, Err);
    Err = nullptr;
    Dbg = nullptr;
    DwarfObject.reset();
    if (outOfMemory) throw std::bad_alloc();
    if (opened == DW_DLV_ERROR) {
      DebuggerOutput() << "Error occurred while opening dwarf part of file\n";
      if (loadFlag != nullptr) *loadFlag = false;
    } else if (opened == DW_DLV_NO_ENTRY) {
      DebuggerOutput() << "There is no dwarf entry in file\n";
    } else {
      DebuggerOutput() << "Unknown error occurred while opening file\n";
    }
    return;
  }
  // Out of memory, libdwarf's memory is given back before the tables go
  // and the caller learns why.
  try {
    ReadUnits();
    ReadVariableTypes();
    AttachScopeCopies();
    MapDataLines();
  } catch (const std::bad_alloc&) {
    ReleaseDwarf();
    throw;
  }
  LineSectionBytes.reset();
}

// A failed call, or a section left unread, for want of memory: what
// libdwarf answered does not hold.
bool TDWarfTree::OutOfMemory() const {
  return (Err != nullptr && IsAllocationError(dwarf_errno(Err))) ||
         (DwarfObject != nullptr && DwarfObject->OutOfMemory());
}

void TDWarfTree::ReleaseDwarf() {
  if (Dbg != nullptr) dwarf_object_finish(Dbg, &Err);
  Err = nullptr;
  Dbg = nullptr;
  DwarfObject.reset();
  RangeListsRead.clear();
  RangeLists.reset();
  ExpressionsRead.clear();
  OriginsRead.clear();
}

TDWarfTree::~TDWarfTree() {
  for (TMeshOfDatalines* head : {&Units, &CodeLabels, &DataLabels, &Lines, &Blocks})
    head->SelfDelete();
}

int TDWarfTree::Checked(int result) {
  const bool outOfMemory = OutOfMemory();
  if (result == DW_DLV_ERROR && Err != nullptr) dwarf_dealloc_error(Dbg, Err);
  Err = nullptr;
  if (outOfMemory) throw std::bad_alloc();
  return result;
}

// The size of .debug_info as libdwarf holds it: a compressed section has
// its inflated size only once libdwarf has read it for the first unit.
Dwarf_Unsigned TDWarfTree::InfoSize() {
  Dwarf_Unsigned infoSize = 0, abbrev = 0, line = 0, loc = 0, aranges = 0, macinfo = 0,
                 pubnames = 0, str = 0, frame = 0, ranges = 0, pubtypes = 0, types = 0;
  dwarf_get_section_max_offsets_b(Dbg, &infoSize, &abbrev, &line, &loc, &aranges, &macinfo,
                                  &pubnames, &str, &frame, &ranges, &pubtypes, &types);
  return infoSize;
}

void TDWarfTree::ReadUnits() {
  // libdwarf loads the range-list tables with the first unit, and a
  // malformed one would corrupt its memory.
  const DebugSection* rnglists = DwarfObject->Find(".debug_rnglists");
  if (rnglists != nullptr) {
    if (rnglists->Readable()) RangeLists = std::make_unique<RangeListTables>(rnglists->Span());
    if (DwarfObject->OutOfMemory()) throw std::bad_alloc();
    if (!RangeLists || !RangeLists->Sound()) {
      DebuggerOutput() << "Error occurred while reading compilation unit\n";
      return;
    }
  }
  Dwarf_Unsigned next = 0;
  do {
    const Dwarf_Unsigned start = next;
    Dwarf_Unsigned headerLength = 0;
    Dwarf_Half version = 0, addressSize = 0;
    Dwarf_Off abbrevOffset = 0;
    if (Checked(dwarf_next_cu_header(Dbg, &headerLength, &version, &abbrevOffset, &addressSize,
                                     &next, &Err)) != DW_DLV_OK) {
      DebuggerOutput() << "Error occurred while reading compilation unit\n";
      break;
    }
    StartUnitFiles();
    UnitVersion = version;
    UnitSpans.push_back({start, next, version});
    Dwarf_Die unit = SiblingOf(nullptr);
    if (unit == nullptr) continue;
    ReadingSkeleton = IsSplitSkeleton(unit);
    if (ReadingSkeleton) ++SplitUnits;
    StartUnitRanges(unit, addressSize);
    NextDebuggingInformationEntry(unit, Scope(), 0);
  } while (InfoSize() > next);
  if (SplitUnits != 0)
    DebuggerOutput() << "Split debug information (.dwo files) is not read; units left out: "
                     << SplitUnits << "\n";
}

// The skeleton of a unit whose entries are in a .dwo file: DWARF 5's
// skeleton unit, or GNU's DWARF 4 form, a unit naming its .dwo file.
bool TDWarfTree::IsSplitSkeleton(Dwarf_Die unit) {
  Dwarf_Half tag = 0;
  if (Checked(dwarf_tag(unit, &tag, &Err)) == DW_DLV_OK && tag == DW_TAG_skeleton_unit) return true;
  for (Dwarf_Half name : {Dwarf_Half(DW_AT_dwo_name), Dwarf_Half(DW_AT_GNU_dwo_name)}) {
    Dwarf_Bool has = 0;
    if (Checked(dwarf_hasattr(unit, name, &has, &Err)) == DW_DLV_OK && has) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// The walk

Dwarf_Die TDWarfTree::SiblingOf(Dwarf_Die die) {
  Dwarf_Die sibling = nullptr;
  return Checked(dwarf_siblingof(Dbg, die, &sibling, &Err)) == DW_DLV_OK ? sibling : nullptr;
}

Dwarf_Die TDWarfTree::ChildOf(Dwarf_Die die) {
  Dwarf_Die child = nullptr;
  return Checked(dwarf_child(die, &child, &Err)) == DW_DLV_OK ? child : nullptr;
}

// The following sibling of `die`, which must lie after it: a sibling
// attribute pointing backwards would make the chain a cycle.
Dwarf_Die TDWarfTree::FollowingSibling(Dwarf_Die die) {
  Dwarf_Die sibling = SiblingOf(die);
  if (sibling == nullptr) return nullptr;
  Dwarf_Off here = 0, there = 0;
  if (Checked(dwarf_dieoffset(die, &here, &Err)) == DW_DLV_OK &&
      Checked(dwarf_dieoffset(sibling, &there, &Err)) == DW_DLV_OK && there > here)
    return sibling;
  ReleaseDie(sibling);
  return nullptr;
}

void TDWarfTree::ReleaseDie(Dwarf_Die die) {
  if (die != nullptr) dwarf_dealloc(Dbg, die, DW_DLA_DIE);
}

// Types are read from the variables that name them; a structure or union
// of a unit's level is noted by its name for the declarations of its name.
bool TDWarfTree::IsSkipped(Dwarf_Die die) {
  Dwarf_Half tag = 0;
  if (Checked(dwarf_tag(die, &tag, &Err)) != DW_DLV_OK || !IsSkippedTag(tag)) return false;
  if (Enclosing.Depth == 0) NoteStructureDefinition(die, tag);
  return true;
}

TDWarfTree::Scope TDWarfTree::ReadEntry(Dwarf_Die die, const Scope& scope) {
  Processattrlist(die);
  if (!ScopeSet) return scope;
  ScopeSet = false;
  return Enclosing;
}

// Visits `die` and its following siblings, all read with `scope`. Siblings
// are taken in a loop; only children nest.
void TDWarfTree::NextDebuggingInformationEntry(Dwarf_Die die, const Scope& scope, unsigned depth) {
  while (die != nullptr) {
    Enclosing = scope;
    if (!IsSkipped(die)) {
      Scope childScope = ReadEntry(die, scope);
      CurrentCodeLabel = CodeLabels.Last == &CodeLabels ? nullptr : CodeLabels.Last;
      NextChildDebuggingInformationEntry(die, childScope, depth + 1);
    }
    SrcLinesInCompilationUnit(die);
    // A unit's entry has no siblings; asking libdwarf for one makes it walk
    // the whole unit, where a malformed sibling attribute can trap it.
    Dwarf_Die next = depth == 0 ? nullptr : FollowingSibling(die);
    ReleaseDie(die);
    die = next;
  }
}

// Reads the children of `die` with `scope`: the first child, its children,
// then the first child's following siblings.
void TDWarfTree::NextChildDebuggingInformationEntry(Dwarf_Die die, const Scope& scope,
                                                    unsigned depth) {
  if (depth > kMaxNesting) return;
  Dwarf_Die child = ChildOf(die);
  if (child == nullptr) return;
  Enclosing = scope;
  if (!IsSkipped(child)) {
    Scope childScope = ReadEntry(child, scope);
    NextChildDebuggingInformationEntry(child, childScope, depth + 1);
  }
  SrcLinesInCompilationUnit(child);
  Dwarf_Die sibling = FollowingSibling(child);
  ReleaseDie(child);
  NextDebuggingInformationEntry(sibling, scope, depth);
}

// ---------------------------------------------------------------------------
// One entry

void TDWarfTree::Processattrlist(Dwarf_Die die) {
  auto r = std::make_unique<TMeshOfDatalines>();
  Dwarf_Half tag = 0;
  int kind = ekOther;
  bool tagRead = Checked(dwarf_tag(die, &tag, &Err)) == DW_DLV_OK;
  if (tagRead) {
    if (tag == DW_TAG_lexical_block || tag == DW_TAG_subprogram ||
        tag == DW_TAG_inlined_subroutine)
      kind = ekBlock;
    else if (tag == DW_TAG_variable || tag == DW_TAG_formal_parameter)
      kind = ekVariable;
    else if (tag == DW_TAG_base_type)
      kind = ekBaseType;
  }
  EntryFacts facts;
  facts.readsRanges = kind == ekBlock || (tagRead && tag == DW_TAG_compile_unit);
  const bool variableTag = tagRead && tag == DW_TAG_variable;
  if (!ApplyEntryAttributes(die, *r, kind, variableTag, &facts)) return;
  // A compile unit is a unit by its tag, with or without the optional
  // producer; a skeleton of split DWARF stands for a unit that is not read.
  if (tagRead && tag == DW_TAG_compile_unit && !ReadingSkeleton) {
    r->IsUnit = true;
    r->FileNumber = 1;
    r->UnitIndex = UnitCounter;
  }
  // A concrete instance of an inlined function, or the definition of
  // something declared before, carries its name (and declaration place,
  // linkage and type) only on the entry it refers to.
  const bool named = kind == ekVariable || (kind == ekBlock && tag == DW_TAG_subprogram);
  if (named && facts.hasOrigin) InheritFromOrigin(*r, kind, variableTag, &facts);
  // A constant-class high_pc is the size of the range after low_pc,
  // whichever of the two attributes came first.
  if (facts.highIsOffset && r->LowAddress != TMeshOfDatalines::kNoAddress)
    r->HighAddress = static_cast<uint32_t>(r->LowAddress + facts.highOffset - 1);
  // A unit's low_pc alone is the base of its addresses; with a high_pc it
  // is a range, which removed code starts at 0.
  if (r->IsUnit && !r->Ranges && r->HighAddress != TMeshOfDatalines::kNoAddress &&
      IsRemovedCode(*r, facts))
    r->LowAddress = r->HighAddress = TMeshOfDatalines::kNoAddress;
  if (facts.locationRefused) {
    DebuggerOutput() << "Can`t read the address of " << (r->Name.empty() ? "a variable" : r->Name)
              << ": its .debug_addr entry is missing\n";
    return;
  }
  if (facts.rangeList != nullptr && !facts.rangeList->readable)
    DebuggerOutput() << "Can`t read the address ranges of "
                     << (r->Name.empty() ? std::string("a block") : r->Name) << "\n";
  if (kind == ekBlock) {
    const bool removed = IsRemovedCode(*r, facts);
    SettleAddresses(*r, facts);
    FileBlock(std::move(r), die, tag, facts, removed);
  } else {
    FileEntry(std::move(r), die, kind == ekVariable, facts);
  }
}

bool TDWarfTree::ApplyEntryAttributes(Dwarf_Die die, TMeshOfDatalines& r, int kind,
                                      bool variableTag, EntryFacts* facts) {
  Dwarf_Attribute* attrs = nullptr;
  Dwarf_Signed count = 0;
  const int listed = Checked(dwarf_attrlist(die, &attrs, &count, &Err));
  if (listed == DW_DLV_NO_ENTRY) return true;  // an entry of no attributes is one all the same
  if (listed != DW_DLV_OK) return false;
  for (Dwarf_Signed i = 0; i < count; ++i) {
    ApplyEntryAttribute(attrs[i], die, r, kind, variableTag, facts);
    dwarf_dealloc(Dbg, attrs[i], DW_DLA_ATTR);
  }
  dwarf_dealloc(Dbg, attrs, DW_DLA_LIST);
  return true;
}

// Fills what the entry itself leaves open from the entry it refers to, and
// from that one's own origin in turn.
void TDWarfTree::InheritFromOrigin(TMeshOfDatalines& r, int kind, bool variableTag,
                                   EntryFacts* facts) {
  const auto key = std::make_tuple(facts->origin, kind, variableTag, UnitFilesRead);
  auto found = OriginsRead.find(key);
  if (found == OriginsRead.end())
    found = OriginsRead.emplace(key, ReadOrigins(facts->origin, kind, variableTag)).first;
  const InheritedFacts& o = found->second;
  if (!o.read) return;
  if (r.Name.empty()) r.Name = o.name;
  if (!facts->hasDeclFile && o.hasDeclFile) {
    facts->hasDeclFile = true;
    r.UnitIndex = o.unitIndex;
    r.FileNumber = o.fileNumber;
    r.IsLabel = r.IsLabel || o.isLabel;
  }
  if (r.DeclLine == 0) r.DeclLine = o.declLine;
  r.IsExternal = r.IsExternal || o.isExternal;
  if (!facts->hasType && o.hasType) {
    facts->hasType = true;
    r.TypeEntry = o.typeEntry;
  }
  facts->originHasLocation = o.hasLocation;
}

// What the chain of origins from `first` gives: of each field, the first
// origin's that has it.
TDWarfTree::InheritedFacts TDWarfTree::ReadOrigins(Dwarf_Off first, int kind, bool variableTag) {
  InheritedFacts in;
  Dwarf_Off next = first;
  for (unsigned hop = 0; hop < kOriginHops; ++hop) {
    Dwarf_Die origin = nullptr;
    if (Checked(dwarf_offdie_b(Dbg, next, 1, &origin, &Err)) != DW_DLV_OK) return in;
    TMeshOfDatalines o;
    EntryFacts of;
    const bool read = ApplyEntryAttributes(origin, o, kind, variableTag, &of);
    ReleaseDie(origin);
    if (!read) return in;
    in.read = true;
    if (in.name.empty()) in.name = o.Name;
    if (!in.hasDeclFile && of.hasDeclFile) {
      in.hasDeclFile = true;
      in.unitIndex = o.UnitIndex;
      in.fileNumber = o.FileNumber;
      in.isLabel = o.IsLabel;
    }
    if (in.declLine == 0) in.declLine = o.DeclLine;
    in.isExternal = in.isExternal || o.IsExternal;
    if (!in.hasType && of.hasType) {
      in.hasType = true;
      in.typeEntry = o.TypeEntry;
    }
    in.hasLocation = in.hasLocation || o.HasLocation;
    if (!of.hasOrigin || of.origin == next) return in;
    next = of.origin;
  }
  return in;
}

void TDWarfTree::ApplyEntryAttribute(Dwarf_Attribute attr, Dwarf_Die die, TMeshOfDatalines& r,
                                     int kind, bool variableTag, EntryFacts* facts) {
  Dwarf_Half number = 0;
  if (Checked(dwarf_whatattr(attr, &number, &Err)) != DW_DLV_OK) return;
  Dwarf_Unsigned value = 0;
  Dwarf_Addr address = 0;
  switch (number) {
    case DW_AT_location:
      ApplyLocation(attr, die, r, facts);
      break;
    case DW_AT_name:
      if (kind != ekBaseType) ReadName(attr, r, facts);
      break;
    case DW_AT_byte_size:
      r.Name.clear();
      break;
    case DW_AT_low_pc:
      if (Checked(dwarf_formaddr(attr, &address, &Err)) == DW_DLV_OK) {
        r.LowAddress = static_cast<uint32_t>(address);
        facts->hasLowPc = true;
      }
      break;
    case DW_AT_entry_pc:
      if (Checked(dwarf_formaddr(attr, &address, &Err)) == DW_DLV_OK) {
        facts->hasEntryPc = true;
        facts->entryPc = address;
      } else if (ReadConstant(attr, &value)) {
        facts->hasEntryPc = facts->entryIsOffset = true;
        facts->entryPc = value;
      }
      break;
    case DW_AT_ranges:
      if (!facts->readsRanges) break;
      facts->rangeList = ReadRanges(attr, die);
      r.Ranges = facts->rangeList->ranges;
      break;
    case DW_AT_frame_base:
      facts->frame = ReadFrameBase(attr);
      break;
    case DW_AT_high_pc:
      if (Checked(dwarf_formaddr(attr, &address, &Err)) == DW_DLV_OK) {
        r.HighAddress = static_cast<uint32_t>(address) - 1u;
        facts->highIsOffset = false;
      } else if (ReadConstant(attr, &value)) {
        facts->highIsOffset = true;
        facts->highOffset = value;
      }
      break;
    case DW_AT_producer:
      r.IsUnit = true;
      r.FileNumber = 1;
      r.UnitIndex = UnitCounter;
      break;
    case DW_AT_decl_file:
      r.UnitIndex = UnitCounter;
      if (!variableTag) r.IsLabel = true;
      facts->hasDeclFile = true;
      if (ReadConstant(attr, &value)) r.FileNumber = FileNumberOf(value);
      break;
    case DW_AT_decl_line:
      if (ReadConstant(attr, &value)) r.DeclLine = static_cast<uint32_t>(value);
      break;
    case DW_AT_external:
      r.IsExternal = true;
      break;
    case DW_AT_const_value:
      facts->constantValue = true;
      break;
    case DW_AT_declaration: {
      Dwarf_Bool flag = 0;
      facts->declaration = Checked(dwarf_formflag(attr, &flag, &Err)) == DW_DLV_OK && flag != 0;
      break;
    }
    case DW_AT_abstract_origin:
    case kAtCompletedDeclaration: {
      Dwarf_Off offset = 0;
      if (Checked(dwarf_global_formref(attr, &offset, &Err)) != DW_DLV_OK) break;
      facts->origin = offset;
      facts->hasOrigin = true;
      if (number == DW_AT_abstract_origin) facts->abstractOrigin = offset;
      break;
    }
    case DW_AT_type: {
      facts->hasType = true;
      Dwarf_Off offset = 0;
      if (kind == ekVariable)
        r.TypeEntry = Checked(dwarf_global_formref(attr, &offset, &Err)) == DW_DLV_OK ? offset : kNoTypeEntry;
      break;
    }
    default:
      break;
  }
}

// An entry's name. One that cannot be read leaves the name empty and says
// why, for a unit to tell.
void TDWarfTree::ReadName(Dwarf_Attribute attr, TMeshOfDatalines& r, EntryFacts* facts) {
  char* text = nullptr;
  const int result = dwarf_formstring(attr, &text, &Err);
  if (result == DW_DLV_OK) {
    if (text != nullptr) r.Name = text;
    return;
  }
  const Dwarf_Unsigned code = result == DW_DLV_ERROR && Err != nullptr ? dwarf_errno(Err) : 0;
  Checked(result);
  Dwarf_Half form = 0;
  Checked(dwarf_whatform(attr, &form, &Err));
  const std::string section = form == DW_FORM_line_strp ? ".debug_line_str"
                              : form == DW_FORM_string  ? ".debug_info"
                                                        : ".debug_str";
  if (code == DW_DLE_STRING_NOT_TERMINATED || code == DW_DLE_FORM_STRING_BAD_STRING)
    facts->nameUnread = "it has no end in " + section;
  else if (result == DW_DLV_NO_ENTRY || code == DW_DLE_STRING_OFFSET_BAD ||
           code == DW_DLE_STRP_OFFSET_BAD || code == DW_DLE_LINE_STRP_OFFSET_BAD)
    facts->nameUnread = "it lies past " + section;
  else
    facts->nameUnread = "it is not a string of " + section;
}

// The form tells a location list from a single expression: DWARF 2 and 3
// give a list's offset as data4 or data8, DWARF 4 as sec_offset, DWARF 5
// also as an index (loclistx).
bool TDWarfTree::IsLocationList(Dwarf_Attribute attr) {
  Dwarf_Half form = 0;
  if (Checked(dwarf_whatform(attr, &form, &Err)) != DW_DLV_OK) return false;
  if (UnitVersion >= 5) return form == DW_FORM_sec_offset || form == DW_FORM_loclistx;
  return form == DW_FORM_sec_offset || form == DW_FORM_data4 || form == DW_FORM_data8;
}

// DWARF 2 to 4 locations through dwarf_loclist_n (of a list, the first
// description). DWARF 5 added forms that only dwarf_get_loclist_c reads; it
// is given single expressions only, since its reader of .debug_loclists
// (libdwarf 20210528) trusts the lengths it finds there and reads past the
// section on a malformed list.
//
// An expression of kSharedExpressionBytes or more is decoded once and
// shared by every attribute that holds its bytes; a shorter one costs no
// more to decode again than to look up.
bool TDWarfTree::LocationOperations(Dwarf_Attribute attr, Operations* operations) {
  ExpressionKeyType key;
  if (!ExpressionKey(attr, &key) || std::get<1>(key) < kSharedExpressionBytes) {
    auto decoded = std::make_shared<std::vector<LocationOperation>>();
    const bool read = DecodeOperations(attr, decoded.get());
    *operations = std::move(decoded);
    return read;
  }
  auto found = ExpressionsRead.find(key);
  if (found == ExpressionsRead.end()) {
    auto decoded = std::make_shared<std::vector<LocationOperation>>();
    DecodedExpression expression;
    expression.read = DecodeOperations(attr, decoded.get());
    expression.operations = std::move(decoded);
    found = ExpressionsRead.emplace(key, std::move(expression)).first;
  }
  *operations = found->second.operations;
  return found->second.read;
}

// Where an expression's bytes lie, for the attribute forms that hold one
// (a list's offset is none: lists are not decoded here).
bool TDWarfTree::ExpressionKey(Dwarf_Attribute attr, ExpressionKeyType* key) {
  Dwarf_Half form = 0;
  if (Checked(dwarf_whatform(attr, &form, &Err)) != DW_DLV_OK) return false;
  if (form == DW_FORM_exprloc) {
    Dwarf_Unsigned length = 0;
    Dwarf_Ptr bytes = nullptr;
    if (Checked(dwarf_formexprloc(attr, &length, &bytes, &Err)) != DW_DLV_OK) return false;
    *key = ExpressionKeyType(bytes, length, UnitVersion);
    return true;
  }
  if (form != DW_FORM_block1 && form != DW_FORM_block2 && form != DW_FORM_block4 && form != DW_FORM_block)
    return false;
  Dwarf_Block* block = nullptr;
  if (Checked(dwarf_formblock(attr, &block, &Err)) != DW_DLV_OK || block == nullptr) return false;
  *key = ExpressionKeyType(block->bl_data, block->bl_len, UnitVersion);
  dwarf_dealloc(Dbg, block, DW_DLA_BLOCK);
  return true;
}

bool TDWarfTree::DecodeOperations(Dwarf_Attribute attr, std::vector<LocationOperation>* operations) {
  if (UnitVersion < 5) return OperationsOfList(attr, operations);
  Dwarf_Half form = 0;
  if (Checked(dwarf_whatform(attr, &form, &Err)) != DW_DLV_OK) return false;
  const bool expression = form == DW_FORM_exprloc || form == DW_FORM_block1 ||
                          form == DW_FORM_block2 || form == DW_FORM_block4 ||
                          form == DW_FORM_block;
  return expression && OperationsOfExpression(attr, operations);
}

bool TDWarfTree::OperationsOfList(Dwarf_Attribute attr,
                                  std::vector<LocationOperation>* operations) {
  Dwarf_Locdesc** list = nullptr;
  Dwarf_Signed count = 0;
  if (Checked(dwarf_loclist_n(attr, &list, &count, &Err)) != DW_DLV_OK) return false;
  const bool found = list != nullptr && count > 0 && list[0] != nullptr;
  if (found && list[0]->ld_s != nullptr) {
    for (Dwarf_Half i = 0; i < list[0]->ld_cents; ++i) {
      const Dwarf_Loc& op = list[0]->ld_s[i];
      operations->push_back({op.lr_atom, op.lr_number, op.lr_number2});
    }
  }
  for (Dwarf_Signed i = 0; list != nullptr && i < count; ++i) {
    if (list[i] == nullptr) continue;
    if (list[i]->ld_s != nullptr) dwarf_dealloc(Dbg, list[i]->ld_s, DW_DLA_LOC_BLOCK);
    dwarf_dealloc(Dbg, list[i], DW_DLA_LOCDESC);
  }
  if (list != nullptr) dwarf_dealloc(Dbg, list, DW_DLA_LIST);
  return found;
}

bool TDWarfTree::OperationsOfExpression(Dwarf_Attribute attr,
                                        std::vector<LocationOperation>* operations) {
  Dwarf_Loc_Head_c head = nullptr;
  Dwarf_Unsigned count = 0;
  if (Checked(dwarf_get_loclist_c(attr, &head, &count, &Err)) != DW_DLV_OK) return false;
  Dwarf_Small kind = 0, source = 0;
  Dwarf_Unsigned rawLow = 0, rawHigh = 0, total = 0, expressionOffset = 0, descOffset = 0;
  Dwarf_Bool addressUnavailable = 0;
  Dwarf_Addr low = 0, high = 0;
  Dwarf_Locdesc_c description = nullptr;
  bool found = count > 0 &&
               Checked(dwarf_get_locdesc_entry_d(head, 0, &kind, &rawLow, &rawHigh,
                                                 &addressUnavailable, &low, &high, &total,
                                                 &description, &source, &expressionOffset,
                                                 &descOffset, &Err)) == DW_DLV_OK;
  for (Dwarf_Unsigned i = 0; found && i < total; ++i) {
    Dwarf_Small atom = 0;
    Dwarf_Unsigned operand1 = 0, operand2 = 0, operand3 = 0, raw1 = 0, raw2 = 0, raw3 = 0,
                   branch = 0;
    found = Checked(dwarf_get_location_op_value_d(description, i, &atom, &operand1, &operand2,
                                                  &operand3, &raw1, &raw2, &raw3, &branch,
                                                  &Err)) == DW_DLV_OK;
    if (found) operations->push_back({atom, operand1, operand2});
  }
  dwarf_loc_head_c_dealloc(head);
  return found;
}

// The two operands of the first operation of the first description; false
// when the location cannot be read or holds no operation.
bool TDWarfTree::ReadLocation(Dwarf_Attribute attr, uint64_t* op1, uint64_t* op2) {
  Operations operations;
  if (!LocationOperations(attr, &operations) || operations->empty()) return false;
  *op1 = operations->front().op1;
  *op2 = operations->front().op2;
  return true;
}

// DWARF 2 and 3 give a list's offset as data4 or data8, DWARF 4 as
// sec_offset (data4 and data8 are constants there), DWARF 5 also as an
// index.
bool TDWarfTree::IsMemberLocationList(Dwarf_Attribute attr) {
  Dwarf_Half form = 0;
  if (Checked(dwarf_whatform(attr, &form, &Err)) != DW_DLV_OK) return false;
  if (form == DW_FORM_sec_offset || form == DW_FORM_loclistx) return true;
  return UnitVersion < 4 && (form == DW_FORM_data4 || form == DW_FORM_data8);
}

// libdwarf reads DW_FORM_implicit_const through dwarf_formsdata only.
bool TDWarfTree::ReadConstant(Dwarf_Attribute attr, Dwarf_Unsigned* value) {
  if (Checked(dwarf_formudata(attr, value, &Err)) == DW_DLV_OK) return true;
  Dwarf_Signed constant = 0;
  if (Checked(dwarf_formsdata(attr, &constant, &Err)) != DW_DLV_OK) return false;
  *value = static_cast<Dwarf_Unsigned>(constant);
  return true;
}

// ---------------------------------------------------------------------------
// Filing

// A declaration names a function defined elsewhere: it is no label, so that
// the definition answers for the name. A function, a lexical block and an
// inlined copy of a function each open a scope one deeper than the one
// they are in; a lexical block that holds no code opens none, and its
// variables are its function's (as GDB reads it). Removed code opens a
// scope that holds no code, and names nothing.
void TDWarfTree::FileBlock(std::unique_ptr<TMeshOfDatalines> r, Dwarf_Die die, Dwarf_Half tag,
                           const EntryFacts& facts, bool removed) {
  const bool isSubprogram = tag == DW_TAG_subprogram;
  if (removed) {
    r->LowAddress = r->HighAddress = TMeshOfDatalines::kNoAddress;
    r->Ranges.reset();
  } else if (tag == DW_TAG_lexical_block && !HoldsCode(r->LowAddress, r->Ranges)) {
    return;
  }
  r->UnitIndex = UnitCounter;
  if (!r->Name.empty() && !facts.declaration && !removed) {
    auto label = std::make_unique<TMeshOfDatalines>();
    label->CopyFieldsFrom(*r);
    label->IsLabel = true;
    CodeLabels.GetNextLinePointer(std::move(label));
  }
  ScopeSet = true;
  Enclosing.Low = r->LowAddress;
  Enclosing.High = r->HighAddress;
  Enclosing.Ranges = r->Ranges;
  Enclosing.Removed = removed;
  ++Enclosing.Depth;
  Dwarf_Off offset = 0;
  Enclosing.Entry = Checked(dwarf_dieoffset(die, &offset, &Err)) == DW_DLV_OK ? offset : 0;
  NoteScopeCopy(Enclosing, facts.abstractOrigin);
  if (tag == DW_TAG_inlined_subroutine && ScopeHoldsCode())
    InlinedCopies.push_back(CopyOf(Enclosing));
  // A lexical block's variables, and an inlined copy's, are at offsets
  // from the frame base of the function whose code holds them: only a
  // function gives a new one.
  if (isSubprogram) {
    Enclosing.Frame = facts.frame;
    if (!removed) Blocks.GetNextLinePointer(std::move(r));
  }
}

// A function, block or unit range of removed code starts at 0, or is a
// range list that held only removed code; so is everything inside a
// removed function.
bool TDWarfTree::IsRemovedCode(const TMeshOfDatalines& r, const EntryFacts& facts) const {
  if (!CodeAtZeroRemoved) return false;
  if (Enclosing.Removed) return true;
  if (facts.rangeList != nullptr) return facts.rangeList->readable && facts.rangeList->ranges->empty();
  return facts.hasLowPc && r.LowAddress == 0;
}

TScopeCopy TDWarfTree::CopyOf(const Scope& scope) {
  TScopeCopy copy;
  copy.Ranges = scope.Ranges;
  copy.Low = scope.Low;
  copy.High = scope.High;
  copy.Depth = scope.Depth;
  return copy;
}

void TDWarfTree::NoteScopeCopy(const Scope& scope, Dwarf_Off origin) {
  if (origin == 0 || !HoldsCode(scope.Low, scope.Ranges)) return;
  CopiesByOrigin.emplace_back(origin, CopyOf(scope));
}

// Abstract instances may follow their copies (gcc writes an inlined
// function's after the functions it is inlined into), hence after the walk.
void TDWarfTree::AttachScopeCopies() {
  std::map<Dwarf_Off, std::shared_ptr<TScopeCopies>> copies;
  for (const auto& [origin, copy] : CopiesByOrigin) {
    std::shared_ptr<TScopeCopies>& list = copies[origin];
    if (!list) list = std::make_shared<TScopeCopies>();
    list->push_back(copy);
  }
  for (const auto& [label, entry] : LabelsOfAbstractScopes) {
    auto found = copies.find(entry);
    if (found != copies.end()) label->ScopeCopies = found->second;
  }
  CopiesByOrigin.clear();
  LabelsOfAbstractScopes.clear();
}

// A named entry with an address is tested as a label: one of a unit (decl
// file seen) becomes a code label, or a data label when it has a location.
// A named entry tied to nothing (an enumerator) takes the address and unit of
// the current code label. Everything else is a unit, a data label when it
// has a location, or dropped; a local variable without one, and an
// `extern` declaration in a function or block, are data labels all the
// same, for the names they hide.
void TDWarfTree::FileEntry(std::unique_ptr<TMeshOfDatalines> r, Dwarf_Die die, bool variable,
                           const EntryFacts& facts) {
  if (variable && facts.abstractOrigin != 0 && !r->HasLocation && !r->Name.empty() && !facts.declaration) {
    // A copy of a variable of an inlined function (or of its out-of-line
    // copy) without a place of its own is a variable all the same, never
    // a code label. Its origin's place (a static local's) is the origin's
    // record's, in sight in the copies; with none, it is refused.
    if (facts.originHasLocation) return;
    r->LocationRefusal = facts.constantValue
                             ? "it has no address: its value is a constant"
                             : "it is optimised out (neither it nor its origin has a location)";
    FileDataLabel(std::move(r));
    return;
  }
  const TMeshOfDatalines* cur = CurrentCodeLabel;
  bool labelTest = false;
  if (cur != nullptr) {
    if (r->Name.empty()) {
      labelTest = false;
    } else if (r->LowAddress == TMeshOfDatalines::kNoAddress) {
      if (!r->IsLabel && r->UnitIndex == 0 && !r->HasLocation) {
        r->IsLabel = true;
        r->LowAddress = cur->LowAddress;
        r->UnitIndex = cur->UnitIndex;
        labelTest = r->LowAddress != TMeshOfDatalines::kNoAddress;
      }
    } else {
      labelTest = true;
    }
  } else {
    labelTest = !r->Name.empty() && r->LowAddress != TMeshOfDatalines::kNoAddress;
  }
  if (labelTest && r->IsLabel && r->UnitIndex != 0) {
    if (!r->HasLocation) {
      if (!Enclosing.Removed) CodeLabels.GetNextLinePointer(std::move(r));
      return;
    }
    if (r->IsUnit) {
      FileUnit(std::move(r), die, facts);
    } else {
      FileDataLabel(std::move(r));
    }
    return;
  }
  if (r->IsUnit) {
    FileUnit(std::move(r), die, facts);
  } else if (r->HasLocation) {
    FileDataLabel(std::move(r));
  } else if (variable && !r->Name.empty() && facts.declaration && Enclosing.Depth != 0) {
    // `extern int x;` in a block (gcc writes it; clang leaves it out).
    r->IsExternDeclaration = true;
    FileDataLabel(std::move(r));
  } else if (variable && !r->Name.empty() && !facts.declaration && Enclosing.Depth != 0) {
    // A local without a location still declares its name in its scope,
    // hiding one of the same name outside: it is refused where named. One
    // of an inlined function's abstract instance is so in the copies that
    // give it no place of their own.
    r->LocationRefusal = facts.constantValue ? "it has no address: its value is a constant"
                                             : "it is optimised out (it has no location)";
    FileDataLabel(std::move(r));
  }
}

// Whether the entry being read lies in a function or block that holds code.
bool TDWarfTree::ScopeHoldsCode() const {
  return Enclosing.Depth != 0 && HoldsCode(Enclosing.Low, Enclosing.Ranges);
}

void TDWarfTree::FileDataLabel(std::unique_ptr<TMeshOfDatalines> r) {
  r->LowAddress = Enclosing.Low;
  r->HighAddress = Enclosing.High;
  r->Ranges = Enclosing.Ranges;
  r->ScopeDepth = Enclosing.Depth;
  // Declared where no code is: in sight only in copies, none found yet.
  const bool abstract = Enclosing.Depth != 0 && !ScopeHoldsCode();
  if (abstract) r->ScopeCopies = NoScopeCopies;
  TMeshOfDatalines* label = r.get();
  if (DataLabels.GetNextLinePointer(std::move(r)) && abstract && Enclosing.Entry != 0)
    LabelsOfAbstractScopes.emplace_back(label, Enclosing.Entry);
}

// The unit's files in line-table order, each name once; the entries and
// line rows of the unit that follow number their files by position in
// this list. A unit without a line table (none named, or the image has no
// .debug_line) is filed without files: its names are still read. So is
// one whose name cannot be read (libdwarf reads a unit's line table only
// along with its name), said once.
void TDWarfTree::FileUnit(std::unique_ptr<TMeshOfDatalines> r, Dwarf_Die die,
                          const EntryFacts& facts) {
  char** files = nullptr;
  Dwarf_Signed count = 0;
  const bool unitEntry = die != nullptr && IsUnitEntry(die);
  if (unitEntry) LinesUnit = nullptr;
  bool lineTable = unitEntry && HasLineTable(die);
  if (die == nullptr || (lineTable && !LineTableReadable(die, nullptr))) {
    DebuggerOutput() << "Can`t read included files information\n";
    return;
  }
  const bool filesRead =
      lineTable && Checked(dwarf_srcfiles(die, &files, &count, &Err)) == DW_DLV_OK;
  if (lineTable && !filesRead && facts.nameUnread.empty()) {
    DebuggerOutput() << "Can`t read included files information\n";
    return;
  }
  if (!facts.nameUnread.empty())
    DebuggerOutput() << "Can`t read the name of unit " << UnitCounter + 1 << ": "
                     << facts.nameUnread
                     << (lineTable && !filesRead ? "; its files and lines are not read" : "")
                     << "\n";
  lineTable = filesRead;
  StartUnitFiles();
  for (Dwarf_Signed i = 0; i < count; ++i) {
    FileNames.push_back(files[i] != nullptr ? files[i] : "");
    if (files[i] != nullptr) dwarf_dealloc(Dbg, files[i], DW_DLA_STRING);
  }
  if (files != nullptr) dwarf_dealloc(Dbg, files, DW_DLA_LIST);
  // Each name found through a hash index: a table may list 100,000 files.
  std::unordered_map<std::string, uint32_t> positions;
  for (const std::string& name : FileNames) {
    const auto placed = positions.emplace(name, static_cast<uint32_t>(r->SourceFiles.size() + 1));
    if (placed.second) r->SourceFiles.push_back(name);
    FilePositions.push_back(placed.first->second);
  }
  // The header tells the numbering, even of a table whose rows libdwarf
  // refuses.
  Dwarf_Off lineOffset = 0;
  if (lineTable && LineTableOffset(die, &lineOffset))
    FileBase = LineTableVersion(LineBytes().Line, lineOffset) >= 5 ? 0 : 1;
  r->FileCount = static_cast<uint32_t>(r->SourceFiles.size());
  ++UnitCounter;
  r->UnitIndex = UnitCounter;
  if (r->Name.empty() && !r->SourceFiles.empty()) r->Name = r->SourceFiles.front();
  TMeshOfDatalines* unit = r.get();
  if (Units.GetNextLinePointer(std::move(r)) && lineTable) LinesUnit = unit;
}

bool TDWarfTree::IsUnitEntry(Dwarf_Die die) {
  Dwarf_Half tag = 0;
  return Checked(dwarf_tag(die, &tag, &Err)) == DW_DLV_OK && IsUnitTag(tag);
}

bool TDWarfTree::HasLineTable(Dwarf_Die unit) {
  Dwarf_Bool has = 0;
  return Checked(dwarf_hasattr(unit, DW_AT_stmt_list, &has, &Err)) == DW_DLV_OK && has &&
         DwarfObject->Find(".debug_line") != nullptr;
}

void TDWarfTree::StartUnitFiles() {
  ++UnitFilesRead;
  OriginsRead.clear();  // read by the file list that ends here
  FileBase = 1;
  FilePositions.clear();
  FileNames.clear();
}

// A number outside the unit's list keeps its place after the list's start,
// so it names no file of the unit.
uint32_t TDWarfTree::FileNumberOf(Dwarf_Unsigned number) const {
  const Dwarf_Unsigned index = number - static_cast<Dwarf_Unsigned>(FileBase);
  if (index < FilePositions.size()) return FilePositions[index];
  return static_cast<uint32_t>(index + 1);
}

// ---------------------------------------------------------------------------
// Line tables

// Only rows that begin a basic block become line records; a dropped row that
// begins an epilogue marks the record kept before it. The files of a DWARF 5
// table's rows come from walking its program (qvdbg_dwarf_tree_sections.h);
// when that walk fails, the table gives no records rather than wrong files.
void TDWarfTree::SrcLinesInCompilationUnit(Dwarf_Die die) {
  if (!IsUnitEntry(die)) return;
  const TMeshOfDatalines* unit = LinesUnit;
  LinesUnit = nullptr;
  Dwarf_Unsigned version = 0;
  Dwarf_Small tables = 0;
  Dwarf_Line_Context context = nullptr;
  bool present = false;
  if (!LineTableReadable(die, &present)) return;
  const int result = dwarf_srclines_b(die, &version, &tables, &context, &Err);
  const std::string why = result == DW_DLV_ERROR && Err != nullptr ? LineTableRefusal(Err) : "";
  if (Checked(result) != DW_DLV_OK) {
    // libdwarf gives no row of a table whose program it refuses part-way.
    if (result == DW_DLV_ERROR && unit != nullptr && present)
      DebuggerOutput() << "Can`t read the line table of unit " << unit->UnitIndex << " (" << unit->Name
                       << "): " << why << "; none of its lines are read\n";
    return;
  }
  Dwarf_Line* rows = nullptr;
  Dwarf_Signed count = 0;
  if (Checked(dwarf_srclines_from_linecontext(context, &rows, &count, &Err)) != DW_DLV_OK) {
    dwarf_srclines_dealloc_b(context);
    return;
  }
  std::vector<uint64_t> files;
  if (version >= 5 && !Dwarf5RowFiles(context, count, &files)) {
    DebuggerOutput() << "Can`t read the files of the DWARF 5 line table of "
              << (FileNames.empty() ? std::string("a unit") : FileNames.front()) << "\n";
    count = 0;
  }
  const std::vector<bool> atEnd = RowsAtTheirSequenceEnd(rows, count);
  SequenceStarts = true;
  for (Dwarf_Signed i = 0; i < count; ++i) {
    if (InRemovedSequence(rows[i])) continue;
    if (atEnd[static_cast<size_t>(i)]) continue;
    auto r = std::make_unique<TMeshOfDatalines>();
    if (ReadLineRow(rows[i], *r, files.empty() ? nullptr : &files[i]))
      Lines.GetNextLinePointer(std::move(r));
  }
  dwarf_srclines_dealloc_b(context);
}

// A row at the address of its sequence's end covers no byte: an assembler
// writes one for a `.loc` after a section's last instruction. Its address
// is the first byte of whatever the linker placed next, which it must not
// name. Read from the last row back, so that each row is looked at once.
std::vector<bool> TDWarfTree::RowsAtTheirSequenceEnd(Dwarf_Line* rows, Dwarf_Signed count) {
  std::vector<bool> atEnd(static_cast<size_t>(std::max<Dwarf_Signed>(count, 0)), false);
  bool endKnown = false;
  Dwarf_Addr end = 0;
  for (Dwarf_Signed i = count - 1; i >= 0; --i) {
    Dwarf_Bool isEnd = 0;
    Dwarf_Addr address = 0;
    if (Checked(dwarf_lineaddr(rows[i], &address, &Err)) != DW_DLV_OK ||
        Checked(dwarf_lineendsequence(rows[i], &isEnd, &Err)) != DW_DLV_OK) {
      endKnown = false;
      continue;
    }
    if (isEnd) {
      endKnown = true;
      end = address;
    } else if (endKnown && address == end) {
      atEnd[static_cast<size_t>(i)] = true;
    } else {
      endKnown = false;
    }
  }
  return atEnd;
}

// A sequence is told by its first row's address; it ends with its
// end-of-sequence row.
bool TDWarfTree::InRemovedSequence(Dwarf_Line row) {
  if (!CodeAtZeroRemoved) return false;
  if (SequenceStarts) {
    Dwarf_Addr address = 0;
    RemovedSequence = Checked(dwarf_lineaddr(row, &address, &Err)) == DW_DLV_OK && address == 0;
  }
  Dwarf_Bool end = 0;
  SequenceStarts = Checked(dwarf_lineendsequence(row, &end, &Err)) == DW_DLV_OK && end != 0;
  return RemovedSequence;
}

const TDWarfTree::LineSections& TDWarfTree::LineBytes() {
  if (!LineSectionBytes) LineSectionBytes = std::make_unique<LineSections>(*DwarfObject);
  return *LineSectionBytes;
}

bool TDWarfTree::LineTableOffset(Dwarf_Die die, Dwarf_Off* offset) {
  Dwarf_Attribute attr = nullptr;
  if (Checked(dwarf_attr(die, DW_AT_stmt_list, &attr, &Err)) != DW_DLV_OK) return false;
  Dwarf_Unsigned value = 0;
  bool found = Checked(dwarf_global_formref(attr, offset, &Err)) == DW_DLV_OK;
  if (!found && ReadConstant(attr, &value)) {
    *offset = value;
    found = true;
  }
  dwarf_dealloc(Dbg, attr, DW_DLA_ATTR);
  return found;
}

// libdwarf reads DWARF 2 to 4 headers safely; a DWARF 5 header is checked
// first.
bool TDWarfTree::LineTableReadable(Dwarf_Die die, bool* present) {
  Dwarf_Off offset = 0;
  if (!LineTableOffset(die, &offset)) return true;  // libdwarf finds no table either
  if (present != nullptr) *present = true;
  const LineSections& s = LineBytes();
  const unsigned version = LineTableVersion(s.Line, offset);
  if (version == 0) return false;
  return version < 5 || Dwarf5HeaderSound(s.Line, offset, s.LineStr, s.Str);
}

bool TDWarfTree::Dwarf5RowFiles(Dwarf_Line_Context context, Dwarf_Signed rowCount,
                                std::vector<uint64_t>* files) {
  Dwarf_Unsigned offset = 0;
  if (Checked(dwarf_srclines_table_offset(context, &offset, &Err)) != DW_DLV_OK) return false;
  return RowFileRegisters(LineBytes().Line, offset, files) &&
         files->size() == static_cast<uint64_t>(rowCount);
}

// `fileRegister`, when given, is the row's file number walked from the table
// itself: the file's name is then the unit's name of that number.
bool TDWarfTree::ReadLineRow(Dwarf_Line row, TMeshOfDatalines& r, const uint64_t* fileRegister) {
  if (fileRegister != nullptr) {
    const Dwarf_Unsigned index = *fileRegister - static_cast<Dwarf_Unsigned>(FileBase);
    if (index >= FileNames.size()) return false;
    r.Name = FileNames[index];
  } else {
    char* file = nullptr;
    if (Checked(dwarf_linesrc(row, &file, &Err)) != DW_DLV_OK) return false;
    if (file != nullptr) {
      r.Name = file;
      dwarf_dealloc(Dbg, file, DW_DLA_STRING);
    }
  }
  Dwarf_Bool prologueEnd = 0, epilogueBegin = 0;
  Dwarf_Unsigned isa = 0, discriminator = 0;
  if (Checked(dwarf_prologue_end_etc(row, &prologueEnd, &epilogueBegin, &isa, &discriminator,
                                     &Err)) != DW_DLV_OK)
    return false;
  r.EpilogueBegin = epilogueBegin != 0;
  Dwarf_Bool block = 0, statement = 0;
  if (Checked(dwarf_lineblock(row, &block, &Err)) != DW_DLV_OK) return false;
  if (Checked(dwarf_linebeginstatement(row, &statement, &Err)) != DW_DLV_OK) return false;
  r.IsStatement = statement != 0;
  if (!block) {
    if (epilogueBegin == 1 && Lines.Last != &Lines) Lines.Last->EpilogueBegin = true;
    return false;
  }
  Dwarf_Addr address = 0;
  if (Checked(dwarf_lineaddr(row, &address, &Err)) != DW_DLV_OK) return false;
  r.LowAddress = static_cast<uint32_t>(address);
  Dwarf_Unsigned fileNumber = 0;
  if (fileRegister != nullptr)
    fileNumber = *fileRegister;
  else if (Checked(dwarf_line_srcfileno(row, &fileNumber, &Err)) != DW_DLV_OK)
    return false;
  r.FileNumber = FileNumberOf(fileNumber);
  r.UnitIndex = UnitCounter;
  Dwarf_Bool endSequence = 0;
  if (Checked(dwarf_lineendsequence(row, &endSequence, &Err)) != DW_DLV_OK || endSequence)
    return false;
  Dwarf_Unsigned line = 0;
  if (Checked(dwarf_lineno(row, &line, &Err)) != DW_DLV_OK) return false;
  r.LineNumber = line;
  r.HasLine = true;
  return true;
}
