// The debug tables: everything qv-dbg knows about the loaded image's source,
// read once from its DWARF through libdwarf's consumer and kept in memory.
//
//   Elf* image = ...;                       // open libelf handle of the image
//   bool loaded = true;
//   TDWarfTree tree(image, processorCode, nullptr, &loaded);
//   auto line = tree.LinesByNumber.find(24);  // line records of source line 24
//   bool missing = false;
//   DataLableType t = dwarf_lookup::TypeByName(tree, "unsigned:@:int", &missing);
//
// Reading fills five record lists (units, code labels, data labels, line
// records and subprogram blocks); the end of construction turns them into
// ordered multimaps and releases the libdwarf handle. Nothing is read from
// the image afterwards.
#pragma once

#include <libdwarf/libdwarf.h>
#include <libelf.h>

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "qvdbg_dwarf_object.h"
#include "qvdbg_dwarf_tree_sections.h"

class DataLableType;

// The members of a structure or union, or the one type a pointer or an
// array holds: a list whose copies share their elements until one of them
// is changed. A type read once is so held whole by every variable and
// member that names it: 300 variables of one structure of 4,000 members
// keep one list of 4,000.
class TypeMembers {
 public:
  TypeMembers() = default;
  TypeMembers(std::initializer_list<DataLableType> members);
  size_t size() const;
  bool empty() const { return size() == 0; }
  const DataLableType& operator[](size_t i) const;
  DataLableType& operator[](size_t i);  // a shared list is copied first
  const DataLableType* begin() const;
  const DataLableType* end() const;
  void push_back(DataLableType member);
  void clear() { List.reset(); }
  // Whether the two hold one list.
  bool SameList(const TypeMembers& other) const { return List != nullptr && List == other.List; }

 private:
  std::vector<DataLableType>& Own();
  std::shared_ptr<std::vector<DataLableType>> List;
};

// Type of a variable, a structure member or a named type; a value type whose
// copies are deep.
class DataLableType {
 public:
  std::string Name;  // type name; a member's own name; a built-in type's key
  bool IsArray = false;
  bool IsPointer = false;
  bool HoldsAddress = false;  // set by the expression evaluator only
  uint32_t Size = 4;
  uint32_t Offset = 0;                   // member offset inside its structure
  TypeMembers Members;                   // members; or the one target type
  // A structure or union known by reference only, its members kept once
  // in the tables: the key of the entry that describes it (TypeEntryKey).
  // A pointer to a structure holds it so, and so does a structure that
  // holds itself.
  std::vector<std::string> StructNames;
  bool IsSigned = true;
  bool IsFloat = false;
  bool IsDouble = false;
  // A bitfield member: BitSize bits (0: no bitfield) from bit BitOffset
  // (0 to 7, counted from the least significant bit) of the byte at Offset.
  uint32_t BitSize = 0;
  uint32_t BitOffset = 0;
  // Floating in the x87 80-bit extended form, in a slot of Size bytes.
  bool IsExtended = false;
  // A _Bool: any stored byte other than 0 reads as 1, and a set stores 0 or 1.
  bool IsBool = false;
  // Why the debug information's type could not be read ("its type refers to
  // itself"); empty when it was. Such a type is no type to read a value by.
  std::string Refusal;

  // A new unsigned 4-byte pointer whose only member is a copy of this type.
  DataLableType FormPointer() const;
  // Differences in flags, members (names included), structure names, name,
  // offset, size and bit layout; HoldsAddress does not count.
  bool operator!=(const DataLableType& other) const;
};

inline TypeMembers::TypeMembers(std::initializer_list<DataLableType> members)
    : List(std::make_shared<std::vector<DataLableType>>(members)) {}
