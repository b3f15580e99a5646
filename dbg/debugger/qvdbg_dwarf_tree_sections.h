// What the debug tables read of DWARF sections themselves, where libdwarf
// 20210528 falls short on their bytes:
//
// - it starts every sequence of a DWARF 5 line table with file register 0
//   where the standard starts it at 1, so the rows before a sequence's
//   first DW_LNS_set_file are credited to file 0; RowFileRegisters walks
//   the program for each row's file register instead;
// - it composes the names of a DWARF 5 line-table header without checking
//   a file's directory index or a string's offset, and reads past its
//   tables on a malformed one; Dwarf5HeaderSound checks the header before
//   libdwarf reads it;
// - it loads the headers of .debug_rnglists with the first unit and frees
//   memory twice when one runs past the section; RangeListTables checks
//   them first;
// - it finds a DWARF 5 range list's table by walking all the tables, for
//   every list it reads: RangeListTables indexes the tables once and reads
//   the lists itself;
// - it follows a .debug_ranges list's offset wherever it points;
//   DebugRangesSound checks each list before libdwarf reads it.
//
//   DebugSection line(raw, compressed, gnu, class64, bigEndian, &budget);  // inflated when compressed
//   if (LineTableVersion(line.Span(), offset) >= 5 && !Dwarf5HeaderSound(...)) ...
//   std::vector<uint64_t> files;
//   if (RowFileRegisters(line.Span(), offset, &files)) ...   // files[i]: row i's file
//   RangeListTables tables(rnglists.Span());
//   std::vector<RangeListEntry> list;
//   if (tables.Sound() && tables.ReadList(offset, &list)) ...
#pragma once

#include <cstdint>
#include <vector>

struct ByteSpan {
  const uint8_t* data = nullptr;
  uint64_t size = 0;
};

// A debug section's bytes: libelf's own, or
// inflated from a section compressed with zlib (SHF_COMPRESSED, or GNU's
// .zdebug_line). Empty when the section cannot be read.
//
// A compressed section states its inflated size. A claim beyond what zlib
// can make of the compressed bytes, or beyond what is left of the image's
// budget of kMaxInflatedBytes, is refused before anything is allocated,
// and the inflation grows its buffer with what the stream really gives: a
// stream that gives less than its claim, or a byte more, is refused having
// cost no more than the claim. Every byte the stream gave is taken from
// the budget, a refused section's too, so that many sections over one
// stream that lies cost the image no more than the budget.
class DebugSection {
 public:
  // The most bytes inflated for one image, all its sections together. The
  // debug tables hold every row and entry in memory, in records many times
  // the size of their DWARF bytes: sections past this could not be held in
  // tables anyway, and a small image must not be able to demand gigabytes.
  static constexpr uint64_t kMaxInflatedBytes = uint64_t(128) << 20;

  // The section whose file bytes are `raw` (data null: they could not be
  // read); compressed when flagged SHF_COMPRESSED (`compressed`: its bytes
  // open with the ELF compression header of an image of 64-bit class or
  // big-endian order as told) or in GNU's form (`gnuCompressed`: a section
  // named .zdebug_*). What it inflates is taken from *budget, the image's
  // bytes still to be inflated.
  DebugSection(ByteSpan raw, bool compressed, bool gnuCompressed, bool class64, bool bigEndian, uint64_t* budget);
  DebugSection(const DebugSection&) = delete;  // the span may point into it
  DebugSection& operator=(const DebugSection&) = delete;
  ByteSpan Span() const { return mSpan; }
  bool Readable() const { return mReadable; }
  // The section was not read for want of memory (of its inflated bytes or
  // of zlib's state).
  bool OutOfMemory() const { return mOutOfMemory; }

 private:
  void Inflate(const uint8_t* bytes, uint64_t size, uint64_t inflated, uint64_t* budget);

  ByteSpan mSpan;
  bool mReadable = false;
  bool mOutOfMemory = false;
  std::vector<uint8_t> mInflated;
};

// The version of the line table at `offset`; 0 when it cannot be read.
unsigned LineTableVersion(ByteSpan line, uint64_t offset);

// Whether the DWARF 5 header of the table at `offset` holds only what
// libdwarf reads safely: entry formats of known forms, every value inside
// the header, a directory 0, every file's directory index below the
// directory count, and every name given by offset (DW_FORM_line_strp,
// DW_FORM_strp) ending inside its string section.
bool Dwarf5HeaderSound(ByteSpan line, uint64_t offset, ByteSpan lineStr, ByteSpan str);

// Walks the line program of the table at `offset` and appends the file
// register of each row it emits (DW_LNS_copy, special opcodes and
// DW_LNE_end_sequence), in order. False when the table does not lie inside
// the section or an operation runs past the table's end.
bool RowFileRegisters(ByteSpan line, uint64_t offset, std::vector<uint64_t>* files);

// One entry of a DWARF 5 range list as it stands: its kind (DW_RLE_*) and
// its operands (addresses, .debug_addr indexes, offsets or lengths).
struct RangeListEntry {
  unsigned kind = 0;
  uint64_t first = 0, second = 0;
};

// The tables of a .debug_rnglists section, each header read once and kept
// in the order they lie, so that the table of a list is found by a binary
// search however many tables there are.
class RangeListTables {
 public:
  explicit RangeListTables(ByteSpan rnglists);
  // Whether the tables lie one after the other and fill the section, each
  // of version 5 with an address size of 2, 4 or 8, its offsets pointing
  // inside it and its entries of known kinds. Nothing else answers for a
  // section that is not.
  bool Sound() const { return mSound; }
  // The offset of list `index` of the table whose offset array starts at
  // `base` (a unit's DW_AT_rnglists_base); false when there is no such
  // table or index.
  bool ListOffset(uint64_t base, uint64_t index, uint64_t* offset) const;
  // The entries of the list at `offset` up to its end (not included);
  // false unless the list lies among the lists of a table and ends
  // (DW_RLE_end_of_list) inside it.
  bool ReadList(uint64_t offset, std::vector<RangeListEntry>* entries) const;

 private:
  struct Table {
    unsigned offsetSize = 4, addressSize = 4;
    uint64_t start = 0;    // of its header
    uint64_t offsets = 0;  // its offset array, which DW_AT_rnglists_base names
    uint64_t count = 0;    // of offsets
    uint64_t lists = 0, end = 0;
  };
  static bool ReadTable(ByteSpan rnglists, uint64_t at, Table* table);
  bool TableSound(const Table& table) const;
  // The table whose bytes hold `offset`; null when none does.
  const Table* TableAt(uint64_t offset) const;

  ByteSpan mSection;
  std::vector<Table> mTables;  // by where they start
  bool mSound = false;
};

// Whether RangeListTables finds the section sound.
bool RangeListsSound(ByteSpan rnglists);

// Entry `index` of the .debug_addr table whose entries start at `base` (a
// unit's DW_AT_addr_base), of `addressSize` bytes (2, 4 or 8); false when
// it does not lie inside the section.
bool DebugAddrEntry(ByteSpan addr, uint64_t base, uint64_t index, unsigned addressSize, uint64_t* value);

// Whether the list of .debug_ranges (DWARF 2 to 4) at `offset`, of pairs of
// `addressSize` bytes, ends (a pair of zeros) inside the section.
bool DebugRangesSound(ByteSpan ranges, uint64_t offset, unsigned addressSize);
