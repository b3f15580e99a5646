// Section, subsection, alignment, space and fill directives over small
// sources: the section and block they select, the fillers they append (seen
// through the verbose listing) and their messages.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "parser_harness.h"

namespace qvas_test {
namespace {

// Feeds short assembler sources to the parser and checks what its directives leave behind: the
// current section and subsection, section properties, block alignment, listed fillers and the
// exact text of the diagnostics. Table rows are each parsed by a fresh ParserHarness, so no
// section or message carries over to the next row. The source is parsed first, and then messages,
// sections and blocks are read back from that same harness. Rows that expect an error also pin the
// state left after it, so recovery is tested along with the wording. The helper here returns
// addresses of blocks the section still holds, in iteration order, so they can be compared with
// its current block.
std::vector<const DataBlock*> blocksOf(const Section* section) {
  std::vector<const DataBlock*> blocks;
  for (const DataBlock& block : *section) blocks.push_back(&block);
  return blocks;
}

// The section and subsection are those in force after the whole source, not after each line. An
// empty messages string demands that nothing at all was reported.
struct SubsectionCase {
  const char* source;
  const char* section;
  uint64_t subsection;
  const char* messages;
};

// A rejected number still switches the section but falls back to subsection 0, as with `.data -1`,
// while `.data 1 2` keeps the 1 read before the stray token. A bare `.subsection` means 0 of the
// current section: after `.data 4` and `.text` it selects `.text` 0, not the 4 that belonged to
// `.data`.
TEST(SectionDirectivesTest, SelectSectionAndSubsection) {
  const SubsectionCase cases[] = {
      {".data\n", ".data", 0, ""},
      {".data 2\n", ".data", 2, ""},
      {".bss 1 + 2\n", ".bss", 3, ""},
      {".data -1\n", ".data", 0, "t.s:1:7: error: negative subsection number; ignore\n"},
      {".data undefined\n", ".data", 0, "t.s:1:7: error: bad or irreducible absolute expression\n"},
      {".data 1 2\n", ".data", 1, "t.s:1:9: error: extra tokens at end of line from token '2'\n"},
      {".bss\n.subsection 3\n", ".bss", 3, ""},
      {".data 4\n.text\n.subsection\n", ".text", 0, ""},
      {".subsection -2\n", ".text", 0, "t.s:1:13: error: negative subsection number; ignore\n"},
  };
  for (const auto& c : cases) {
    ParserHarness h;
    h.parse(c.source);
    EXPECT_EQ(h.messages(), c.messages) << c.source;
    // This compares pointers, so the current section has to be the very object found under that
    // name.
    EXPECT_EQ(h.parser->mCurSection, h.section(c.section)) << c.source;
    EXPECT_EQ(h.parser->mCurSection->currentSubsection(), c.subsection) << c.source;
  }
}

// Each byte's value is the number of its subsection, and the source writes them in the order 2, 0,
// 1. Offsets 0, 1 and 2 holding 0, 1 and 2 therefore show that layout follows the number and not
// the order of writing.
TEST(SectionDirectivesTest, SubsectionsAreLaidOutInNumberOrder) {
  ParserHarness h;
  h.parse(
      ".data 2\n"
      ".byte 2\n"
      ".data\n"
      ".byte 0\n"
      ".data 1\n"
      ".byte 1\n");
  EXPECT_EQ(h.messages(), "");
  EXPECT_EQ(h.listing(".data"),
            "00000000: 0\n"
            "00000001: 1\n"
            "00000002: 2\n");
}

TEST(SectionDirectivesTest, NewSectionTakesFlagsTypeAndSymbol) {
  ParserHarness h;
  h.parse(".section .mydata, \"aw\", @nobits\n");
  EXPECT_EQ(h.messages(), "");
  Section* section = h.section(".mydata");
  ASSERT_NE(section, nullptr);
  EXPECT_EQ(section->flags(), sfA | sfW);
  EXPECT_EQ(section->type(), SectionType::stNOBITS);
  // Without the M flag no entity size is read, so it stays 0.
  EXPECT_EQ(section->entrySize(), 0u);
  EXPECT_EQ(h.parser->mCurSection, section);
  // A new section also gets a symbol of its own name; the assertion stops the test before the next
  // line would dereference a missing one.
  ASSERT_TRUE(h.symbol(".mydata"));
  EXPECT_EQ(h.symbol(".mydata")->type(), SymbolType::stSECTION);
}

// The properties expected of the section `.s`. In rows with an error they are what remains after
// recovery: parts accepted before the error are kept and the rest have their defaults.
struct NewSectionCase {
  const char* source;
  SectionFlag flags;
  SectionType type;
  uint32_t entrySize;
  const char* messages;
};

// Bad flag letters are dropped one at a time: `"qaq"` keeps the a and reports q twice, both at
// column 14 where the string opens. M with a missing or negative size keeps the flag but leaves
// the size 0, while `2 * 2` is evaluated to 4. In the last row the second comma is not consumed,
// so it is reported once as unrecognized and again as a leftover token, and the 7 never becomes a
// size.
TEST(SectionDirectivesTest, SectionArgumentsAndTheirErrors) {
  const NewSectionCase cases[] = {
      {".section .s\n", sfN, SectionType::stPROGBITS, 0, ""},
      {".section .s, \"ax\"\n", sfA | sfE, SectionType::stPROGBITS, 0, ""},
      {".section .s, \"a\", @note\n", sfA, SectionType::stNOTE, 0, ""},
      {".section .s, \"aMS\", @progbits, 1\n", sfA | sfM | sfS, SectionType::stPROGBITS, 1, ""},
      {".section .s, \"M\", @progbits, 2 * 2\n", sfM, SectionType::stPROGBITS, 4, ""},
      {".section .s, \"MS\", @progbits\n", sfM | sfS, SectionType::stPROGBITS, 0,
       "t.s:1:29: error: expected entity size of mergeable section, got '<END OF LINE>'\n"},
      {".section .s, \"M\", @progbits, -1\n", sfM, SectionType::stPROGBITS, 0,
       "t.s:1:30: error: invalid merge entity size (negative number)\n"},
      {".section .s, \"az\"\n", sfA, SectionType::stPROGBITS, 0,
       "t.s:1:14: error: bad .section flag 'z': want a,w,x,M,S in string\n"},
      {".section .s, \"qaq\"\n", sfA, SectionType::stPROGBITS, 0,
       "t.s:1:14: error: bad .section flag 'q': want a,w,x,M,S in string\n"
       "t.s:1:14: error: bad .section flag 'q': want a,w,x,M,S in string\n"},
      {".section .s, aw\n", sfN, SectionType::stPROGBITS, 0, "t.s:1:14: error: first unrecognized token is 'aw'\n"},
      {".section .s, \"a\", @bits\n", sfA, SectionType::stPROGBITS, 0,
       "t.s:1:20: error: unrecognized section type\n"},
      {".section .s, \"a\", nobits\n", sfA, SectionType::stPROGBITS, 0,
       "t.s:1:19: error: first unrecognized token is 'nobits'\n"},
      {".section .s, \"a\", @1\n", sfA, SectionType::stPROGBITS, 0,
       "t.s:1:20: error: extra tokens at end of line from token '1'\n"},
      {".section .s, \"w\", , 7\n", sfW, SectionType::stPROGBITS, 0,
       "t.s:1:19: error: first unrecognized token is ','\n"
       "t.s:1:19: error: extra tokens at end of line from token ','\n"},
  };
  for (const auto& c : cases) {
    ParserHarness h;
    h.parse(c.source);
    EXPECT_EQ(h.messages(), c.messages) << c.source;
    // All rows name `.s`, and even those with errors must create it and make it current.
    Section* section = h.section(".s");
    ASSERT_NE(section, nullptr) << c.source;
    EXPECT_EQ(section->flags(), c.flags) << c.source;
    EXPECT_EQ(section->type(), c.type) << c.source;
    EXPECT_EQ(section->entrySize(), c.entrySize) << c.source;
    EXPECT_EQ(h.parser->mCurSection, section) << c.source;
  }
}

// A bare `.section` gives no flags whatever the name; where GNU as would give
// the name flags of its own, a warning names them. Only the directive that
// makes the section warns: one that selects an existing section keeps its
// flags and warns as above.
TEST(SectionDirectivesTest, BareSectionWarnsOfTheFlagsItsNameHasInGnuAs) {
  // The position is fixed at 1:1, so this text fits only a bare directive that starts the first
  // line of its source.
  auto warning = [](const std::string& name, const std::string& flags) {
    return "t.s:1:1: warning: a bare .section gives '" + name + "' no flags, unlike GNU as; write: .section " +
           name + ", " + flags + "\n";
  };
  // The full list of names is checked against GNU as in the end-to-end tests.
  const struct {
    const char* name;
    // Pasted as it stands after the comma in the suggested directive, so it carries its own quotes
    // and, for `.bss.y`, the type as well.
    const char* flags;  // null: no warning
  } names[] = {
      {".rodata", "\"a\""},
      {".text.f1", "\"ax\""},
      {".data.x", "\"aw\""},
      {".bss.y", "\"aw\", @nobits"},
      {".mysec", nullptr},
  };
  for (const auto& n : names) {
    ParserHarness h;
    h.parse(std::string(".section ") + n.name + "\n");
    EXPECT_EQ(h.messages(), n.flags ? warning(n.name, n.flags) : "") << n.name;
    ASSERT_NE(h.section(n.name), nullptr) << n.name;
    // The warning only advises. The section still gets no flags, and even `.bss.y` is made as
    // PROGBITS.
    EXPECT_EQ(h.section(n.name)->flags(), sfN) << n.name;
    EXPECT_EQ(h.section(n.name)->type(), SectionType::stPROGBITS) << n.name;
  }

  // These rows vary the directive instead of the name. An empty flag string counts as flags given,
  // so it is silent. A second bare `.rodata` matches the flagless section already made, so one
  // warning is expected, not two; after `"a"` the bare form differs and gets the changed-flags
  // warning instead. A directive skipped by `.if 0` says nothing.
  const struct {
    const char* source;
    // A std::string, unlike the other tables, because one row's text is built by the lambda above.
    std::string messages;
  } forms[] = {
      {".section .rodata, \"a\"\n", ""},
      {".section .text.f1, \"\"\n", ""},  // no flags, but asked for
      {".section .bss.y, \"aw\", @nobits\n", ""},
      {".section .rodata\n.section .rodata\n", warning(".rodata", "\"a\"")},
      {".section .rodata, \"a\"\n.section .rodata\n", "t.s:2:1: warning: ignoring changed section flags for '.rodata'\n"},
      {".section \".rodata\"\n", "t.s:1:10: error: expected section name; got '\".rodata\"'\n"},
      {".if 0\n.section .rodata\n.endif\n", ""},
  };
  for (const auto& f : forms) {
    ParserHarness h;
    h.parse(f.source);
    EXPECT_EQ(h.messages(), f.messages) << f.source;
  }
}

// A quoted name is refused before any section is selected, so the `.data` chosen on the first line
// stays current.
TEST(SectionDirectivesTest, SectionNameMustBeAnIdentifier) {
  ParserHarness h;
  h.parse(
      ".data\n"
      ".section \"x\", \"a\"\n");
  EXPECT_EQ(h.messages(), "t.s:2:10: error: expected section name; got '\"x\"'\n");
  EXPECT_EQ(h.parser->mCurSection, h.section(".data"));
}

TEST(SectionDirectivesTest, ExistingSectionKeepsItsPropertiesWithWarnings) {
  ParserHarness h;
  h.parse(
      ".section .m, \"aMS\", @nobits, 1\n"
      ".data 3\n"
      ".section .m, \"aMS\", @nobits, 1\n"
      "  .section .m, \"aMS\", @progbits, 2\n"
      ".section .text\n"
      ".section .bss, \"aw\", @nobits\n"
      ".section .bss\n");
  EXPECT_EQ(h.messages(),
            "t.s:4:3: warning: ignoring changed section type for '.m'\n"
            "t.s:4:3: warning: ignoring changed section entity size for '.m'\n"
            "t.s:5:1: warning: ignoring changed section flags for '.text'\n"
            "t.s:7:1: warning: ignoring changed section type for '.bss'\n"
            "t.s:7:1: warning: ignoring changed section flags for '.bss'\n");
  EXPECT_EQ(h.section(".m")->entrySize(), 1u);
  EXPECT_EQ(h.section(".text")->flags(), sfA | sfE);
  // A warning about changed properties does not stop the section from being selected.
  EXPECT_EQ(h.parser->mCurSection, h.section(".bss"));
  // Selecting other sections afterwards leaves the subsection of `.data` where it was.
  EXPECT_EQ(h.section(".data")->currentSubsection(), 3u);
}

// `.section` on an existing section goes back to subsection 0 rather than resuming the 5 set
// before. The flags match those of `.data`, so no warning is mixed in.
TEST(SectionDirectivesTest, ExistingSectionIsSelectedAtSubsectionZero) {
  ParserHarness h;
  h.parse(
      ".data 5\n"
      ".section .data, \"aw\"\n");
  EXPECT_EQ(h.messages(), "");
  EXPECT_EQ(h.parser->mCurSection, h.section(".data"));
  EXPECT_EQ(h.section(".data")->currentSubsection(), 0u);
}

// A section needs a symbol of its own name, and the label already holds `foo`. Creation fails as a
// whole: no section can be found under the name, and `.data` stays current.
TEST(SectionDirectivesTest, SectionNamedLikeALabelIsNotMade) {
  ParserHarness h;
  h.parse(
      "foo:\n"
      ".data\n"
      ".section foo, \"a\"\n");
  EXPECT_EQ(h.messages(),
            "t.s:3:1: error: failed to add section symbol: symbol 'foo' is already defined at line 1\n");
  EXPECT_EQ(h.section("foo"), nullptr);
  EXPECT_EQ(h.parser->mCurSection, h.section(".data"));
}

struct AlignCase {
  const char* source;
  // When false, the align, maxByteCount and fill of the row are not compared.
  bool opensBlock;
  // In bytes, also for `.p2align`, whose operand is an exponent: 3 gives 8.
  uint32_t align;
  uint32_t maxByteCount;
  const char* fill;  // null: no fill expression
  const char* messages;
};

// An exponent of 40 is capped at 31, giving 2147483648, and an alignment of 0 is stored as 0, not
// 1. A comma with nothing after it yields a fill of 0, whereas no comma yields no fill at all. An
// operand that cannot be parsed or is refused opens no block, but leftover tokens are reported and
// the block still opens.
TEST(SectionDirectivesTest, AlignmentOpensABlock) {
  const AlignCase cases[] = {
      {".p2align 3\n", true, 8, 0, nullptr, ""},
      {".p2align 0\n", true, 0, 0, nullptr, ""},
      {".p2align 40\n", true, 2147483648u, 0, nullptr, "t.s:1:10: warning: alignment too large: 31 assumed\n"},
      {".p2align 2, 0x90, 1\n", true, 4, 1, "0x90", ""},
      {".align 0\n", true, 0, 0, nullptr, ""},
      {".align 8, 0xff\n", true, 8, 0, "0xff", ""},
      {".align 8, , 3\n", true, 8, 3, "0", ""},
      {".align 8, 0, 3\n", true, 8, 3, "0", ""},
      {".align 8,\n", true, 8, 0, "0", ""},
      {".align 6\n", false, 0, 0, nullptr, "t.s:1:8: error: alignment not a power of 2\n"},
      {".align -4\n", false, 0, 0, nullptr, "t.s:1:8: error: alignment negative\n"},
      {".p2align -1, 1\n", false, 0, 0, nullptr, "t.s:1:10: error: alignment negative\n"},
      {".align 6, 1, 1\n", false, 0, 0, nullptr, "t.s:1:8: error: alignment not a power of 2\n"},
      {".align x\n", false, 0, 0, nullptr, "t.s:1:8: error: bad or irreducible absolute expression\n"},
      {".align 4, 0, y\n", false, 0, 0, nullptr, "t.s:1:14: error: bad or irreducible absolute expression\n"},
      {".align (4\n", false, 0, 0, nullptr, "t.s:1:10: error: missing ')'\n"},
      {".align 4, (1\n", false, 0, 0, nullptr, "t.s:1:13: error: missing ')'\n"},
      {".align 4 4\n", true, 4, 0, nullptr, "t.s:1:10: error: extra tokens at end of line from token '4'\n"},
      // An alignment past 32 bits is ignored rather than cut to another one.
      {".align 0x100000000\n", true, 0, 0, nullptr,
       "t.s:1:8: warning: alignment (4294967296) is too big, ignored\n"},
  };
  for (const auto& c : cases) {
    ParserHarness h;
    h.parse(c.source);
    EXPECT_EQ(h.messages(), c.messages) << c.source;
    const auto blocks = blocksOf(h.section(".text"));
    // `.text` starts out with one block, so an accepted directive makes two and a refused one
    // leaves the count at one.
    ASSERT_EQ(blocks.size(), c.opensBlock ? 2u : 1u) << c.source;
    if (!c.opensBlock) continue;
    const DataBlock* block = blocks.back();
    // The new block must be both the last and the current one, so that data after the directive
    // lands in it.
    EXPECT_EQ(block, h.section(".text")->currentDataBlock()) << c.source;
    EXPECT_EQ(block->align(), c.align) << c.source;
    EXPECT_EQ(block->maxByteCount(), c.maxByteCount) << c.source;
    if (c.fill == nullptr) {
      EXPECT_EQ(block->fillValue(), nullptr) << c.source;
    } else {
      ASSERT_NE(block->fillValue(), nullptr) << c.source;
      // The fill is compared as printed text, so `0x90` must keep its source spelling and not turn
      // into 144.
      std::ostringstream fill;
      block->fillValue()->print(fill);
      EXPECT_EQ(fill.str(), c.fill) << c.source;
    }
  }
}

// The first byte ends at offset 1 and the next block starts at 8, the next multiple of 2 to the
// power 3. The seven bytes between them show only as a gap in the offsets.
TEST(SectionDirectivesTest, AlignmentPadsTheNextBlock) {
  ParserHarness h;
  h.parse(
      ".data\n"
      ".byte 1\n"
      ".p2align 3\n"
      ".byte 2\n");
  EXPECT_EQ(h.messages(), "");
  EXPECT_EQ(h.listing(".data"),
            "00000000: 1\n"
            "00000008: 2\n");
  // The section takes on the alignment its block asked for.
  EXPECT_EQ(h.section(".data")->minAlign(), 8u);
}

// A repeat that is not positive or too large still appends a filler, with repeat 0, but one that
// cannot be evaluated appends none. The label in `.space label` is defined only later and so is no
// absolute count, while a fill value such as `z` may be a later symbol. A broken fill like `(1`
// keeps the count and falls back to 0, unlike in `.align`, where it discards the directive.
// `.fill` takes repeat, size and value, so `.fill 2, 16, 7` gives two groups of 7 with the size
// cut to 8.
TEST(SectionDirectivesTest, SpaceAndFillAppendFillers) {
  const ListingCase cases[] = {
      {".space 16\n", "00000000: <FILLING: repeat: 16; size: 1; fill: 0> \n", ""},
      {".skip 4, 0x20\n", "00000000: <FILLING: repeat: 4; size: 1; fill: 0x20> \n", ""},
      {".space 2,\n", "00000000: <FILLING: repeat: 2; size: 1; fill: 0> \n", ""},
      {".space 0\n", "00000000: <FILLING: repeat: 0; size: 1; fill: 0> \n",
       "t.s:1:8: warning: .space repeat count (0) is not positive, ignored\n"},
      {".skip -3, 1\n", "00000000: <FILLING: repeat: 0; size: 1; fill: 1> \n",
       "t.s:1:7: warning: .skip repeat count (-3) is not positive, ignored\n"},
      {".skip 4294967296\n", "00000000: <FILLING: repeat: 0; size: 1; fill: 0> \n",
       "t.s:1:7: warning: .skip repeat count (4294967296) is too big, ignored\n"},
      {".space 4, (1\n", "00000000: <FILLING: repeat: 4; size: 1; fill: 0> \n", "t.s:1:13: error: missing ')'\n"},
      {".space label\nlabel:\n", "", "t.s:1:8: error: bad or irreducible absolute expression\n"},
      {".space 1 2\n", "00000000: <FILLING: repeat: 1; size: 1; fill: 0> \n",
       "t.s:1:10: error: extra tokens at end of line from token '2'\n"},
      {".fill 3, 4, 1\n", "00000000: <FILLING: repeat: 3; size: 4; fill: 1> \n", ""},
      {".fill 5\n", "00000000: <FILLING: repeat: 5; size: 1; fill: 0> \n", ""},
      // A plain integer fill is listed in its view; an expression and a
      // symbol stay trees until they are calculated.
      {".fill 2, 2, -0x10\n", "00000000: <FILLING: repeat: 2; size: 2; fill: -0x10> \n", ""},
      {".space 2, 0b101\n",
       "00000000: <FILLING: repeat: 2; size: 1; fill: "
       "0b0000000000000000000000000000000000000000000000000000000000000101> \n",
       ""},
      {".space 2, 3 * 4\n", "00000000: <FILLING: repeat: 2; size: 1; fill: 3*4> \n", ""},
      {".space 2, z\nz:\n", "00000000: <FILLING: repeat: 2; size: 1; fill: z> \n", ""},
      {".fill 2, 16, 7\n", "00000000: <FILLING: repeat: 2; size: 8; fill: 7> \n",
       "t.s:1:10: warning: .fill size clamped to 8\n"},
      {".fill 0\n", "00000000: <FILLING: repeat: 0; size: 1; fill: 0> \n",
       "t.s:1:7: warning: repeat is not positive; .fill ignored\n"},
      {".fill 2, 4, (1\n", "00000000: <FILLING: repeat: 2; size: 4; fill: 0> \n", "t.s:1:15: error: missing ')'\n"},
      {".fill 2, x\n", "", "t.s:1:10: error: bad or irreducible absolute expression\n"},
      {".fill x, 1\n", "", "t.s:1:7: error: bad or irreducible absolute expression\n"},
      // A group of no bytes adds no filler at all.
      {".fill 3, 0, 1\n", "", "t.s:1:10: warning: size is not positive; .fill ignored\n"},
      // A repeat past 32 bits is ignored rather than cut to another count.
      {".fill 0x100000002, 1\n", "00000000: <FILLING: repeat: 0; size: 1; fill: 0> \n",
       "t.s:1:7: warning: repeat (4294967298) is too big; .fill ignored\n"},
  };
  // No row selects a section, so the fillers go to the one the parser starts in.
  for (const auto& c : cases) expectListing(c);
}

}  // namespace
}  // namespace qvas_test