inline size_t TypeMembers::size() const { return List != nullptr ? List->size() : 0; }
inline const DataLableType& TypeMembers::operator[](size_t i) const { return (*List)[i]; }
inline DataLableType& TypeMembers::operator[](size_t i) { return Own()[i]; }
inline const DataLableType* TypeMembers::begin() const { return List != nullptr ? List->data() : nullptr; }
inline const DataLableType* TypeMembers::end() const { return begin() + size(); }
inline void TypeMembers::push_back(DataLableType member) { Own().push_back(std::move(member)); }
inline std::vector<DataLableType>& TypeMembers::Own() {
  if (List == nullptr)
    List = std::make_shared<std::vector<DataLableType>>();
  else if (List.use_count() > 1)
    List = std::make_shared<std::vector<DataLableType>>(*List);
  return *List;
}

// The offset of a type entry that a reference names but that cannot be
// read: no entry lies there, and what names it is refused.
constexpr uint64_t kNoTypeEntry = ~uint64_t(0);

// The key by which a structure or union is known by reference
// (DataLableType::StructNames): its entry's offset in .debug_info, after a
// NUL, which no name of the debug information holds.
std::string TypeEntryKey(uint64_t offset);
// Whether `key` is such a key, and its entry's offset.
bool IsTypeEntryKey(const std::string& key, uint64_t* offset);

// First and last address of one range of an entry's address ranges.
struct TAddressRange {
  uint32_t Low = 0;
  uint32_t High = 0;
};
using TAddressRanges = std::vector<TAddressRange>;

// Whether `address` lies in `ranges`, or in low..high when there are none.
bool HoldsAddress(const TAddressRanges* ranges, uint32_t low, uint32_t high, uint64_t address);

// One copy of a function, or of a block in it, that holds code: the
// out-of-line copy or an inlined copy of an inlined function. Its
// addresses (a range list's when it has one) and how deep it lies.
struct TScopeCopy {
  std::shared_ptr<const TAddressRanges> Ranges;  // null: Low..High
  uint32_t Low = 0, High = 0;
  uint32_t Depth = 0;
  bool Holds(uint64_t address) const;
};
using TScopeCopies = std::vector<TScopeCopy>;
// How deep the deepest of `copies` that holds `address` lies; `none` when
// none does.
int DeepestCopyAt(const TScopeCopies& copies, uint64_t address, int none);

// One record of a doubly linked list; the same record serves units, code
// labels, data labels, line records and blocks. A list head is a record whose
// First points to itself; it carries no data and owns the records after it.
class TMeshOfDatalines {
 public:
  static constexpr uint32_t kNoAddress = 0xFFFFFFFFu;
  static constexpr uint64_t kNoLine = ~uint64_t(0);

  TMeshOfDatalines() = default;
  TMeshOfDatalines(const TMeshOfDatalines&) = delete;
  TMeshOfDatalines& operator=(const TMeshOfDatalines&) = delete;
  ~TMeshOfDatalines();

  // Makes this record the head of an empty list.
  void MakeHead();
  // Appends `record` to the list whose head this is; the list then owns it.
  // A record the list's tail refuses is destroyed and false returned.
  bool GetNextLinePointer(std::unique_ptr<TMeshOfDatalines> record);
  // Destroys every record that follows this one (in a loop: lists are long).
  void SelfDelete();
  // Copies every data field but Type and the links.
  void CopyFieldsFrom(const TMeshOfDatalines& other);
  // Whether `address` lies in the record's addresses: its ranges when it
  // has a range list, else LowAddress..HighAddress.
  bool Holds(uint64_t address) const;
  // Data labels: the depth of the scope that declares the variable, where
  // it holds `address` (the innermost copy's depth for a variable of an
  // inlined function); -1 where it does not.
  int ScopeDepthAt(uint64_t address) const;

