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
//   memory twice when one runs past the section; RangeListsSound checks
//   them first;
// - it follows a range list's offset or index wherever it points;
//   RangeListSound, RangeListOffset and DebugRangesSound check each list
//   before libdwarf reads it.
//
//   DebugSection line(image, scn, &budget);         // inflated when compressed
//   if (LineTableVersion(line.Span(), offset) >= 5 && !Dwarf5HeaderSound(...)) ...
//   std::vector<uint64_t> files;
//   if (RowFileRegisters(line.Span(), offset, &files)) ...   // files[i]: row i's file
#pragma once

#include <gelf.h>
#include <libelf.h>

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
// stream that gives less or more than its claim is refused having cost no
// more than the claim.
class DebugSection {
 public:
  // The most bytes inflated for one image, all its sections together. The
  // debug tables hold every row and entry in memory, in records many times
  // the size of their DWARF bytes: sections past this could not be held in
  // tables anyway, and a small image must not be able to demand gigabytes.
  static constexpr uint64_t kMaxInflatedBytes = uint64_t(128) << 20;

  // Section `scn` of the image; compressed when flagged SHF_COMPRESSED or
  // in GNU's form (`gnuCompressed`: a section named .zdebug_*). What it
  // inflates is taken from *budget, the image's bytes still to be inflated.
  DebugSection(Elf* image, Elf_Scn* scn, bool gnuCompressed, uint64_t* budget);
  DebugSection(const DebugSection&) = delete;  // the span may point into it
  DebugSection& operator=(const DebugSection&) = delete;
  ByteSpan Span() const { return mSpan; }
  bool Readable() const { return mReadable; }

 private:
  void Inflate(const uint8_t* bytes, uint64_t size, uint64_t inflated, uint64_t* budget);

  ByteSpan mSpan;
  bool mReadable = false;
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

// Whether the tables of a .debug_rnglists section lie one after the other
// and fill it, each of version 5 with an address size of 2, 4 or 8, its
// offsets pointing inside it and its entries of known kinds.
bool RangeListsSound(ByteSpan rnglists);

// In a section that RangeListsSound accepts: whether the list at `offset`
// lies among the lists of a table and ends (DW_RLE_end_of_list) inside it.
bool RangeListSound(ByteSpan rnglists, uint64_t offset);
// The offset of list `index` of the table whose offset array starts at
// `base` (a unit's DW_AT_rnglists_base); false when there is no such table
// or index.
bool RangeListOffset(ByteSpan rnglists, uint64_t base, uint64_t index, uint64_t* offset);

// Whether the list of .debug_ranges (DWARF 2 to 4) at `offset`, of pairs of
// `addressSize` bytes, ends (a pair of zeros) inside the section.
bool DebugRangesSound(ByteSpan ranges, uint64_t offset, unsigned addressSize);
