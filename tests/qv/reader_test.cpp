// Stacked source reader: characters, positions and the running line number
// across nested files and in-memory texts; end codes and read errors.
#include "qv_reader.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace qv {
namespace {

std::string fixture(const std::string& name) { return std::string(QV_FIXTURES_DIR) + "/reader/" + name; }

// Exposes the current source so a test can place it.
class TestReader : public Reader {
public:
  Source& current() { return *cs; }
  using Reader::popSource;
  using Reader::pushSource;
};

// What a reader shows at one moment. The look is wider than a character because the end codes lie
// below -128, outside the range of a signed byte. The line and col belong to the source being
// read, while throughLine keeps running across nested sources.
struct Step {
  int32_t look;
  uint32_t line, col, throughLine;
};

bool operator==(const Step& a, const Step& b) {
  return a.look == b.look && a.line == b.line && a.col == b.col && a.throughLine == b.throughLine;
}

// Lets a failed EXPECT_EQ print readable steps. The look comes out as a number, so 'a' shows as 97
// and the end codes stay distinguishable.
std::ostream& operator<<(std::ostream& out, const Step& s) {
  return out << "{" << s.look << " " << s.line << ":" << s.col << " t" << s.throughLine << "}";
}

Step here(const Reader& r) {
  return Step{r.look(), r.location().line, r.location().col, r.location().throughLine};
}

// The steps of `count` getChar calls.
std::vector<Step> read(Reader& r, int count) {
  // The state before the first getChar is not among the steps, so tests that care about it check
  // here() first.
  std::vector<Step> steps;
  for (int i = 0; i < count; ++i) {
    r.getChar();
    steps.push_back(here(r));
  }
  return steps;
}

std::shared_ptr<Alias> makeAlias(const std::string& text) {
  auto alias = std::make_shared<Alias>();
  alias->location = std::make_shared<Location>();
  alias->value = text;
  return alias;
}

const int32_t kEof = Reader::END_OF_FILE;
const int32_t kEod = Reader::END_OF_DATA;
const int32_t kErr = Reader::END_OF_ERROR;

TEST(ReaderTest, EmptyReaderStaysAtEndOfData) {
  Reader r;
  EXPECT_EQ(r.look(), kEod);
  r.getChar();
  r.getChar();
  EXPECT_EQ(r.look(), kEod);
  EXPECT_EQ(r.peekChar(), kEod);
  r.end();
  // Neither reading nor end() on an empty reader advances the running line, which starts at 1.
  EXPECT_EQ(here(r), (Step{kEod, 0, 0, 1}));
  EXPECT_FALSE(r.isError());
}

TEST(ReaderTest, FileWithoutFinalLineEnd) {
  Reader r;
  ASSERT_TRUE(r.insertFile(fixture("ab.txt")));
  // Inserting a file reads nothing yet: a blank stands at column 0 until the first getChar.
  EXPECT_EQ(here(r), (Step{' ', 1, 0, 1}));
  EXPECT_EQ(r.location().fileName(), fixture("ab.txt"));
  // The end code takes the column after the last character. Leaving the file then adds one to
  // throughLine, 1 to 2, and more calls at the bottom add nothing.
  std::vector<Step> expected = {
      {'a', 1, 1, 1}, {'b', 1, 2, 1}, {kEof, 1, 3, 1}, {kEod, 0, 0, 2}, {kEod, 0, 0, 2},
  };
  EXPECT_EQ(read(r, 5), expected);
}

TEST(ReaderTest, LineEndStandsAfterItsLine) {
  Reader r;
  ASSERT_TRUE(r.insertFile(fixture("a_newline_b.txt")));
  std::vector<Step> expected = {{'a', 1, 1, 1}, {'\n', 1, 2, 1}, {'b', 2, 1, 2}, {kEof, 2, 2, 2}};
  EXPECT_EQ(read(r, 4), expected);
}

TEST(ReaderTest, HighByteArrivesNegative) {
  Reader r;
  ASSERT_TRUE(r.insertFile(fixture("byte_e9.bin")));
  r.getChar();
  // Byte 0xE9 is 233, and as a signed char 233 - 256 = -23.
  EXPECT_EQ(r.look(), -23);
}

TEST(ReaderTest, CrBeforeLfIsDroppedAndALoneCrEndsALine) {
  Reader r;
  ASSERT_TRUE(r.insertFile(fixture("crlf.txt")));  // a CR LF b CR c CR LF
  // Eight bytes give six characters, since the CR of each CR LF pair vanishes and takes no column.
  // After a final line end the end code stands at column 1 of the next line, here 4.
  std::vector<Step> expected = {{'a', 1, 1, 1}, {'\n', 1, 2, 1}, {'b', 2, 1, 2}, {'\n', 2, 2, 2},
                                {'c', 3, 1, 3}, {'\n', 3, 2, 3}, {kEof, 4, 1, 4}};
  EXPECT_EQ(read(r, 7), expected);
}

TEST(ReaderTest, CrBeforeLfIsDroppedAcrossReadBlocks) {
  // Put CR LF pairs on every offset around a typical block boundary.
  std::string dir = std::string(QV_BUILD_DIR) + "/reader_test_XXXXXX";
  // mkdtemp fills in the X's in place, so the path may be built from dir only afterwards.
  ASSERT_NE(mkdtemp(&dir[0]), nullptr);
  std::string path = dir + "/crlf_blocks.txt";
  std::string expected;
  {
    // The block closes the stream, so all bytes are in the file before the reader opens it.
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < 9000; ++i) {
      out << (i % 7 == 0 ? "\r\n" : "x");
      expected += (i % 7 == 0 ? "\n" : "x");
    }
    out << "\r\r\r";  // lone CRs at the very end end lines
    expected += "\n\n\n";
  }
  Reader r;
  ASSERT_TRUE(r.insertFile(path));
  std::string text;
  // Characters run from -128 up, so the loop stops at any end code, a read error included; the
  // next check makes sure it was the plain end of the file.
  for (r.getChar(); r.look() >= -128; r.getChar()) text += static_cast<char>(r.look());
  EXPECT_EQ(r.look(), kEof);
  EXPECT_EQ(text, expected);
  std::remove(path.c_str());
  rmdir(dir.c_str());
}