  bool IsLabel = false;
  bool IsUnit = false;
  std::vector<std::string> SourceFiles;
  uint32_t FileCount = 0;
  bool HasLine = false;
  bool HasLocation = false;
  std::string Name;
  uint32_t UnitIndex = 0;
  uint32_t FileNumber = 0;
  uint32_t DeclLine = 0;
  uint32_t LowAddress = kNoAddress;
  uint32_t HighAddress = kNoAddress;
  int32_t LocationRegister = -1;
  uint32_t LocationValue = 0;
  uint64_t LineNumber = kNoLine;
  std::unique_ptr<DataLableType> Type = std::make_unique<DataLableType>();
  // Data labels: the offset of the type entry that DW_AT_type names (0:
  // none; kNoTypeEntry: one that cannot be read). Type is read from it once
  // every unit is walked, so that a structure declared in one unit finds
  // its definition in any other.
  uint64_t TypeEntry = 0;
  bool IsStatement = false;
  bool IsExternal = false;
  bool EpilogueBegin = false;
  // Units, functions and lexical blocks (and the scopes of data labels in
  // them) that DWARF describes by a range list hold exactly the addresses
  // of its Ranges; one whose list cannot be read holds none. Shared: the
  // data labels of a scope hold its list.
  std::shared_ptr<const TAddressRanges> Ranges;  // null: no range list
  // Data labels whose location is no address and no register offset: why
  // it is not read ("it is kept in a register ..."); empty when it is.
  std::string LocationRefusal;
  // Data labels: how deep the scope that declares the variable lies (0
  // the unit, 1 a function, one more for each block or inlined copy
  // inside). A variable of an inlined function's abstract instance (a
  // static local, a parameter) is declared where no code is: it is in
  // sight only in the copies of that function, or block, that hold code
  // (null: the variable is declared where code is).
  uint32_t ScopeDepth = 0;
  std::shared_ptr<const TScopeCopies> ScopeCopies;
  // Data labels: an `extern` declaration in a function or block. It has
  // no place of its own: in its scope it hides the outer names and
  // stands for the variable of the whole unit, or of the program, that
  // it declares.
  bool IsExternDeclaration = false;
  uint64_t Count = 0;
  TMeshOfDatalines* Next = nullptr;
  TMeshOfDatalines* Previous = nullptr;
  TMeshOfDatalines* First = nullptr;
  TMeshOfDatalines* Last = this;
};

// A member's bit attributes while they are read (qvdbg_dwarf_types.cpp).
struct MemberBitLayout;

class TDWarfTree {
 public:
  using RecordsByName = std::multimap<std::string, TMeshOfDatalines*>;
  using RecordsByNumber = std::multimap<uint64_t, TMeshOfDatalines*>;

  // Reads the DWARF of `image` (an open libelf handle). `loadFlag` is set to
  // false only when libdwarf reports an error opening the DWARF part.
  // `programHeaders` is accepted and not used.
  TDWarfTree(Elf* image, int processorCode, void* programHeaders, bool* loadFlag);
  ~TDWarfTree();
  TDWarfTree(const TDWarfTree&) = delete;
  TDWarfTree& operator=(const TDWarfTree&) = delete;

  // Record lists (heads; the records follow).
  TMeshOfDatalines Units, CodeLabels, DataLabels, Lines, Blocks;

  // Lookup tables: ordered multimaps, equal keys in insertion order. All but
  // Types and ExpandedStructs point into the lists.
  RecordsByName UnitsByName;
  RecordsByName DataLabelsByName;
  RecordsByName CodeLabelsByName;
  RecordsByNumber LinesByNumber;
  RecordsByName EpilogueLinesByFile;
  RecordsByNumber BlocksByEnd;
  // For a block of a range list in BlocksByEnd, by its list and an end of
  // its ranges: the first address of the first range that ends there.
  std::map<std::pair<const TAddressRanges*, uint32_t>, uint32_t> BlockRangeStarts;
  std::multimap<std::string, DataLableType> Types;
  // The names of the structures and unions entered in Types (the first
  // one read of each name).
  std::set<std::string> ExpandedStructs;
  // Every type entry read, by its offset in .debug_info: each is read
  // once, and every variable and member that names it holds the same
  // type. A structure known by reference (TypeEntryKey) is here.
  std::unordered_map<uint64_t, DataLableType> TypesByEntry;
  // The inlined copies of functions that hold code, in the order read:
  // inside one, the locals of the functions and blocks around it (its
  // caller's) are out of sight.
  TScopeCopies InlinedCopies;

