// Locations: printing rules and the file-name table.
#include "qv_location.h"

#include <gtest/gtest.h>

#include <sstream>

namespace qv {
namespace {

// The tests build Location values against the shared name table FileNameVector::get() and check
// the text they print and the fields they keep. addFileName appends a name and returns its index,
// which is the file number a Location takes. The tests here only add to the table, so what one
// test adds stays for the next, and expected indices are taken from the table's size at the time
// rather than written as numbers.
uint32_t addFileName(const std::string& name) {
  FileNameVector::get().push_back(name);
  return static_cast<uint32_t>(FileNameVector::get().size() - 1);
}

TEST(LocationTest, PrintsLineAndColumnOnlyWhenKnown) {
  uint32_t file = addFileName("a.s");
  struct Case {
    uint32_t line, col;
    const char* text;
  } cases[] = {
      {12, 7, "a.s:12:7: "},
      {12, 0, "a.s:12: "},
      {0, 7, "a.s: "},  // no column without a line
      {0, 0, "a.s: "},
  };
  for (const Case& c : cases) {
    Location loc(5, file, c.line, c.col);
    EXPECT_EQ(loc.asString(), c.text);
    std::ostringstream out;
    loc.print(out);
    EXPECT_EQ(out.str(), c.text);
  }
}

TEST(LocationTest, PrintsNumbersInDecimalAndLeavesStreamDecimal) {
  uint32_t file = addFileName("b.s");
  std::ostringstream out;
  out << std::hex;
  Location(1, file, 16, 10).print(out) << 255;
  EXPECT_EQ(out.str(), "b.s:16:10: 255");
}

TEST(LocationTest, DefaultIsBottomPosition) {
  Location loc;
  EXPECT_EQ(loc.throughLine, 1u);
  EXPECT_EQ(loc.file, 0u);
  EXPECT_EQ(loc.line, 0u);
  EXPECT_EQ(loc.col, 0u);
}

TEST(LocationTest, NamedLocationAppendsAnEntryEveryTime) {
  size_t before = FileNameVector::get().size();
  Location first(std::string("ld"));
  EXPECT_EQ(first.file, before);
  EXPECT_EQ(FileNameVector::get().size(), before + 1);
  EXPECT_EQ(first.fileName(), "ld");
  EXPECT_EQ(first.throughLine, 1u);
  EXPECT_EQ(first.line, 0u);

  Location second(std::string("ld"));
  EXPECT_EQ(second.file, before + 1);
  EXPECT_EQ(FileNameVector::get().size(), before + 2);
  EXPECT_EQ(second.asString(), "ld: ");
}

TEST(LocationTest, CopyKeepsAllFields) {
  Location a(9, 0, 3, 4);
  Location b;
  b = a;
  Location c(a);
  for (const Location* l : {&b, &c}) {
    EXPECT_EQ(l->throughLine, 9u);
    EXPECT_EQ(l->file, 0u);
    EXPECT_EQ(l->line, 3u);
    EXPECT_EQ(l->col, 4u);
  }
}

TEST(LocationDeathTest, FileIndexOutOfTableAsserts) {
  // Ten past the current size stays outside the table however many names earlier tests have added.
  Location loc(1, static_cast<uint32_t>(FileNameVector::get().size() + 10), 1, 1);
  EXPECT_DEATH(loc.fileName(), "wrong file index");
  EXPECT_DEATH(loc.asString(), "wrong file index");
}

}  // namespace
}  // namespace qv