TEST(ReaderTest, InnerFileResumesAtThePushedCharacter) {
  Reader r;
  ASSERT_TRUE(r.insertFile(fixture("outer.txt")));  // 1 2 3 next
  while (r.look() != 'n') r.getChar();
  EXPECT_EQ(here(r), (Step{'n', 4, 1, 4}));
  ASSERT_TRUE(r.insertFile(fixture("ab.txt")));
  EXPECT_EQ(here(r), (Step{' ', 1, 0, 4}));
  // The inner file has its own line and col but goes on with throughLine 4. Leaving it makes that
  // 5 and delivers the 'n' that was current at the insertion again, at its old position 4:1.
  std::vector<Step> expected = {
      {'a', 1, 1, 4}, {'b', 1, 2, 4}, {kEof, 1, 3, 4}, {'n', 4, 1, 5}, {'e', 4, 2, 5},
  };
  EXPECT_EQ(read(r, 5), expected);
}

TEST(ReaderTest, IncludedFileAdvancesRunningLineNumber) {
  TestReader r;
  ASSERT_TRUE(r.insertFile(fixture("ab.txt")));
  r.getChar();
  r.current().location.throughLine = 10;
  ASSERT_TRUE(r.insertFile(fixture("three_lines.txt")));
  while (r.look() != kEof) r.getChar();
  // Three line ends lift the running number from 10 to 13, and leaving the file makes it 14.
  EXPECT_EQ(r.location().throughLine, 13u);
  r.getChar();
  EXPECT_EQ(here(r), (Step{'a', 1, 1, 14}));
}

