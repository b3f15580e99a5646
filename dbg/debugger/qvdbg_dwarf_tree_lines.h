// The file register of every row of one line table, walked from the bytes
// of .debug_line. libdwarf gives each row's address, line and flags, but
// for DWARF 5 it starts every sequence with file register 0 where the
// standard starts it at 1, so the rows before a sequence's first
// DW_LNS_set_file are credited to file 0; the debug tables take those rows'
// files from this walk instead.
//
//   std::vector<uint64_t> files;
//   if (RowFileRegisters(bytes, size, stmtListOffset, &files)) ...
//   // files[i]: the file register of row i (end-of-sequence rows counted)
#pragma once

#include <cstdint>
#include <vector>

// Walks the line program of the table at `offset` of a .debug_line section
// of `size` bytes and appends the file register of each row it emits
// (DW_LNS_copy, special opcodes and DW_LNE_end_sequence), in order. False
// when the table does not lie inside the section or an operation runs past
// the table's end.
bool RowFileRegisters(const uint8_t* section, uint64_t size, uint64_t offset,
                      std::vector<uint64_t>* files);
