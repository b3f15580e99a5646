// An ELF string table whose names share bytes: a name that is an entry of
// the table, or the tail of one, takes the bytes of the first such entry,
// where a search of the table for the name and its NUL would find it.
//
//   StringTable t;                   // bytes "\0"
//   uint32_t a = t.add(".rel.text"), b = t.add(".text"), c = t.add(".te");
//   t.offset(a), t.offset(b), t.offset(c);   // 1, 5 (a tail of ".rel.text"), 11
//   t.bytes();                       // "\0.rel.text\0.te\0"
//
// Names are gathered and get their offsets when one is asked for, all those
// added so far at once. Sorted by their spelling read backwards, the names
// that end in a given name follow it in one run, so that one pass over the
// sorted names finds, for each, the first name that ends in it: a table of
// a hundred thousand names costs a sort, not an index of every tail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

class StringTable {
public:
  StringTable() { clear(); }

  // The empty table: the bytes "\0", no names.
  void clear();
  // Notes `name`, cut at a NUL as a reader of the table sees it; returns
  // the number by which its offset is asked for.
  uint32_t add(std::string_view name);
  // The offset of name `number`: 0 for an empty name.
  uint32_t offset(uint32_t number);
  // The table with every name added so far.
  const std::string& bytes();

private:
  struct Name {
    size_t begin;  // in mChars
    uint32_t length;
  };
  std::string_view name(uint32_t number) const { return {mChars.data() + mNames[number].begin, mNames[number].length}; }
  void settle();
  // Each name among all of them settled once more in one pass.
  void settleAll();
  // Each name after the settled ones looked up in the bytes.
  void settleBySearch();
  void append(uint32_t number);

  std::string mChars;          // the names one after the other
  std::vector<Name> mNames;    // in the order added
  std::vector<uint32_t> mOffsets;  // of the names settled so far
  std::string mBytes;
};

}  // namespace qv