  int ProcessorCode = 0;
  uint32_t UnitCounter = 0;

  // Type entries read for the whole image at most.
  static constexpr unsigned kImageTypeEntries = 1000000;
  // By-value nesting (a member's structure, an array's element, a typedef's
  // type) read at most this deep; a pointer's structure starts again.
  static constexpr unsigned kMaxTypeDepth = 256;

 private:

  // Where the enclosing function keeps its frame base: a register (the
  // frame base is a single register operation), or why it is not read.
  struct FrameBase {
    int32_t Register = -1;
    std::string Refusal;
  };
  // The scope an entry is read in: the addresses of the enclosing function
  // or block (a range list's when it has one) and that function's frame
  // base (null: it gives none). Shared, as every entry in it is read with
  // a copy.
  struct Scope {
    uint32_t Low = 0, High = 0xFFFFFFFFu;
    std::shared_ptr<const TAddressRanges> Ranges;
    std::shared_ptr<const FrameBase> Frame;
    uint32_t Depth = 0;  // 0 the unit; one more for each function or block
    Dwarf_Off Entry = 0;  // the function's or block's entry; 0 the unit
    bool Removed = false;  // in a function the linker removed (below)
  };

  // Built-in types and tables.
  void FillStandartTypes();
  void AddStandartTypes(const char* const* words, int count, uint32_t size, bool isSigned,
                        bool isFloat, bool isDouble);
  void MapDataLines();

  // The walk over the entries.
  void ReadUnits();
  Dwarf_Unsigned InfoSize();
  void NextDebuggingInformationEntry(Dwarf_Die die, const Scope& scope, unsigned depth);
  void NextChildDebuggingInformationEntry(Dwarf_Die die, const Scope& scope, unsigned depth);
  Scope ReadEntry(Dwarf_Die die, const Scope& scope);
  bool IsSplitSkeleton(Dwarf_Die unit);
  bool IsSkipped(Dwarf_Die die);
  Dwarf_Die SiblingOf(Dwarf_Die die);
  Dwarf_Die FollowingSibling(Dwarf_Die die);
  Dwarf_Die ChildOf(Dwarf_Die die);
  void ReleaseDie(Dwarf_Die die);

