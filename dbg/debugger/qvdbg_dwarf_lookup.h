// Queries over the debug tables, each following the rule its table serves:
// the debugger's commands and the expression evaluator resolve types, labels,
// lines, blocks and units through these.
//
//   uint64_t address;
//   if (dwarf_lookup::AddressOfLine(tree, "/src/sum.s", 24, &address)) ...
//   std::string file = RemoveFilePath("/src/sum.s");      // "sum.s"
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "qvdbg_dwarf_tree.h"

// Size of the name buffers callers hand in.
constexpr size_t kNameBufferSize = 1024;

// Short name of a source file: the text after the last "/", or the whole name.
std::string RemoveFilePath(const std::string& name);
// Copies `text` into a caller's buffer of kNameBufferSize characters, cut at
// kNameBufferSize - 1 and terminated.
void CopyName(char* out, const std::string& text);

namespace dwarf_lookup {

// The first type entered under exactly `key`, or the structure or union a
// reference's key (TypeEntryKey) names; a default type with *notFound =
// true when there is none.
DataLableType TypeByName(const TDWarfTree& tree, const std::string& key, bool* notFound);
// The structure or union a reference's key names; null for any other text.
const DataLableType* ReferencedType(const TDWarfTree& tree, const std::string& key);
// `text` without its "*"s names a type.
bool IsTypeName(const TDWarfTree& tree, const std::string& text);

// Name of the code label at `address` (the last in name order); empty when none.
std::string CodeLabelAt(const TDWarfTree& tree, uint64_t address);
// Last address of the first code label (name order) at `address`.
bool CodeLabelEndAt(const TDWarfTree& tree, uint64_t address, uint64_t* end);
// Name of the data label located at `address` (the last in name order); a
// variable whose location is not read, or an `extern` declaration, is
// located nowhere.
std::string DataLabelAt(const TDWarfTree& tree, uint64_t address);

// The first line record, in line-number order, at `address`; null when none.
const TMeshOfDatalines* LineAt(const TDWarfTree& tree, uint64_t address);
// Address of exactly `line` in `file` (short names compared).
bool AddressOfLine(const TDWarfTree& tree, const std::string& file, uint64_t line,
                   uint64_t* address);
// Address of exactly `line` in `file` (the name as the tables hold it) as
// unit `unitIndex` compiled it; else as any unit did (a header's code may
// lie in another unit only); else as AddressOfLine finds it.
bool AddressOfLineInUnit(const TDWarfTree& tree, uint32_t unitIndex, const std::string& file,
                         uint64_t line, uint64_t* address);
// Address of the epilogue of `file` (exact name) at the smallest line not
// below `line`.
bool EpilogueAddressFrom(const TDWarfTree& tree, const std::string& file, uint64_t line,
                         uint64_t* address);

// Bounds of the first subprogram (by last address) that holds `address`;
// of a subprogram of several ranges, the range that holds it.
bool BlockAt(const TDWarfTree& tree, uint64_t address, uint64_t* low, uint64_t* high);
// The first unit, in name order, that holds `address` (its range, or the
// ranges of its range list); null when none.
const TMeshOfDatalines* UnitAt(const TDWarfTree& tree, uint64_t address);
// How deep the innermost inlined copy of a function that holds `address`
// lies; 0 when none does.
int InlinedDepthAt(const TDWarfTree& tree, uint64_t address);
// The unit whose UnitIndex is `index`; null when none.
const TMeshOfDatalines* UnitByIndex(const TDWarfTree& tree, uint32_t index);

}  // namespace dwarf_lookup