TEST(ReaderTest, InlineAliasGivesBackThePushedCharacter) {
  TestReader r;
  r.insertFile(fixture("ab.txt"));
  r.getChar();
  // Neither value matches the file, so getting both back below proves that the saved state is
  // restored, not read again.
  r.current().look = ';';
  r.current().location.col = 7;
  auto alias = makeAlias("xy");
  r.insertAlias(alias, true);
  EXPECT_EQ(alias->applyed, 1);
  EXPECT_EQ(here(r), (Step{' ', 1, 7, 1}));
  // An inline text continues the column of the source below, 7 to 8 and 9. It ends without an end
  // code and without a step of throughLine, and ';' returns at its own column 7.
  std::vector<Step> expected = {{'x', 1, 8, 1}, {'y', 1, 9, 1}, {';', 1, 7, 1}};
  EXPECT_EQ(read(r, 3), expected);
  EXPECT_EQ(alias->applyed, 0);
}

TEST(ReaderTest, NonInlineTextEndsLikeAFile) {
  Reader r;
  auto alias = makeAlias("z\n");
  r.insertAlias(alias, false);
  // Without inlining the text gets an end code like a file. Its line end takes throughLine from 1
  // to 2, and leaving it to 3.
  std::vector<Step> expected = {{'z', 0, 1, 1}, {'\n', 0, 2, 1}, {kEof, 1, 1, 2}, {kEod, 0, 0, 3}};
  EXPECT_EQ(read(r, 4), expected);
  EXPECT_EQ(alias->applyed, 0);
}

// The text is read from the source's own copy: redefining the alias while
// it is read changes nothing; an empty text ends at once, and bytes above
// 127 arrive negative as from files.
TEST(ReaderTest, AliasTextIsReadFromItsOwnCopy) {
  Reader r;
  auto alias = makeAlias("a\xE9");
  r.insertAlias(alias, false);
  alias->value = "zzzz";
  auto empty = makeAlias("");
  r.getChar();
  r.insertAlias(empty, true);
  // The empty text has nothing to give, so the peek falls through to the 'a' that was current when
  // it was pushed; the next getChar delivers that 'a' once more.
  EXPECT_EQ(r.peekChar(), 'a');
  std::vector<Step> expected = {{'a', 0, 1, 1}, {-23, 0, 2, 1}, {kEof, 0, 3, 1}, {kEod, 0, 0, 2}};
  EXPECT_EQ(read(r, 4), expected);
  EXPECT_EQ(empty->applyed, 0);
}

TEST(ReaderTest, AliasCountsEveryActiveSource) {
  auto alias = makeAlias("q");
  {
    Reader r;
    r.insertAlias(alias, false);
    r.insertAlias(alias, false);
    // A count, not a flag: the same alias may be active in several sources at once.
    EXPECT_EQ(alias->applyed, 2);
  }
  EXPECT_EQ(alias->applyed, 0);  // the reader's destruction releases both
}

TEST(ReaderTest, MissingFileIsReportedAndNothingPushed) {
  Reader r;
  size_t names = FileNameVector::get().size();
  EXPECT_FALSE(r.insertFile("no/such/file.s"));
  EXPECT_TRUE(r.isError());
  EXPECT_EQ(r.lastError(), "can't open file 'no/such/file.s' for reading");
  // A file that fails to open leaves no entry in the list of names.
  EXPECT_EQ(FileNameVector::get().size(), names);
  EXPECT_EQ(r.look(), kEod);

  EXPECT_FALSE(r.insertFile("other.s"));  // texts accumulate until the next read
  EXPECT_EQ(r.lastError(),
            "can't open file 'no/such/file.s' for readingcan't open file 'other.s' for reading");
  r.getChar();
  EXPECT_FALSE(r.isError());
}

TEST(ReaderTest, ReadErrorEndsTheSource) {
  Reader r;
  ASSERT_TRUE(r.insertFile(fixture("outer.txt")));
  r.getChar();
  // Opening succeeds, so the failure shows up only at the first getChar.
  ASSERT_TRUE(r.insertFile("/proc/self/mem"));  // a regular file whose first bytes cannot be read
  r.getChar();
  EXPECT_EQ(r.look(), kErr);
  EXPECT_EQ(r.lastError(), "can't read data from file");
  EXPECT_EQ(r.peekChar(), '1');  // what the next getChar makes current
  r.getChar();
  // The failed source is left like an ended one: the pushed '1' returns, throughLine goes from 1
  // to 2, and this read clears the error text.
  EXPECT_EQ(here(r), (Step{'1', 1, 1, 2}));
  EXPECT_FALSE(r.isError());
}