  // Reading and filing one entry.
  void Processattrlist(Dwarf_Die die);
  struct RangeList;  // a range list once read (below)
  // What an entry's attributes say beyond the record's fields.
  struct EntryFacts {
    bool highIsOffset = false;  // high_pc of constant class: an offset from low_pc
    uint64_t highOffset = 0;
    bool declaration = false;      // describes something defined elsewhere
    bool hasDeclFile = false;
    bool hasType = false;
    bool locationRefused = false;  // its address index could not be read
    Dwarf_Off origin = 0;          // the entry it takes its name from
    bool hasOrigin = false;
    bool hasLowPc = false;
    bool hasEntryPc = false;       // DW_AT_entry_pc: an address, or an offset
    bool entryIsOffset = false;
    uint64_t entryPc = 0;
    bool readsRanges = false;      // a unit, function or lexical block
    RangeList* rangeList = nullptr;  // what DW_AT_ranges names
    std::shared_ptr<const FrameBase> frame;  // DW_AT_frame_base of a function
    Dwarf_Off abstractOrigin = 0;  // DW_AT_abstract_origin; 0: none
    std::string nameUnread;        // why DW_AT_name could not be read; empty: it was
    bool constantValue = false;    // DW_AT_const_value: a value with no place
    bool originHasLocation = false;  // an entry it takes its name from has DW_AT_location
  };
  void ApplyEntryAttribute(Dwarf_Attribute attr, Dwarf_Die die, TMeshOfDatalines& r, int kind,
                           bool variableTag, EntryFacts* facts);
  bool ApplyEntryAttributes(Dwarf_Die die, TMeshOfDatalines& r, int kind, bool variableTag,
                            EntryFacts* facts);
  void InheritFromOrigin(TMeshOfDatalines& r, int kind, bool variableTag, EntryFacts* facts);
  // What an entry takes from the entries it refers to (InheritFromOrigin),
  // read once for each origin and each way of reading it: a thousand
  // copies of one inlined variable read its origin once.
  struct InheritedFacts {
    bool read = false;  // the first origin's attributes could be read
    std::string name;
    bool hasDeclFile = false;
    uint32_t unitIndex = 0, fileNumber = 0, declLine = 0;
    bool isLabel = false, isExternal = false;
    bool hasType = false;
    uint64_t typeEntry = 0;
    bool hasLocation = false;
  };
  // By the origin's offset, the entry's kind, whether it is a variable and
  // the file list read (UnitFilesRead, by which a declaration file is
  // numbered).
  std::map<std::tuple<Dwarf_Off, int, bool, uint64_t>, InheritedFacts> OriginsRead;
  InheritedFacts ReadOrigins(Dwarf_Off first, int kind, bool variableTag);
  void ApplyLocation(Dwarf_Attribute attr, Dwarf_Die die, TMeshOfDatalines& r, EntryFacts* facts);
  void FileEntry(std::unique_ptr<TMeshOfDatalines> r, Dwarf_Die die, bool variable,
                 const EntryFacts& facts);
  bool ScopeHoldsCode() const;
  void FileBlock(std::unique_ptr<TMeshOfDatalines> r, Dwarf_Die die, Dwarf_Half tag,
                 const EntryFacts& facts, bool removed);
  void FileDataLabel(std::unique_ptr<TMeshOfDatalines> r);
  void FileUnit(std::unique_ptr<TMeshOfDatalines> r, Dwarf_Die die, const EntryFacts& facts);
  bool ReadLocation(Dwarf_Attribute attr, uint64_t* op1, uint64_t* op2);
  void ReadName(Dwarf_Attribute attr, TMeshOfDatalines& r, EntryFacts* facts);

  // Code the linker removed (ld --gc-sections) keeps its debug entries,
  // its addresses relocated as if its section lay at 0. Where nothing of
  // the image lies at address 0, a function, block or range that starts
  // there, a line sequence that starts there and everything inside such
  // a function is removed code: it holds no address and names nothing.
  // An image whose code starts at 0 (every D6 image) keeps them.
  bool CodeAtZeroRemoved = false;
  bool IsRemovedCode(const TMeshOfDatalines& r, const EntryFacts& facts) const;
  // Whether line row `row` belongs to a sequence of removed code; the
  // rows of one table are given in order, from its first.
  bool InRemovedSequence(Dwarf_Line row);
  std::vector<bool> RowsAtTheirSequenceEnd(Dwarf_Line* rows, Dwarf_Signed count);
  bool RemovedSequence = false;  // the current sequence starts at 0
  bool SequenceStarts = true;    // the next row starts a sequence

  // Scopes of inlined functions. A function, or a block in it, that is an
  // abstract instance holds no code; its copies (the out-of-line one, the
  // inlined ones, and blocks in those) name it as their abstract origin.
  // Its variables are in sight in the copies: once every unit is read,
  // each gets the copies of its scope.
  static TScopeCopy CopyOf(const Scope& scope);
  void NoteScopeCopy(const Scope& scope, Dwarf_Off origin);
  void AttachScopeCopies();
  std::vector<std::pair<Dwarf_Off, TScopeCopy>> CopiesByOrigin;  // by their origin
  std::vector<std::pair<TMeshOfDatalines*, Dwarf_Off>> LabelsOfAbstractScopes;
  std::shared_ptr<const TScopeCopies> NoScopeCopies = std::make_shared<TScopeCopies>();

