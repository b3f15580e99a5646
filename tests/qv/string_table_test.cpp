// String tables: a name takes the bytes of the first entry it is the tail
// of, as a search of the table for the name and its NUL would find them,
// whether its offset is asked for at once, after many other names, or after
// the table was read in between.
#include "qv_string_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace qv {
namespace {

// The table a search for each name makes, name by name: the offsets and the bytes.
struct Expected {
  std::vector<uint32_t> offsets;
  std::string bytes;
};

Expected searched(const std::vector<std::string>& names) {
  Expected e{{}, std::string(1, '\0')};
  for (const std::string& whole : names) {
    const std::string name = whole.substr(0, whole.find('\0'));
    if (name.empty()) {
      e.offsets.push_back(0);
      continue;
    }
    size_t at = e.bytes.find(name + '\0');
    if (at == std::string::npos) {
      at = e.bytes.size();
      e.bytes += name + '\0';
    }
    e.offsets.push_back(static_cast<uint32_t>(at));
  }
  return e;
}

// Adds the names, reading an offset after every `readEvery`-th (0: only at the end).
void checkTable(const std::vector<std::string>& names, size_t readEvery) {
  const Expected expected = searched(names);
  StringTable table;
  std::vector<uint32_t> numbers;
  for (size_t i = 0; i < names.size(); ++i) {
    numbers.push_back(table.add(names[i]));
    if (readEvery != 0 && (i + 1) % readEvery == 0) {
      EXPECT_EQ(table.offset(numbers.back()), expected.offsets[i]) << i;
    }
  }
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(table.offset(numbers[i]), expected.offsets[i]) << names[i];
  EXPECT_EQ(table.bytes(), expected.bytes);
}

TEST(StringTable, NamesShareTheBytesOfTheFirstEntryTheyEnd) {
  struct Case {
    const char* what;
    std::vector<std::string> names;
    std::vector<uint32_t> offsets;
    std::string bytes;
  };
  const Case cases[] = {
      {"no names", {}, {}, std::string(1, '\0')},
      {"a tail of an earlier entry", {".rel.text", ".text", ".te"}, {1, 5, 11}, std::string("\0.rel.text\0.te\0", 15)},
      {"an entry whose tail came before is not shared", {".text", ".rel.text"}, {1, 7},
       std::string("\0.text\0.rel.text\0", 17)},
      {"the first of two entries that end alike", {"a.x", "b.x", ".x", "x"}, {1, 5, 2, 3},
       std::string("\0a.x\0b.x\0", 9)},
      {"a name given twice, and an empty one", {"abc", "", "abc", "bc"}, {1, 0, 1, 2}, std::string("\0abc\0", 5)},
      {"a name cut at its NUL", {std::string("ab\0cd", 5), "b"}, {1, 2}, std::string("\0ab\0", 4)},
      {"a name cut to nothing", {std::string("\0x", 2)}, {0}, std::string(1, '\0')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StringTable table;
    std::vector<uint32_t> numbers;
    for (const std::string& name : c.names) numbers.push_back(table.add(name));
    for (size_t i = 0; i < numbers.size(); ++i) EXPECT_EQ(table.offset(numbers[i]), c.offsets[i]) << i;
    EXPECT_EQ(table.bytes(), c.bytes);
    checkTable(c.names, 1);
  }
}

// Names of a few letters, so that many end in one another, in every order
// of reading: all at the end (one pass over all), after each (a search of
// the bytes), and after runs longer than a search takes (all again).
TEST(StringTable, ManyNamesAsASearchWouldPlaceThem) {
  std::mt19937 random(20261217);
  std::vector<std::string> names;
  for (int i = 0; i < 3000; ++i) {
    std::string name(1 + random() % 6, 'a');
    for (char& c : name) c = static_cast<char>('a' + random() % 3);
    names.push_back(name);
  }
  for (size_t readEvery : {size_t(0), size_t(1), size_t(7), size_t(100)}) {
    SCOPED_TRACE(readEvery);
    checkTable(names, readEvery);
  }
}

TEST(StringTable, ClearedTableStartsAgain) {
  StringTable table;
  table.add("first");
  EXPECT_EQ(table.bytes(), std::string("\0first\0", 7));
  table.clear();
  EXPECT_EQ(table.offset(table.add("irst")), 1u);
  EXPECT_EQ(table.bytes(), std::string("\0irst\0", 6));
}

}  // namespace
}  // namespace qv
