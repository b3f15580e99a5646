// Section images of data sections and the relocation entries of their values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "d6_harness.h"

namespace {

using namespace d6_test;

using Bytes = std::vector<uint8_t>;
using Texts = std::vector<std::string>;

struct FillCase {
  const char* source;  // assembled into .data
  Bytes bytes;
  Texts relocations;
};

TEST(ImageFillTest, DataItems) {
  const FillCase cases[] = {
      {".long 0x11223344", {0x44, 0x33, 0x22, 0x11}, {}},
      {".quad 5", {5, 0, 0, 0, 0, 0, 0, 0}, {}},
      {".short -2\n.byte 0x1FF", {0xFE, 0xFF, 0xFF}, {}},
      {".float -0f1.5", {0x00, 0x00, 0xC0, 0xBF}, {}},
      {".double 0f0.5", {0, 0, 0, 0, 0, 0, 0xE0, 0x3F}, {}},
      {".fill 3, 1, 0x41", {0x41, 0x41, 0x41}, {}},
      {".fill 2, 3, 0x112233", {0x33, 0x22, 0x11, 0x33, 0x22, 0x11}, {}},
      {".fill 2, 2", {0, 0, 0, 0}, {}},
      {".space 3, 0x7", {7, 7, 7}, {}},
      {".string16 \"ab\"", {0x61, 0, 0x62, 0, 0, 0}, {}},
      {".ascii \"hi\"", {'h', 'i'}, {}},
      {".uleb128 300", {0xAC, 0x02}, {}},
      {".byte 1\n.p2align 2, 0x1FF\n.byte 2", {1, 0xFF, 0xFF, 0xFF, 2}, {}},
      {".byte 1\n.p2align 2\n.byte 2", {1, 0, 0, 0, 2}, {}},
      // A label of the unit is relocated against its section, holding its offset.
      {".long 0\nsym: .long sym", {0, 0, 0, 0, 4, 0, 0, 0}, {"4 .data R_VOSTREL_32"}},
      {".byte 0\n.byte lbl\nlbl:", {0, 2}, {"1 .data R_VOSTREL_8"}},
      {".short lbl + 2\n.text\nlbl:", {2, 0}, {"0 .text R_VOSTREL_16"}},
      {".quad lbl\n.text\n.long 0\nlbl:", {4, 0, 0, 0, 0, 0, 0, 0}, {"0 .text R_VOSTREL_64"}},
      // A reference that stays a symbol reference is relocated by the symbol's name.
      {".long ext\n.long ext + 3", {0, 0, 0, 0, 3, 0, 0, 0}, {"0 ext R_VOSTREL_32", "4 ext R_VOSTREL_32"}},
      {".comm c, 4\n.long c", {0, 0, 0, 0}, {"0 c R_VOSTREL_32"}},
      {".section .rodata.str, \"aMS\", @progbits, 1\nm: .asciz \"x\"\n.data\n.long m + 1", {1, 0, 0, 0},
       {"0 m R_VOSTREL_32"}},
      // A weak symbol with an address may be replaced at link time: a value
      // that is the symbol plus or minus a number is relocated by its name,
      // holding only the number; label or .set alias alike.
      {".long 0\n.weak w\nw: .long w, w + 4, 4 + w, w - 1",
       {0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF},
       {"4 w R_VOSTREL_32", "8 w R_VOSTREL_32", "c w R_VOSTREL_32", "10 w R_VOSTREL_32"}},
      {".long h\n.weak h\n.set h, d\n.text\n.long 0\nd:", {0, 0, 0, 0}, {"0 h R_VOSTREL_32"}},
      // Anything else takes its address: a difference, an absolute weak
      // symbol, a name that a .set equates to the weak one.
      {".weak w\nw: .long e - w, w - w\ne:", {8, 0, 0, 0, 0, 0, 0, 0}, {}},
      {".weak a\n.set a, 5\n.long a", {5, 0, 0, 0}, {}},
      {".long 0\n.weak w\nw: .set y, w\n.long y", {0, 0, 0, 0, 4, 0, 0, 0}, {"4 .data R_VOSTREL_32"}},
      // Differences of labels are absolute: no entry.
      {"a: .long b - a\nb:", {4, 0, 0, 0}, {}},
  };
  for (const FillCase& c : cases) {
    D6Harness h;
    ASSERT_TRUE(h.assemble(std::string(".data\n") + c.source + "\n")) << c.source << "\n" << h.messages();
    EXPECT_EQ(h.bytes(".data"), c.bytes) << c.source;
    EXPECT_EQ(h.relocations(".data"), c.relocations) << c.source;
  }
}

// A number is cut to its field as always, but with a warning at the value
// unless it fits as a signed or an unsigned number. Relocatable values are
// the linker's to check.
TEST(ImageFillTest, ValuesCutToTheirWidthAreWarnedAbout) {
  struct Case {
    const char* source;  // assembled into .data, from line 2
    Bytes bytes;
    const char* messages;
  };
  const Case cases[] = {
      {".byte 300", {0x2C}, "t.s:2:7: warning: value 0x12c truncated to 0x2c\n"},
      {".byte 0x1ff", {0xFF}, "t.s:2:7: warning: value 0x1ff truncated to 0xff\n"},
      {".short 70000", {0x70, 0x11}, "t.s:2:8: warning: value 0x11170 truncated to 0x1170\n"},
      {".long 0x100000001", {1, 0, 0, 0}, "t.s:2:7: warning: value 0x100000001 truncated to 0x1\n"},
      {".byte -129", {0x7F}, "t.s:2:7: warning: value 0xffffffffffffff7f truncated to 0x7f\n"},
      {".byte 1, 2 * 200, 3", {1, 0x90, 3}, "t.s:2:10: warning: value 0x190 truncated to 0x90\n"},
      // Values of symbols are checked once calculated, at the reference.
      {".set big, 300\n.byte big, big + 1", {0x2C, 0x2D},
       "t.s:3:7: warning: value 0x12c truncated to 0x2c\nt.s:3:12: warning: value 0x12d truncated to 0x2d\n"},
      {"a: .skip 3\nb: .byte (b - a) * 100", {0, 0, 0, 0x2C}, "t.s:3:10: warning: value 0x12c truncated to 0x2c\n"},
      // What fits as a signed or an unsigned number passes.
      {".byte -1, 255, -128\n.short 65535, -32768\n.long 0xffffffff, -2147483648\n.quad -1",
       {0xFF, 0xFF, 0x80, 0xFF, 0xFF, 0x00, 0x80, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x80,
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
       ""},
      {".float -0f1.5", {0x00, 0x00, 0xC0, 0xBF}, ""},
      // A relocated value holds an addend: no warning.
      {".byte lbl + 300\nlbl:", {0x2D}, ""},
  };
  for (const Case& c : cases) {
    D6Harness h;
    ASSERT_TRUE(h.assemble(std::string(".data\n") + c.source + "\n")) << c.source << "\n" << h.messages();
    EXPECT_EQ(h.bytes(".data"), c.bytes) << c.source;
    EXPECT_EQ(h.messages(), c.messages) << c.source;
    EXPECT_EQ(h.errors(), 0) << c.source;
  }
}

TEST(ImageFillTest, DataBetweenCommandsIsCheckedToo) {
  D6Harness h;
  ASSERT_TRUE(h.assemble(".text\n.byte 0x1234\n.p2align 2\n"));
  EXPECT_EQ(h.messages(), "t.s:2:7: warning: value 0x1234 truncated to 0x34\n");
}

TEST(ImageFillTest, SymbolsNamedByRelocationsAreMarkedReferenced) {
  D6Harness h;
  ASSERT_TRUE(h.assemble(".data\nd: .long ext, d\n")) << h.messages();
  EXPECT_TRUE(h.unit.symtab->getExistingSymbol(h.word("ext"))->isReferenced());
  EXPECT_FALSE(h.unit.symtab->getExistingSymbol(h.word("d"))->isReferenced());
}

TEST(ImageFillTest, ImagesOfTheSectionTable) {
  D6Harness h;
  ASSERT_TRUE(h.assemble(".bss\n.space 64\n.data\n.long 1\n")) << h.messages();
  EXPECT_EQ(h.image("*ABS*"), nullptr);
  EXPECT_EQ(h.image("*COMMON*"), nullptr);
  ASSERT_NE(h.image(".bss"), nullptr);
  EXPECT_EQ(h.image(".bss")->getSize(), 0u);  // whatever the section's size
  EXPECT_EQ(h.section(".bss")->size(), 64u);
  ASSERT_NE(h.image(".text"), nullptr);
  EXPECT_EQ(h.image(".text")->getSize(), 0u);
  const SectionImage* data = h.image(".data");
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->getDataEncoding(), qv::eLITTLE_ENDIAN);
  EXPECT_EQ(data->flags(), sfA | sfW);
  EXPECT_EQ(data->tellp(), 4u);  // every byte counted in the size is written
}

TEST(ImageFillTest, RelocationTypeByWidth) {
  qv::WordMap words;
  D6Architecture arch(&words);
  EXPECT_EQ(arch.getRelocationType(1), qv::rtVOSTREL_8);
  EXPECT_EQ(arch.getRelocationType(2), qv::rtVOSTREL_16);
  EXPECT_EQ(arch.getRelocationType(4), qv::rtVOSTREL_32);
  EXPECT_EQ(arch.getRelocationType(8), qv::rtVOSTREL_64);
  EXPECT_DEATH(arch.getRelocationType(3), "invalid width for rellocation");
}

}  // namespace