  // Locations of variables and frame bases: every operation of a single
  // location expression; a location list, of any version, is not read.
  // What they are taken for: qvdbg_dwarf_locations.cpp.
  struct LocationOperation {
    Dwarf_Small atom = 0;
    uint64_t op1 = 0, op2 = 0;
  };
  using Operations = std::shared_ptr<const std::vector<LocationOperation>>;
  bool IsLocationList(Dwarf_Attribute attr);
  // The operations of the attribute's expression (never null once called).
  bool LocationOperations(Dwarf_Attribute attr, Operations* operations);
  bool DecodeOperations(Dwarf_Attribute attr, std::vector<LocationOperation>* operations);
  bool OperationsOfList(Dwarf_Attribute attr, std::vector<LocationOperation>* operations);
  bool OperationsOfExpression(Dwarf_Attribute attr, std::vector<LocationOperation>* operations);
  // Expressions once decoded, by where their bytes lie in the section
  // libdwarf holds and their length (with the unit version they were read
  // by): every attribute that holds the same bytes (the entries that read
  // one origin, a type read again) shares them.
  static constexpr uint64_t kSharedExpressionBytes = 16;
  struct DecodedExpression {
    bool read = false;  // false: it could not be read
    Operations operations;
  };
  using ExpressionKeyType = std::tuple<const void*, uint64_t, Dwarf_Half>;
  std::map<ExpressionKeyType, DecodedExpression> ExpressionsRead;
  bool ExpressionKey(Dwarf_Attribute attr, ExpressionKeyType* key);
  // Whether DW_AT_data_member_location (or a type's DW_AT_location) names
  // a location list: DWARF 2 and 3 give one as data4 or data8, where DWARF
  // 4 made those constants.
  bool IsMemberLocationList(Dwarf_Attribute attr);
  std::shared_ptr<const FrameBase> ReadFrameBase(Dwarf_Attribute attr);
  // Fills R's location register and value from a single address, register
  // offset or frame-base offset; anything else leaves LocationRefusal.
  void ClassifyLocation(const std::vector<LocationOperation>& operations, Dwarf_Die die,
                        TMeshOfDatalines& r, EntryFacts* facts);

  // Address ranges (qvdbg_dwarf_ranges.cpp): DW_AT_ranges of an entry,
  // from .debug_ranges (DWARF 2 to 4) or .debug_rnglists (DWARF 5), each
  // list checked before it is read and read once, however many entries
  // name it.
  struct RangeList {
    std::shared_ptr<const TAddressRanges> ranges;  // empty when unreadable
    bool readable = false;
    // From each of these addresses up to the next, the position in the
    // list of the last range that holds it (-1: none); made when first
    // asked for (a list of ranges has at least one).
    std::vector<std::pair<uint64_t, int64_t>> holders;
  };
  // What a list's ranges depend on: where it lies, and what its unit adds
  // (its base address, its address size and its .debug_addr table).
  struct RangeListKey {
    bool dwarf5 = false;
    uint64_t offset = 0, base = 0;
    unsigned addressSize = 0;
    bool hasAddrBase = false;
    uint64_t addrBase = 0;
    bool operator<(const RangeListKey& o) const {
      return std::tie(dwarf5, offset, base, addressSize, hasAddrBase, addrBase) <
             std::tie(o.dwarf5, o.offset, o.base, o.addressSize, o.hasAddrBase, o.addrBase);
    }
  };
  void StartUnitRanges(Dwarf_Die unit, Dwarf_Half addressSize);
  bool ReadUnitBase(Dwarf_Die unit, Dwarf_Half name, uint64_t* base);
  // The list DW_AT_ranges names (never null; unreadable when it cannot be
  // read).
  RangeList* ReadRanges(Dwarf_Attribute attr, Dwarf_Die die);
  bool ReadDebugRanges(Dwarf_Die die, uint64_t offset, TAddressRanges* ranges);
  bool ReadRangeList(uint64_t offset, TAddressRanges* ranges);
  // A function's or block's addresses once all its attributes are read:
  // its ranges, its entry (entry_pc, low_pc or the first range's start).
  void SettleAddresses(TMeshOfDatalines& r, const EntryFacts& facts);
  // The last address of the last range of `list` that holds `address`, or
  // of its first range when none does.
  uint32_t EndOfRangeHolding(RangeList& list, uint64_t address);
  const DebugSection* ReadableSection(const char* name);
  uint64_t UnitBase = 0;              // the unit's base address (its low_pc)
  Dwarf_Half UnitAddressSize = 4;
  bool UnitHasRnglistsBase = false;
  uint64_t UnitRnglistsBase = 0;
  bool UnitHasAddrBase = false;       // DWARF 5: where its .debug_addr entries start
  uint64_t UnitAddrBase = 0;
  std::unique_ptr<RangeListTables> RangeLists;  // of a sound .debug_rnglists
  std::map<RangeListKey, RangeList> RangeListsRead;
  RangeList UnreadRangeList;  // of an attribute that names no list
  uint64_t SplitUnits = 0;            // skeleton units of split DWARF, not read
  bool ReadingSkeleton = false;       // the unit being read is such a skeleton
  // A constant of any constant form (DWARF 5's implicit constants included).
  bool ReadConstant(Dwarf_Attribute attr, Dwarf_Unsigned* value);

