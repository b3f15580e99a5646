// D6 command words in text-section images, with their value words and
// relocations. Expected words are computed by hand from the word layout:
// opcode 31..25, format 24..23, type 22..19, paragraph end 18, F1 11..6, F2 5..0.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "d6_harness.h"
#include "qv_test_support.h"

namespace {

using namespace d6_test;

using Words = std::vector<uint32_t>;
using Texts = std::vector<std::string>;

struct WordCase {
  const char* command;  // the only command of its paragraph: it carries the end bit
  Words words;
  Texts relocations;
};

TEST(D6WriterTest, EveryOperandForm) {
  const WordCase cases[] = {
      {"add_l @1, @2", {0x02240042}, {}},
      {"abs_l #GPR1, 8", {0x0F240010, 8}, {}},          // F2 = GPR1 (8) * 2
      {"load_q [ #GPR0, 16 ]", {0xE144000F, 16}, {}},   // F2 = GPR0 (7) * 2 + 1
      {"wr_l @1, [ @2 ]", {0xECA40042}, {}},            // format 01
      {"abs_l [ @3 ]", {0x0EA40003}, {}},               // implicit F1 0, format 01
      {"add_l 5, [ 100 ]", {0x03A40001, 5, 100}, {}},   // format 11: V1 then V2
      {"add_l #GPR1, 0, [ #GPR2, 4 ]", {0x03A40413, 0, 4}, {}},
      {"add_l 0f1.5, 2", {0x03A40000, 0x3FC00000, 2}, {}},  // V1: single-precision bits
      {"add_l @1, -1", {0x03240040, 0xFFFFFFFF}, {}},
      {"sllcn_l @1, 5", {0xB0240045}, {}},              // immediate in F2, no value word
      {"sllcn_l @1, 70", {0xB0240046}, {}},             // 70 AND 63
      {"sllcn_l @1, p + 70", {0xB0240046}, {}},         // a label's offset, cut the same way
      {"setrg_q #SP, @1", {0xC0440101}, {}},
      {"modrg_l #GPR24, [ @2 ]", {0xCEA407C2}, {}},
      {"setjcnt_l #RETA, 3", {0xD1240040, 3}, {}},
      {"getrg_l #NXTP", {0xC8240080}, {}},
      {"getrg_l", {0xC8240000}, {}},
      {"setrg_q", {0xC0440000}, {}},  // no operands: format 00, both fields 0
      {"add_l @1, sym", {0x03240040, 0}, {"4 sym R_VOSTREL_32"}},
      {"add_l @1, [ sym + 8 ]", {0x03240041, 8}, {"4 sym R_VOSTREL_32"}},
      {"add_l sym, [ #GPR1, sym - 4 ]", {0x03A40011, 0, 0xFFFFFFFC}, {"4 sym R_VOSTREL_32", "8 sym R_VOSTREL_32"}},
      // A weak label is relocated by its name, as an undefined one is.
      {"add_l @1, p + 8\n.weak p", {0x03240040, 8}, {"4 p R_VOSTREL_32"}},
  };
  for (const WordCase& c : cases) {
    D6Harness h;
    ASSERT_TRUE(h.assemble(std::string("p: ") + c.command + "\n   complete\n")) << c.command << "\n" << h.messages();
    EXPECT_EQ(h.words(".text"), c.words) << c.command;
    EXPECT_EQ(h.relocations(".text"), c.relocations) << c.command;
  }
}

TEST(D6WriterTest, LabelReferencesAndValuesOfTheUnit) {
  D6Harness h;
  ASSERT_TRUE(h.assemble(".data\n"
                         "d:  .long 1\n"
                         "e:  .long 2\n"
                         ".text\n"
                         "p:  x := add_l @1, @2\n"
                         "    sub_l @x, #GPR1\n"
                         "    load_l [ e ]\n"
                         "    complete\n"
                         "q:  add_l @1, p\n"
                         "    complete\n"))
      << h.messages();
  EXPECT_EQ(h.words(".text"), (Words{0x02200042, 0x05200050, 0, 0xE1240001, 4, 0x03240040, 0}));
  EXPECT_EQ(h.relocations(".text"), (Texts{"10 .data R_VOSTREL_32", "18 .text R_VOSTREL_32"}));
}

TEST(D6WriterTest, ParagraphEndBitPerParagraph) {
  D6Harness h;
  ASSERT_TRUE(h.assemble("p:  add_l @1, @2\n"
                         "    sub_l @1, @2\n"
                         "    complete\n"
                         "q:  add_l @1, @2\n"
                         "    complete\n"))
      << h.messages();
  EXPECT_EQ(h.words(".text"), (Words{0x02200042, 0x04240042, 0x02240042}));
}

// Data, padding and blocks inside a paragraph: the data is written where it
// stands and the end bit still goes on the last command before `complete`.
TEST(D6WriterTest, DataInsideAParagraph) {
  D6Harness h;
  ASSERT_TRUE(h.assemble("p:  add_l @1, @2\n"
                         "    .long 0x11223344, ext\n"
                         "    sub_l @1, @2\n"
                         "    .byte 7\n"
                         "    .space 1, 8\n"
                         "    .fill 1, 2, 0x0A09\n"
                         "    .p2align 3, 0xEE\n"
                         "    complete\n"))
      << h.messages();
  EXPECT_EQ(h.words(".text"), (Words{0x02200042, 0x11223344, 0, 0x04240042, 0x0A090807, 0xEEEEEEEE}));
  EXPECT_EQ(h.bytes(".text").size(), 24u);
  EXPECT_EQ(h.relocations(".text"), (Texts{"8 ext R_VOSTREL_32"}));
}

TEST(D6WriterTest, ParagraphContinuedAfterASectionChange) {
  D6Harness h;
  ASSERT_TRUE(h.assemble("p:  add_l @1, @2\n"
                         ".data\n"
                         "    .long 5\n"
                         ".text\n"
                         "    sub_l @1, @2\n"
                         "    complete\n"))
      << h.messages();
  EXPECT_EQ(h.words(".text"), (Words{0x02200042, 0x04240042}));
  EXPECT_EQ(h.words(".data"), (Words{5}));
}

TEST(D6WriterTest, AlignmentBetweenParagraphsPadsWithItsFill) {
  D6Harness h;
  ASSERT_TRUE(h.assemble("p:  add_l @1, @2\n"
                         "    complete\n"
                         "    .p2align 3, 0xAA\n"
                         "q:  sub_l @1, @2\n"
                         "    complete\n"))
      << h.messages();
  EXPECT_EQ(h.words(".text"), (Words{0x02240042, 0xAAAAAAAA, 0x04240042}));
}

// The immediate is calculated by the pass after forming, so a symbol set
// further down still gives its value, and the definitions it passes through
// keep theirs for every other use.
TEST(D6WriterTest, ImmediatesKnownOnlyAfterForming) {
  struct Case {
    const char* source;
    Words text;
    Words data;
    Texts dataRelocations;
  };
  const Case cases[] = {
      {"p:  sllcn_l @1, N\n    complete\n    .set N, 5\n", {0xB0240045}, {}, {}},
      {".set N, M\np: sllcn_l @1, N\n complete\n.set M, 5\n.data\n.long N\n", {0xB0240045}, {5}, {}},
      {".set N, L\np: sllcn_l @1, N\n complete\n.data\n.long N\n.long 7\nL: .long 3\n",
       {0xB0240048},
       {8, 7, 3},
       {"0 .data R_VOSTREL_32"}},
      // Labels in two blocks: their distance exists only once the padding is known.
      {".data\na: .byte 1\n.p2align 3\nb: .long 2\n.text\np: sllcn_l @1, b - a\n complete\n",
       {0xB0240048},
       {1, 0, 2},
       {}},
  };
  for (const Case& c : cases) {
    D6Harness h;
    ASSERT_TRUE(h.assemble(c.source)) << c.source << "\n" << h.messages();
    EXPECT_EQ(h.messages(), "") << c.source;
    EXPECT_EQ(h.words(".text"), c.text) << c.source;
    EXPECT_EQ(h.words(".data"), c.data) << c.source;
    EXPECT_EQ(h.relocations(".data"), c.dataRelocations) << c.source;
  }
}

// The .text of fixtures/d6/paragraphs.s, computed by hand.
const Words kParagraphsText = {
    // start:
    0xE1400010, 0x00000010,  // load_q #GPR1, 16           code 112, format 10, type 8, F2 = GPR1 (8) * 2
    0x02A00041,              // add_l @1, [ @1 ]           format 01
    0xC4A40082,              // setjt_l @2, [ @2 ]         code 98, paragraph end
    // loop:
    0xC8200080,              // x := getrg_l #NXTP         F1 = 2
    0x03A000C1, 8, 0,        // add_l [ #RETA, 8 ], [ table ]  format 11, F1 = 1 * 2 + 1, F2 = 1
    0x04200081,              // sub_l @x, @1               x is 2 back
    0xB0200047,              // sllcn_l @1, 7
    0xEC240042,              // wr_l @1, @2                paragraph end
    0x00000000,              // .p2align 3
    // done:
    0xC0440100,              // setrg_q #SP, @0            F1 = 4, paragraph end
};
const Words kParagraphsData = {0x10, 0x20};

std::string fixture(const std::string& name) { return std::string(QV_FIXTURES_DIR) + "/d6/" + name; }

// Several paragraphs through every stage of the assembler.
TEST(D6WriterTest, FixtureThroughEveryStage) {
  std::ifstream in(fixture("paragraphs.s"));
  ASSERT_TRUE(in) << "missing fixture";
  const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  D6Harness h;
  ASSERT_TRUE(h.assemble(source)) << h.messages();
  EXPECT_EQ(h.messages(), "");
  EXPECT_EQ(h.words(".text"), kParagraphsText);
  EXPECT_EQ(h.relocations(".text"), (Texts{"1c .data R_VOSTREL_32"}));
  EXPECT_EQ(h.words(".data"), kParagraphsData);
}

#ifdef QV_AS_PATH

using qv_test::run;

Words sectionWords(const std::string& object, const std::string& section) {
  const std::string out = object + section + ".bin";
  run("objcopy -I elf32-little -O binary --only-section=" + section + " " + object + " " + out);
  std::ifstream in(out, std::ios::binary);
  const std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Words w;
  for (size_t i = 0; i + 4 <= b.size(); i += 4)
    w.push_back(uint32_t(uint8_t(b[i])) | uint32_t(uint8_t(b[i + 1])) << 8 | uint32_t(uint8_t(b[i + 2])) << 16 |
                uint32_t(uint8_t(b[i + 3])) << 24);
  return w;
}

// The real assembler on the same fixture, read back with binutils.
TEST(D6WriterTest, AssemblerWritesTheWordsIntoTheObject) {
  const std::string object = D6Harness::dir() + "paragraphs.o";
  ASSERT_EQ(std::system((std::string(QV_AS_PATH) + " -o " + object + " " + fixture("paragraphs.s")).c_str()), 0);
  EXPECT_EQ(sectionWords(object, ".text"), kParagraphsText);
  EXPECT_EQ(sectionWords(object, ".data"), kParagraphsData);

  // One relocation of type 3 (R_VOSTREL_32) at 0x1c against the .data section symbol.
  const std::string relocs = run("readelf -rW " + object);
  EXPECT_NE(relocs.find(".rel.text' at offset"), std::string::npos) << relocs;
  EXPECT_NE(relocs.find("contains 1 entry"), std::string::npos) << relocs;
  const size_t at = relocs.find("\n0000001c ");
  ASSERT_NE(at, std::string::npos) << relocs;
  const std::string line = relocs.substr(at + 1, relocs.find('\n', at + 1) - at - 1);
  std::istringstream fields(line);
  std::string offset, info;
  fields >> offset >> info;
  EXPECT_EQ(info.substr(info.size() - 2), "03") << line;
  EXPECT_EQ(line.substr(line.size() - 5), ".data") << line;
}
#endif

}  // namespace