// Only regular files are opened: a FIFO would block in open, a device or a
// directory never gives text. The reason follows the can't-open text, and
// nothing is pushed.
TEST(ReaderTest, OnlyRegularFilesAreOpened) {
  std::string dir = std::string(QV_BUILD_DIR) + "/reader_fifo_XXXXXX";
  ASSERT_NE(mkdtemp(&dir[0]), nullptr);
  const std::string fifo = dir + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The name with a NUL needs its explicit length, or the string would stop at "a"; the message
  // shows the NUL as a backslash and a zero. A missing file gets no reason after the text.
  const struct {
    std::string name;
    std::string error;
  } cases[] = {
      {fifo, "can't open file '" + fifo + "' for reading: no regular file"},
      {"/dev/zero", "can't open file '/dev/zero' for reading: no regular file"},
      {QV_FIXTURES_DIR "/reader", "can't open file '" QV_FIXTURES_DIR "/reader' for reading: no regular file"},
      {std::string("a\0b", 3), "can't open file 'a\\0b' for reading: the name holds a NUL character"},
      {dir + "/missing", "can't open file '" + dir + "/missing' for reading"},
  };
  for (const auto& c : cases) {
    // A fresh reader for each case, because error texts accumulate until the next read.
    Reader r;
    EXPECT_FALSE(r.insertFile(c.name));
    EXPECT_EQ(r.lastError(), c.error);
    EXPECT_EQ(r.look(), Reader::END_OF_DATA);
  }
  unlink(fifo.c_str());
  rmdir(dir.c_str());
}

TEST(ReaderTest, EndAbandonsTheRestOfTheSource) {
  Reader r;
  ASSERT_TRUE(r.insertFile(fixture("outer.txt")));
  ASSERT_TRUE(r.insertFile(fixture("three_lines.txt")));
  r.getChar();
  r.end();
  // The end code stands one column past the last character read, and the lines skipped do not
  // count in throughLine.
  EXPECT_EQ(here(r), (Step{kEof, 1, 2, 1}));
  r.getChar();
  EXPECT_EQ(here(r), (Step{' ', 1, 0, 2}));  // back in outer.txt where it stood
  r.getChar();
  EXPECT_EQ(r.look(), '1');
}

TEST(ReaderTest, PeekShowsTheNextCharacterWithoutMoving) {
  Reader r;
  ASSERT_TRUE(r.insertFile(fixture("ab.txt")));
  r.getChar();
  EXPECT_EQ(r.peekChar(), 'b');
  EXPECT_EQ(r.peekChar(), 'b');
  EXPECT_EQ(r.look(), 'a');
  r.getChar();
  // The end code of a file can be peeked at while its last character is still current.
  EXPECT_EQ(r.peekChar(), kEof);
  r.getChar();
  EXPECT_EQ(r.look(), kEof);
}

TEST(ReaderTest, PeekAtTheEndOfAnInlineTextShowsTheSourceBelow) {
  TestReader r;
  r.insertFile(fixture("ab.txt"));
  r.getChar();
  r.insertAlias(makeAlias("x"), true);
  r.getChar();
  EXPECT_EQ(r.look(), 'x');
  // An inline text has no end code, so what follows 'x' is the character pushed below it.
  EXPECT_EQ(r.peekChar(), 'a');
  r.getChar();
  EXPECT_EQ(r.look(), 'a');
}

TEST(ReaderDeathTest, StackMisuseAsserts) {
  TestReader r;
  // Each death test runs its statement in a child process, so the reader here is still empty for
  // the second check.
  EXPECT_DEATH(r.pushSource(nullptr), "invalid source");
  EXPECT_DEATH(r.popSource(), "bottom");
}

}  // namespace
}  // namespace qv