  // File numbers of the unit being read. Its line table numbers the files
  // of dwarf_srcfiles' list from FileBase on (0 in DWARF 5, 1 before);
  // FilePositions maps an index of that list to the 1-based position of
  // its name in the unit's SourceFiles, where a name listed twice is kept
  // once (DWARF 5 lists the primary file as file 0 and again later).
  void StartUnitFiles();
  uint32_t FileNumberOf(Dwarf_Unsigned number) const;
  Dwarf_Signed FileBase = 1;
  uint64_t UnitFilesRead = 0;  // one more each time a unit's file list starts
  Dwarf_Half UnitVersion = 0;          // of the unit being read
  std::vector<uint32_t> FilePositions;
  std::vector<std::string> FileNames;  // dwarf_srcfiles' list, by index

  // Line table of a unit.
  void SrcLinesInCompilationUnit(Dwarf_Die die);
  bool ReadLineRow(Dwarf_Line row, TMeshOfDatalines& r, const uint64_t* fileRegister);
  // Whether libdwarf may read the line table of unit entry `die` (see
  // qvdbg_dwarf_tree_sections.h); true for an entry without one. `present`
  // (when given) is set when the entry names a table.
  bool LineTableReadable(Dwarf_Die die, bool* present);
  // The offset DW_AT_stmt_list of `die` gives; false when it has none.
  bool LineTableOffset(Dwarf_Die die, Dwarf_Off* offset);
  // Whether `die` is a unit's entry (DW_TAG_compile_unit, partial, type or
  // skeleton unit): only those own line tables.
  bool IsUnitEntry(Dwarf_Die die);
  // The unit being read, when it was filed with the files of its line
  // table (whose rows are read after its entries): a refusal of the rows
  // names it.
  const TMeshOfDatalines* LinesUnit = nullptr;
  // Whether unit entry `unit` names a line table and the image has one.
  bool HasLineTable(Dwarf_Die unit);
  // The file register of each row of a DWARF 5 line table; false when they
  // cannot be told.
  bool Dwarf5RowFiles(Dwarf_Line_Context context, Dwarf_Signed rowCount,
                      std::vector<uint64_t>* files);
  // The sections of line tables, as libdwarf reads them.
  struct LineSections {
    explicit LineSections(TDwarfObject& object)
        : Line(SpanOf(object.Find(".debug_line"))), LineStr(SpanOf(object.Find(".debug_line_str"))),
          Str(SpanOf(object.Find(".debug_str"))) {}
    static ByteSpan SpanOf(const DebugSection* s) { return s != nullptr ? s->Span() : ByteSpan(); }
    ByteSpan Line, LineStr, Str;
  };
  const LineSections& LineBytes();
  std::unique_ptr<LineSections> LineSectionBytes;

  // Types reached from variables (qvdbg_dwarf_types.cpp), read once every
  // unit is walked: each entry once, by its offset.
  void ReadVariableTypes();
  bool TypeOfEntry(Dwarf_Off offset, unsigned depth, DataLableType* type);
  bool ProcessattrlistforDataVariable(Dwarf_Die die, Dwarf_Off offset, DataLableType& type,
                                      unsigned depth);
  bool ReadStructure(Dwarf_Die die, Dwarf_Off offset, Dwarf_Half tag, DataLableType& type,
                     unsigned depth);
  DataLableType ReadMember(Dwarf_Die die, unsigned depth);
  void ReadArrayBounds(Dwarf_Die die, DataLableType& type);
  void ApplyTypeAttribute(Dwarf_Attribute attr, DataLableType& type, MemberBitLayout* bits,
                          Dwarf_Off* target);
  bool ApplyTypeAttributes(Dwarf_Die die, DataLableType& type, MemberBitLayout* bits,
                           Dwarf_Off* target);
  void ReadEnumeration(Dwarf_Die die, DataLableType& type, unsigned depth);
  bool HasNegativeEnumerator(Dwarf_Die die, uint32_t size);
  // What a pointer points to: a structure or union (through typedefs and
  // qualifiers) by reference, its members read later; anything else read.
  DataLableType PointerTarget(Dwarf_Off offset, unsigned depth);
  DataLableType StructureReference(Dwarf_Off offset);
  bool IsStructureDeclaration(Dwarf_Die die, std::string* name);
  // The definition of the structure or union that the declaration at
  // `offset` names: the first of its name in the declaration's unit, else
  // in the first unit that has one; 0 when none does.
  Dwarf_Off DefinitionOf(Dwarf_Off offset, const std::string& name);
  size_t UnitOfEntry(Dwarf_Off offset) const;
  void NoteStructureDefinition(Dwarf_Die die, Dwarf_Half tag);
  // The unit entries lie in: where each begins and ends in .debug_info, and
  // its version.
  struct UnitSpan {
    Dwarf_Off Start = 0, End = 0;
    Dwarf_Half Version = 0;
  };
  std::vector<UnitSpan> UnitSpans;
  // Structures and unions with members, of a name, at the level of their
  // unit: the unit's position in UnitSpans and the entry, in reading order.
  std::multimap<std::string, std::pair<size_t, Dwarf_Off>> StructureDefinitions;
  std::set<Dwarf_Off> TypesBeingRead;
  // Structures and unions known by reference: their names and sizes
  // (heads), and those whose members are still to be read.
  std::unordered_map<Dwarf_Off, DataLableType> StructureHeads;
  std::deque<Dwarf_Off> StructuresToRead;
  // Refusals for nesting past the depth bound: a type that met one is not
  // kept, since read from nearer the top it may be read whole.
  uint64_t DepthRefusals = 0;

  // Releases the error of a failed call; the result passes through. Memory
  // running out, in libdwarf or for a section, throws std::bad_alloc.
  int Checked(int result);
  bool OutOfMemory() const;
  // dwarf_object_finish and the object libdwarf read through.
  void ReleaseDwarf();

  Dwarf_Debug Dbg = nullptr;
  Dwarf_Error Err = nullptr;
  // What libdwarf reads the image through, while Dbg lives.
  std::unique_ptr<TDwarfObject> DwarfObject;
  Scope Enclosing;        // of the entry being read
  bool ScopeSet = false;  // the entry gives its children a scope of their own
  TMeshOfDatalines* CurrentCodeLabel = nullptr;
  // Type entries still to be read for the whole image. Each is read once,
  // so this bounds the memory the types take; past it, a type is refused.
  unsigned ImageTypeBudget = kImageTypeEntries;
  // Whether an enumeration without an underlying type has a negative
  // enumerator, by the offset of its entry: each is scanned once.
  std::map<Dwarf_Off, bool> NegativeEnumerations;
};
