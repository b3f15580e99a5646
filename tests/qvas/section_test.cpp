// Sections: data items, forming with alignment and subsections, the size
// limit, and the verbose section listing.
#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "file_names_support.h"
#include "qvas_arch_command.h"
#include "qvas_message_list.h"
#include "qvas_section.h"
#include "qvas_source_info.h"
#include "qvas_token.h"

#ifdef QV_AS_PATH
#include "object_output_support.h"
#endif

namespace {

using namespace qvas;

// Holds what the tests share: one word map, one message list, one section table and an *ABS*
// section. Number nodes built by the helpers belong to the current block of *ABS*, so a test can
// hand the resulting expressions to a section in this table or in a table of its own.
class SectionTest : public ::testing::Test {
protected:
  // The comma operator makes startFileNames() run before the Location is built, so the number kept
  // in `file` is the entry "sect.s" gets after that call. Expected messages that begin with
  // "sect.s:" depend on it.
  SectionTest()
      : sectab(&messages),
        abs(sectab.add(words.get("*ABS*"), SectionType::stABS, sfN, 0)),
        file((qvas_test::startFileNames(), qv::Location("sect.s").file)) {}

  // Both line arguments get the same number and the column is 1, so an item placed at at(3) is
  // reported as "sect.s:3:1".
  LocationSPtr at(uint32_t line) const { return std::make_shared<qv::Location>(line, file, line, 1); }

  // The token and the expression get the same place. Passing a distinct `line` lets a test see
  // which value a message points to, as the overflow cases do with hex(0, 9).
  ExpressionUPtr hex(int64_t value, uint32_t line = 1) {
    auto node = std::make_shared<ENNode>(NumberToken::createHexadecimal(value, at(line)), abs->currentDataBlock());
    return std::make_unique<Expression>(at(line), node);
  }
  // The literal view decides how the value is listed: literal('A') prints as 'A with a single
  // leading quote, where hex() would print 0x41.
  ExpressionUPtr literal(char c) {
    auto node = std::make_shared<ENNode>(NumberToken::create(c, cvLITERAL, at(1)), abs->currentDataBlock());
    return std::make_unique<Expression>(at(1), node);
  }
  // Builds a reference by name, with the constant kept as the node's offset rather than as a
  // separate addition; symbolPlus("x", 4) is listed as x+4. The tests here do not define the name
  // anywhere.
  ExpressionUPtr symbolPlus(const std::string& name, int64_t offset) {
    auto node = std::make_shared<ESNode>(std::make_shared<IdToken>(words.get(name), at(1)), 0);
    node->setOffset(offset);
    return std::make_unique<Expression>(at(1), node);
  }
  // A name may be added once per table: a second add of the same name is an assertion, so tests
  // that loop over cases use either a new table or a new name.
  Section* add(const std::string& name, SectionFlag flags, SectionType type = SectionType::stPROGBITS,
               uint32_t entrySize = 0) {
    return sectab.add(words.get(name), type, flags, entrySize);
  }
  // Collects pointers in the section's own iteration order, which the layout tests index directly.
  // The section keeps ownership, so the pointers must not be used after its table is gone.
  std::vector<const DataBlock*> blocks(const Section& s) const {
    std::vector<const DataBlock*> all;
    for (const DataBlock& b : s) all.push_back(&b);
    return all;
  }
  std::string printedMessages() const {
    std::ostringstream out;
    messages.print(out);
    return out.str();
  }

  // Members are initialized in declaration order. `words`, `messages` and `sectab` must stay above
  // `abs`, because the constructor uses all three to create that section.
  qv::WordMap words;
  MessageList messages;
  Sectab sectab;
  Section* abs;
  uint32_t file;
};

// A section is usable at once: it starts with one block of its own, so items can be added without
// opening one. With no alignment ever requested, the minimum alignment is 0 and not 1.
TEST_F(SectionTest, NewSectionHasOneEmptyBlockAndFormsToSizeZero) {
  Section* s = add(".data", sfA | sfW);
  ASSERT_EQ(blocks(*s).size(), 1u);
  EXPECT_TRUE(s->currentDataBlock()->empty());
  EXPECT_FALSE(s->isFormed());
  EXPECT_TRUE(s->form());
  EXPECT_EQ(s->size(), 0u);
  EXPECT_EQ(s->minAlign(), 0u);
}

// The limit is compared with the misalignment, which is start modulo align, and not with the
// padding that would be needed. Start 9 with align 8 and limit 2 has misalignment 1, so 7 bytes
// are inserted although 7 is more than 2. A limit of 0 means no limit.
TEST_F(SectionTest, PlacesAlignedBlocksByTheirMisalignmentAndLimit) {
  struct Case {
    uint32_t start, align, limit;
    uint64_t alignedOffset;
  };
  const Case cases[] = {
      {5, 8, 0, 8},    // 3 bytes of padding
      {7, 8, 2, 7},    // misalignment 7 exceeds the limit: stays unaligned
      {9, 8, 2, 16},   // misalignment 1 is within the limit: 7 bytes of padding
      {16, 8, 0, 16},  // already aligned
      {5, 0, 0, 5},    // no alignment
      {5, 1, 0, 5},
  };
  for (const Case& c : cases) {
    // A new table per case lets the name ".data" be used again and starts the layout from offset
    // 0. The words still come from the fixture's map.
    Sectab table;
    Section* s = table.add(words.get(".data"), SectionType::stPROGBITS, sfA | sfW, 0);
    s->addFiller(c.start, 1, nullptr);
    s->setAlignment(c.align, c.limit, nullptr);
    s->addFiller(1, 1, nullptr);
    ASSERT_TRUE(s->form());
    const DataBlock& aligned = *blocks(*s).at(1);
    SCOPED_TRACE("start " + std::to_string(c.start) + " align " + std::to_string(c.align));
    // offset() is where the previous block ends and alignedOffset() is where the data starts after
    // padding. The padding counts in the size of the aligned block: for start 5 and align 8 the
    // block has offset 5, data at 8 and size 3 + 1 = 4, and the section has size 9.
    EXPECT_EQ(aligned.offset(), c.start);
    EXPECT_EQ(aligned.alignedOffset(), c.alignedOffset);
    EXPECT_EQ(aligned.byteCountForAlignment(), c.alignedOffset - c.start);
    EXPECT_EQ(aligned.size(), c.alignedOffset - c.start + 1);
    EXPECT_EQ(s->size(), c.alignedOffset + 1);
    // The section's alignment follows what was requested, even in the case where the limit kept
    // the block unaligned.
    EXPECT_EQ(s->minAlign(), c.align);
  }
}

// The order in which subsections are first used has no effect on the layout. Subsection 2 is
// filled first here, yet its bytes land after those of subsection 0.
TEST_F(SectionTest, LaysOutSubsectionsInAscendingNumber) {
  Section* s = add(".data", sfA | sfW);
  s->setSubsection(2);
  s->addFiller(2, 1, nullptr);
  s->setSubsection(0);
  s->addFiller(3, 1, nullptr);
  s->setSubsection(2);  // back to the existing block of subsection 2
  s->addFiller(4, 1, nullptr);
  EXPECT_EQ(s->currentSubsection(), 2u);
  ASSERT_TRUE(s->form());

  const auto all = blocks(*s);
  // Two blocks, not three: the second visit to subsection 2 appends to its block. Subsection 0
  // takes bytes 0-2, and subsection 2 follows at 3 with 2 + 4 = 6 bytes, which makes 9.
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0]->alignedOffset(), 0u);
  EXPECT_EQ(all[0]->size(), 3u);
  EXPECT_EQ(all[1]->alignedOffset(), 3u);
  EXPECT_EQ(all[1]->size(), 6u);
  EXPECT_EQ(s->size(), 9u);
}

TEST_F(SectionTest, ReturningToASubsectionContinuesItsLastBlock) {
  Section* s = add(".data", sfA | sfW);
  s->setSubsection(1);
  s->addFiller(3, 1, nullptr);
  s->setAlignment(8, 0, nullptr);
  const DataBlock* aligned = s->currentDataBlock();
  s->setSubsection(0);
  s->addFiller(1, 1, nullptr);
  s->setSubsection(1);
  // A subsection can own several blocks, and coming back must select the last one. Selecting its
  // first block would put the next 2 bytes before the alignment instead of after it.
  EXPECT_EQ(s->currentDataBlock(), aligned);
  s->addFiller(2, 1, nullptr);
  s->setSubsection(1);  // already current: the block stays
  EXPECT_EQ(s->currentDataBlock(), aligned);
  ASSERT_TRUE(s->form());

  // Subsection 0 (1 byte), then subsection 1: 3 bytes at 1, the aligned block at 8.
  const auto all = blocks(*s);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[1]->alignedOffset(), 1u);
  EXPECT_EQ(all[2], aligned);
  // The 3 bytes at 1 end at 4, alignment to 8 inserts 4 bytes of padding, and the 2 bytes added
  // after the return end the section at 10.
  EXPECT_EQ(aligned->offset(), 4u);
  EXPECT_EQ(aligned->alignedOffset(), 8u);
  EXPECT_EQ(s->size(), 10u);
}

// Neighbouring values, strings and raw bytes are packed into one item whatever their widths. A
// filler or a new block ends that item, so the next value starts another.
TEST_F(SectionTest, ValuesStringsAndBytesShareOneItemBetweenOtherItems) {
  Section* s = add(".data", sfA | sfW);
  s->addExpression(4, hex(1));
  s->addExpression(4, hex(2));
  s->addExpression(1, hex(3));  // .byte
  s->addExpression(4, hex(4));
  s->addString(1, "ab");
  s->addString(1, "cd");
  s->addString(2, "e");
  s->addRaw({1, 2});
  s->addRaw({3});
  s->addFiller(1, 1, nullptr);
  s->addFiller(1, 1, nullptr);  // fillers never join
  s->addNumber(8, 9, cvDECIMAL, *at(2));  // after a filler: a new item
  s->setAlignment(4, 0, nullptr);
  s->addExpression(4, hex(5));  // new block

  const auto all = blocks(*s);
  ASSERT_EQ(all.size(), 2u);
  std::vector<uint64_t> sizes;
  std::vector<DataKind> kinds;
  for (const auto& item : *all[0]) {
    sizes.push_back(item->size());
    kinds.push_back(item->kind());
  }
  // The first item holds 4 + 4 + 1 + 4 bytes of values, 2 + 2 + 2 of strings (one character of
  // width 2 is 2 bytes) and 2 + 1 raw bytes, 22 in total. With two fillers and an 8-byte number
  // the block reaches address 32.
  EXPECT_EQ(sizes, (std::vector<uint64_t>{22, 1, 1, 8}));
  EXPECT_EQ(kinds, (std::vector<DataKind>{DataKind::packed, DataKind::filler, DataKind::filler, DataKind::packed}));
  EXPECT_EQ(all[0]->assemblingAddress(), 32u);
  // Assembling addresses are relative to the block, so the count starts again from 0 after
  // setAlignment.
  EXPECT_EQ(all[1]->assemblingAddress(), 4u);
  EXPECT_EQ(s->minAlign(), 4u);
}

// The position in the vector identifies the class, so each item must match exactly one of the four
// casts. CommandData is asked for through a non-const pointer and the others through a const one.
// A null pointer gives null back.
TEST(DataKindTest, DataAsMatchesOnlyTheItemsOwnClass) {
  std::vector<std::unique_ptr<Data>> items;
  items.push_back(std::make_unique<PackedData>());
  items.push_back(std::make_unique<FillerData>(1, 1, nullptr, nullptr));
  items.push_back(std::make_unique<CommandData>(nullptr));
  items.push_back(std::make_unique<SourceInfoData>());
  for (size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(i);
    const Data* item = items[i].get();
    EXPECT_EQ(dataAs<PackedData>(item) != nullptr, i == 0);
    EXPECT_EQ(dataAs<FillerData>(item) != nullptr, i == 1);
    EXPECT_EQ(dataAs<CommandData>(items[i].get()) != nullptr, i == 2);
    EXPECT_EQ(dataAs<SourceInfoData>(item) != nullptr, i == 3);
  }
  EXPECT_EQ(dataAs<PackedData>(static_cast<Data*>(nullptr)), nullptr);
}

// What went in comes out of the tape: extreme numbers and every view, odd
// widths, lines going back and forth between files, entries without a place,
// trees in order, and strings longer than a chunk.
TEST_F(SectionTest, PackedEntriesReadBackAsWritten) {
  // Describes one written entry and what must be read back. `number` and `view` matter for
  // expressions and `text` for strings and raw bytes; `where` is passed for strings and raw bytes
  // only if `hasPlace` is set.
  struct Entry {
    DataKind kind;
    uint32_t width;
    int64_t number;
    ConstantView view;
    std::string text;
    bool hasPlace;
    qv::Location where;
  };
  const uint32_t other = qv::Location("other.s").file;
  const std::string huge(200000, 'x');
  std::vector<Entry> written = {
      {DataKind::expressions, 1, 0, cvDECIMAL, "", true, {7, file, 7, 1}},
      {DataKind::expressions, 8, INT64_MIN, cvHEXADECIMAL, "", true, {7, file, 7, 30}},
      {DataKind::expressions, 8, INT64_MAX, cvREAL, "", true, {7, file, 7, 4000000000u}},
      {DataKind::expressions, 3, -1, cvBINARY, "", true, {3, other, 1, 2}},
      {DataKind::expressions, 16, 0x12345, cvOCTAL, "", true, {900000, other, 4000000000u, 1}},
      {DataKind::expressions, 4, 'a', cvLITERAL, "", true, {8, file, 8, 5}},
      {DataKind::strings, 2, 0, cvDECIMAL, "abc", true, {8, file, 8, 9}},
      {DataKind::strings, 2, 0, cvDECIMAL, "", false, {}},
      {DataKind::strings, 1, 0, cvDECIMAL, huge, true, {9, file, 9, 1}},
      {DataKind::raw, 1, 0, cvDECIMAL, std::string("\x80\0\x7f", 3), true, {10, file, 10, 3}},
      {DataKind::raw, 1, 0, cvDECIMAL, "", false, {}},
  };
  for (uint32_t i = 0; i < 5000; ++i) {  // three to a line, past many chunks
    const qv::Location where(11 + i / 3, file, 11 + i / 3, i % 3 + 1);
    written.push_back({DataKind::expressions, 2, int64_t(i) * 977 - 2000000, cvDECIMAL, "", true, where});
  }

  PackedData data;
  std::vector<const Expression*> trees;
  uint64_t size = 0;
  for (const Entry& e : written) {
    if (e.kind == DataKind::expressions) {
      data.addNumber(e.width, e.number, e.view, e.where);
      if (e.width == 4) {  // a tree after each 4-byte number
        ExpressionUPtr tree = hex(e.number);
        // The raw pointer is taken before the move. Ownership passes to `data` but the object
        // keeps its address, so the pointer can later prove that the very same tree comes back.
        trees.push_back(tree.get());
        data.addExpression(4, std::move(tree));
        size += 4;
      }
    } else if (e.kind == DataKind::strings) {
      data.addString(e.width, e.text, false, e.hasPlace ? &e.where : nullptr);
    } else {
      data.addRaw(e.text.data(), e.text.size(), e.hasPlace ? &e.where : nullptr);
    }
    // The expected size counts characters times width for strings, so "abc" at width 2 adds 6
    // bytes. No terminator is counted because these strings are added with the third argument
    // false.
    size += e.kind == DataKind::strings ? e.width * e.text.size() : e.kind == DataKind::raw ? e.text.size() : e.width;
  }
  data.shrink();
  EXPECT_EQ(data.size(), size);
  // Plain numbers live in the tape itself and are not counted as values; the count covers the
  // expressions added as trees.
  ASSERT_EQ(data.valueCount(), trees.size());

  PackedData::Cursor cursor = data.cursor();
  DataEntry got;
  size_t tree = 0;
  for (size_t i = 0; i < written.size(); ++i) {
    SCOPED_TRACE(i);
    const Entry& e = written[i];
    ASSERT_TRUE(cursor.next(got));
    ASSERT_EQ(got.kind, e.kind);
    EXPECT_EQ(got.width, e.width);
    // A run starts when the kind or the width differs from the entry before. Of the first three
    // numbers, the one of width 1 and the first of width 8 start runs and the second of width 8
    // does not. The extra trees are not in `written`, but they share kind and width with their
    // number and so do not disturb this rule.
    EXPECT_EQ(got.startsRun, i == 0 || written[i - 1].kind != e.kind || written[i - 1].width != e.width);
    EXPECT_EQ(got.hasLocation, e.hasPlace);
    if (e.hasPlace) {
      EXPECT_EQ(got.where.asString(), e.where.asString());
    }
    if (e.kind == DataKind::expressions) {
      // A null `value.value` is what marks a plain number. For a tree the pointer is set and leads
      // to the expression.
      EXPECT_EQ(got.value.value, nullptr);
      EXPECT_EQ(got.value.number, e.number);
      EXPECT_EQ(got.value.view, e.view);
      EXPECT_EQ(got.where.throughLine, e.where.throughLine);
      if (e.width == 4) {
        // The tree was written directly after its 4-byte number, so it needs a read of its own
        // here. Without it the cursor would be one entry behind `written` for the rest of the
        // loop.
        ASSERT_TRUE(cursor.next(got));
        ASSERT_NE(got.value.value, nullptr);
        EXPECT_EQ(got.value.value->tree(), trees[tree++]);
        EXPECT_FALSE(got.startsRun);
      }
    } else if (e.kind == DataKind::strings) {
      EXPECT_EQ(std::string(got.string.chars, got.string.length), e.text);
    } else {
      // Pointer and length are both needed, because the raw bytes contain a zero that would cut
      // the text short.
      EXPECT_EQ(std::string(got.raw.bytes, got.raw.length), e.text);
    }
  }
  EXPECT_FALSE(cursor.next(got));
}

// A value tells where it was written; strings and LEB128 bytes tell where
// their run began.
TEST_F(SectionTest, PackedEntriesTellTheirPlaceForMessages) {
  PackedData data;
  data.addNumber(4, 1, cvDECIMAL, qv::Location(1, file, 1, 9));         // bytes 0-3
  data.addExpression(4, hex(2, 2));                                     // 4-7
  data.addString(1, "ab", false, at(3).get());                         // 8-9
  data.addString(1, "", false, at(4).get());                           // no bytes
  data.addString(1, "cd", true, at(5).get());                          // 10-12
  data.addString(2, "e", false, at(6).get());                          // 13-14, a new run
  data.addRaw("\1\2", 2, at(7).get());                                 // 15-16
  data.addRaw("\3", 1, at(8).get());                                   // 17
  data.addString(1, "z", false, nullptr);                              // 18, no place
  const struct {
    uint64_t offset;
    const char* where;
  } cases[] = {{0, "sect.s:1:9: "}, {3, "sect.s:1:9: "}, {4, "sect.s:2:1: "},  {8, "sect.s:3:1: "},
               {12, "sect.s:3:1: "}, {13, "sect.s:6:1: "}, {15, "sect.s:7:1: "}, {17, "sect.s:7:1: "},
               {18, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    const LocationSPtr where = data.locationAt(c.offset);
    // An entry written without a place gives a null location, so the pointer must be tested before
    // use.
    EXPECT_EQ(where ? where->asString() : "", c.where);
  }
  EXPECT_EQ(data.firstLocation()->asString(), "sect.s:1:9: ");
  EXPECT_EQ(data.size(), 19u);
}

// LEB128 bytes print 16 to a line across the entries of their run; any
// other entry ends the run.
TEST_F(SectionTest, PackedListingGroupsBytesByRun) {
  PackedData data;
  // The width affects the address of the next line and not the digits: -2 in 2 bytes is listed
  // with all 64 bits.
  data.addNumber(2, -2, cvHEXADECIMAL, *at(1));
  // The escapes are octal, so the two calls together hold the values 1 to 20.
  data.addRaw("\1\2\3\4\5\6\7\10\11\12", 10, at(2).get());
  data.addRaw("\13\14\15\16\17\20\21\22\23\24", 10, at(3).get());
  data.addString(1, "s", true, at(4).get());
  data.addRaw("\x7f", 1, at(5).get());
  data.addString(2, "", false, at(6).get());
  data.addExpression(1, literal('q'));
  std::ostringstream out;
  data.print(out, 0x10);
  // Addresses start from the 0x10 given to print(). The number takes 2 bytes, the 20 raw bytes
  // split into 16 at 0x12 and 4 at 0x22, and "s" with its zero takes 2 at 0x26. The empty string
  // still gets a line at 0x29, and as it has no bytes the literal is listed at the same address.
  EXPECT_EQ(out.str(),
            "00000010: 0xFFFFFFFFFFFFFFFE\n"
            "00000012: 0x01 0x02 0x03 0x04 0x05 0x06 0x07 0x08 0x09 0x0A 0x0B 0x0C 0x0D 0x0E 0x0F 0x10 \n"
            "00000022: 0x11 0x12 0x13 0x14 \n"
            "00000026: s" + std::string(1, '\0') + "\n"
            "00000028: 0x7F \n"
            "00000029: \n"
            "00000029: 'q\n");
}

// Source records sit in a block like other items but leave its address at 0. They are listed
// without an address column.
TEST_F(SectionTest, SourceInformationTakesNoBytes) {
  Section* s = add(".text", sfA | sfE);
  s->addSourceInfo(std::make_unique<SourceFile>("a.s", hex(1)));
  s->addSourceInfo(std::make_unique<SourceFile>("b.s", hex(2)));
  EXPECT_EQ(s->currentDataBlock()->assemblingAddress(), 0u);
  ASSERT_TRUE(s->form());
  std::ostringstream out;
  s->print(out);
  EXPECT_EQ(out.str(), "  .file 0x1 \"a.s\"\n  .file 0x2 \"b.s\"\n");
}

TEST_F(SectionTest, CommandsAddTheirWidth) {
  Section* s = add(".text", sfA | sfE);
  auto cmd = std::make_shared<ArchCommand>(at(1), words.get("add_l"), 4, 0);
  cmd->addArgument(std::make_shared<ArchCommandNumberArgument>(1, cavDIRECT_SWITCHBOARD));
  cmd->addArgument(std::make_shared<ArchCommandVArgument>(hex(7), cavDIRECT_EXP));
  // Both operands are attached before the command is stored, so the block advances by the full 8
  // bytes. The second command has width 0 and leaves the address at 8.
  s->addCommand(cmd);
  s->addCommand(std::make_shared<ArchCommand>(at(2), words.get("complete"), 0, 1));
  EXPECT_EQ(cmd->width(), 8u);
  EXPECT_EQ(s->currentDataBlock()->assemblingAddress(), 8u);
}

TEST_F(SectionTest, LabelAtTheEndOfABlockMapsToTheStartOfTheNextBlock) {
  Section* s = add(".data", sfA | sfW);
  s->addFiller(5, 1, nullptr);
  // The address has to be read before setAlignment, which opens a new block whose addresses begin
  // at 0 again.
  const uint64_t label = s->currentDataBlock()->assemblingAddress();
  s->setAlignment(8, 0, nullptr);
  s->addFiller(1, 1, nullptr);
  ASSERT_TRUE(s->form());
  const auto all = blocks(*s);
  // The label keeps its own block, so it maps to 5, before the padding, while address 0 of the
  // next block maps to 8, after it. The conversion relies on unsigned wrap-around: uint64_t(-2)
  // added to 8 gives 6.
  EXPECT_EQ(all[0]->offsetForAssemblingAddress(label), 5u);
  EXPECT_EQ(all[1]->offset(), 5u);
  EXPECT_EQ(all[1]->offsetForAssemblingAddress(0), 8u);
  // A label plus or minus a constant may lie outside its block.
  EXPECT_EQ(all[1]->offsetForAssemblingAddress(uint64_t(-2)), 6u);
  EXPECT_EQ(all[0]->offsetForAssemblingAddress(label + 100), 105u);
}

// The names are deliberately not in alphabetical order. *ABS* comes first because the fixture's
// constructor adds it. Looking up a name that has no section gives null and not an assertion.
TEST_F(SectionTest, SectionsIterateInCreationOrder) {
  for (const char* name : {"zeta", "alpha", "mid", ".bss"}) add(name, sfA);
  std::vector<std::string> names;
  for (const Section& s : sectab) names.push_back(s.strName());
  EXPECT_EQ(names, (std::vector<std::string>{"*ABS*", "zeta", "alpha", "mid", ".bss"}));
  EXPECT_EQ(sectab.get(words.get("mid"))->strName(), "mid");
  EXPECT_EQ(sectab.get(words.get("absent")), nullptr);
}

// The three predicates can all be false: a section both writable and executable is neither text
// nor data, and a @nobits section without the write flag is not bss. Allocated read-only @progbits
// counts as data.
TEST_F(SectionTest, PredicatesFollowTypeAndFlags) {
  struct Case {
    SectionType type;
    SectionFlag flags;
    bool text, data, bss;
  };
  const Case cases[] = {
      {SectionType::stPROGBITS, sfA | sfE, true, false, false},
      {SectionType::stPROGBITS, sfA | sfE | sfW, false, false, false},
      {SectionType::stPROGBITS, sfA | sfW, false, true, false},
      {SectionType::stPROGBITS, sfA, false, true, false},
      {SectionType::stPROGBITS, sfN, false, false, false},
      {SectionType::stNOBITS, sfA | sfW, false, false, true},
      {SectionType::stNOBITS, sfA, false, false, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    // The number makes each name unique, since a repeated name is an assertion. It is already
    // incremented when the checks below print it, so a failure shows the case counted from 1.
    Section* s = add("s" + std::to_string(n++), c.flags, c.type);
    EXPECT_EQ(s->isText(), c.text) << n;
    EXPECT_EQ(s->isData(), c.data) << n;
    EXPECT_EQ(s->isBss(), c.bss) << n;
  }
  EXPECT_TRUE(abs->isAbs());
  EXPECT_TRUE(add("*COMMON*", sfN, SectionType::stCOMMON)->isCommon());
}

TEST_F(SectionTest, VerboseListing) {
  Section* text = add(".text", sfA | sfE);
  Section* data = add(".data", sfA | sfW);
  Section* str = add(".rodata.str", sfA | sfM | sfS, SectionType::stPROGBITS, 1);
  Section* bss = add(".bss", sfA | sfW, SectionType::stNOBITS);
  // Added to show that it is left out: neither *COMMON* nor the fixture's *ABS* appears in the
  // expected listing.
  add("*COMMON*", sfN, SectionType::stCOMMON);

  auto cmd = std::make_shared<ArchCommand>(at(1), words.get("add_l"), 4, 0);
  cmd->addArgument(std::make_shared<ArchCommandNumberArgument>(1, cavDIRECT_SWITCHBOARD));
  cmd->addArgument(std::make_shared<ArchCommandNumberArgument>(2, cavDIRECT_SWITCHBOARD));
  text->addCommand(cmd);
  text->addCommand(std::make_shared<ArchCommand>(at(2), words.get("complete"), 0, 1));

  data->addExpression(4, hex(0xab));
  data->addExpression(4, symbolPlus("x", 4));
  data->addString(1, "ab");
  data->addString(1, "cd");
  // The data so far ends at 0x0C and the aligned block starts at 0x10. The padding gets no line of
  // its own, and its fill value 0xFF is not shown either.
  data->setAlignment(16, 0, hex(0xff));
  // Three repeats of 2 bytes move the address from 0x10 to 0x16. The 20 raw bytes then end at
  // 0x2A, which is where subsection 1 begins. A null fill is listed as 0.
  data->addFiller(3, 2, nullptr);
  std::vector<char> raw;
  for (char c = 0; c < 20; ++c) raw.push_back(c);
  data->addRaw(raw);
  data->setSubsection(1);
  data->addExpression(1, literal('A'));
  data->addFiller(1, 1, hex(0x2f));

  // The explicit length keeps the zero inside the string. The expected text is built the same way,
  // because the listing prints that zero as it is.
  str->addString(1, std::string("hi\0", 3));
  bss->addFiller(4, 1, nullptr);

  ASSERT_TRUE(sectab.form());
  std::ostringstream out;
  out << sectab;
  EXPECT_EQ(out.str(),
            ".text (flags: \"ax\", type: @progbits, entsize: 0)\n"
            // Stored commands print their operands in the target's forms.
            "00000000: add_l @1, @2\n"
            "          complete \n"
            "\n"
            ".data (flags: \"aw\", type: @progbits, entsize: 0)\n"
            "00000000: 0xAB\n"
            "00000004: x+4\n"
            "00000008: ab\n"
            "0000000A: cd\n"
            "00000010: <FILLING: repeat: 3; size: 2; fill: 0> \n"
            "00000016: 0x00 0x01 0x02 0x03 0x04 0x05 0x06 0x07 0x08 0x09 0x0A 0x0B 0x0C 0x0D 0x0E 0x0F \n"
            "00000026: 0x10 0x11 0x12 0x13 \n"
            "0000002A: 'A\n"
            "0000002B: <FILLING: repeat: 1; size: 1; fill: 0x2F> \n"
            "\n"
            ".rodata.str (flags: \"aMS\", type: @progbits, entsize: 1)\n"
            "00000000: " + std::string("hi\0", 3) + "\n"
            "\n"
            ".bss (flags: \"aw\", type: @nobits, entsize: 0)\n"
            "00000000: <FILLING: repeat: 4; size: 1; fill: 0> \n"
            "\n");
}

// Flags print in the fixed order a, w, x, M, S, whatever order they were combined in. sfI has no
// letter, so alone it gives empty quotes.
TEST_F(SectionTest, PrintersOfTypesAndFlags) {
  const struct {
    SectionFlag flags;
    const char* text;
  } flagCases[] = {
      {sfN, "\"\""},
      {sfI, "\"\""},
      {sfA | sfW, "\"aw\""},
      {sfS | sfM | sfE | sfW | sfA | sfI, "\"awxMS\""},
  };
  for (const auto& c : flagCases) {
    std::ostringstream out;
    PrintSectionFlag(out, c.flags);
    EXPECT_EQ(out.str(), c.text);
  }
  const struct {
    SectionType type;
    const char* text;
  } typeCases[] = {
      {SectionType::stUNKNOWN, "<UNKNOWN>"}, {SectionType::stPROGBITS, "@progbits"},
      {SectionType::stNOBITS, "@nobits"},    {SectionType::stNOTE, "@note"},
      {SectionType::stABS, "<*ABS*>"},       {SectionType::stCOMMON, "<*COMMON*>"},
  };
  for (const auto& c : typeCases) {
    std::ostringstream out;
    PrintSectionType(out, c.type);
    EXPECT_EQ(out.str(), c.text);
  }
}

// Sizes are 64-bit; a section larger than 0xFFFFFFFF bytes is an error at
// the item holding its first byte past the limit.
TEST_F(SectionTest, SectionOfExactlyTheLimitFits) {
  // The limit is a count of bytes: 0xFFFFFFFF bytes are accepted, and the last valid offset is
  // 0xFFFFFFFE.
  Section* s = add(".data", sfA | sfW);
  s->addFiller(0xFFFFFFFF, 1, nullptr, at(3));
  EXPECT_TRUE(sectab.form());
  EXPECT_EQ(s->size(), 0xFFFFFFFFu);
  EXPECT_EQ(messages.errorCount(), 0);
}

TEST_F(SectionTest, OverflowIsReportedAtTheItemThatCrossesTheLimit) {
  // `fill` populates a fresh section, `size` is the full size expected in spite of the error, and
  // `where` is the place of the item that holds offset 0xFFFFFFFF.
  struct Case {
    const char* what;
    std::function<void(Section*)> fill;
    uint64_t size;
    const char* where;
  };
  const Case cases[] = {
      {"second filler",
       [&](Section* s) {
         s->addFiller(0xFFFFFFFF, 1, nullptr, at(1));
         s->addFiller(1, 1, nullptr, at(2));
       },
       0x100000000, "sect.s:2:1"},
      {"wide filler", [&](Section* s) { s->addFiller(0xFFFFFFFF, 8, nullptr, at(3)); }, 0x7FFFFFFF8,
       "sect.s:3:1"},
      // A filler without a place of its own is reported at its fill value.
      {"filler placed by its fill value",
       [&](Section* s) {
         s->addFiller(0xFFFFFFFF, 1, nullptr, at(1));
         s->addFiller(1, 1, hex(0, 9));
       },
       0x100000000, "sect.s:9:1"},
      {"second value of a run",
       [&](Section* s) {
         // The first value occupies 0xFFFFFFF8 to 0xFFFFFFFB and still fits. The second reaches
         // 0xFFFFFFFF, so its own place is reported although both values are packed into one item.
         s->addFiller(0xFFFFFFF8, 1, nullptr, at(1));
         s->addExpression(4, hex(1, 4));
         s->addExpression(4, hex(2, 5));
       },
       0x100000000, "sect.s:5:1"},
      // Numbers keep their line once per line and their own column.
      {"number later on its line",
       [&](Section* s) {
         s->addFiller(0xFFFFFFF8, 1, nullptr, at(1));
         s->addNumber(4, 0, cvDECIMAL, qv::Location(4, file, 4, 9));
         s->addNumber(4, 5, cvDECIMAL, qv::Location(4, file, 4, 12));
         s->addNumber(4, -6, cvHEXADECIMAL, qv::Location(5, file, 5, 4));
       },
       0x100000004, "sect.s:4:12"},
      {"number on the next line after a tree",
       [&](Section* s) {
         s->addFiller(0xFFFFFFF4, 1, nullptr, at(1));
         s->addNumber(4, 0, cvDECIMAL, qv::Location(4, file, 4, 9));
         s->addExpression(4, hex(2, 4));
         s->addNumber(4, -6, cvHEXADECIMAL, qv::Location(5, file, 5, 4));
         s->addNumber(4, 7, cvDECIMAL, qv::Location(5, file, 5, 8));
       },
       0x100000004, "sect.s:5:4"},
      {"alignment padding",
       [&](Section* s) {
         // 0xFFFFFFF1 is 1 past a multiple of 16, so 15 bytes of padding end at 0x100000000. The
         // padding itself crosses the limit, and the message names the place given to
         // setAlignment, not that of the filler after it.
         s->addFiller(0xFFFFFFF1, 1, nullptr, at(1));
         s->setAlignment(16, 0, nullptr, at(6));
         s->addFiller(1, 1, nullptr, at(7));
       },
       0x100000001, "sect.s:6:1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A separate list and table per case make the comparison below strict: exactly one message
    // must come out, with nothing left from an earlier case.
    MessageList local;
    Sectab table(&local);
    Section* s = table.add(words.get(".data"), SectionType::stPROGBITS, sfA | sfW, 0);
    c.fill(s);
    EXPECT_FALSE(table.form());
    EXPECT_EQ(s->size(), c.size);
    std::ostringstream out;
    local.print(out);
    EXPECT_EQ(out.str(), std::string(c.where) + ": error: size of section '.data' exceeds 4294967295 bytes\n");
  }
}

TEST_F(SectionTest, HugeSizesSaturateInsteadOfWrapping) {
  Section* s = add(".data", sfA | sfW);
  for (uint32_t line = 1; line <= 5; ++line) s->addFiller(0xFFFFFFFF, 0xFFFFFFFF, nullptr, at(line));
  EXPECT_FALSE(sectab.form());
  EXPECT_GT(s->size(), kMaxSectionSize);
  EXPECT_EQ(messages.errorCount(), 1);
  EXPECT_EQ(printedMessages(), "sect.s:1:1: error: size of section '.data' exceeds 4294967295 bytes\n");
}

using SectionDeathTest = SectionTest;

// googletest runs suites whose names end in DeathTest before the others. EXPECT_DEATH executes its
// statement in a child process, so a failed assertion leaves `s` and `sectab` unchanged here. The
// checks on an unformed section must stay above the call to form(), and the last two need a formed
// one.
TEST_F(SectionDeathTest, BrokenInvariantsAreAssertions) {
  Section* s = add(".data", sfA | sfW);
  EXPECT_DEATH(s->size(), "section is not formed");
  EXPECT_DEATH(s->currentDataBlock()->byteCountForAlignment(), "unformed");
  EXPECT_DEATH(add(".data", sfA), "section already exists in sectab");
  EXPECT_DEATH(*sectab.cend(), "dereference null pointer");
  EXPECT_DEATH(*s->cend(), "dereference null pointer");
  EXPECT_DEATH(DataBlock(nullptr, 0, 0, nullptr), "undefined section for data block");
  EXPECT_DEATH(s->addExpression(4, nullptr), "null pointer expression");
  EXPECT_DEATH(s->addCommand(nullptr), "null pointer command");
  EXPECT_DEATH(PackedData().addNumber(0, 1, cvDECIMAL, qv::Location()), "invalid width");
  EXPECT_DEATH(PrintSectionType(std::cout, SectionType::stRELOCATION), "unknown section type");

  s->addFiller(4, 1, nullptr);
  ASSERT_TRUE(s->form());
  EXPECT_DEATH(s->form(), "reform section");
  EXPECT_DEATH(s->setAlignment(8, 0, nullptr), "add data block in formed section");
}

#ifdef QV_AS_PATH
// The real assembler with -v: the listing on the standard output, and the
// same layout in the object's bytes (subsection 2 after subsection 0, the
// padding of the alignment filled with its fill value).
TEST(SectionListingTest, AssemblerListsTheSectionsItWrites) {
  const std::string source = std::string(QV_FIXTURES_DIR) + "/listing/sections.s";
  const std::string object = output_test::outputPath("sections.o");
  // The error stream is merged into the captured text, so an unexpected message from the assembler
  // makes the comparison fail too.
  EXPECT_EQ(output_test::run(std::string(QV_AS_PATH) + " -v -o '" + object + "' '" + source + "' 2>&1"),
            ".data (flags: \"aw\", type: @progbits, entsize: 0)\n"
            "00000000: 1\n"
            "00000001: 2\n"
            "00000002: 3\n"
            "00000003: 4\n"
            "00000004: 5\n"
            "00000008: ab\n"
            "0000000A: cd\n"
            "0000000C: <FILLING: repeat: 3; size: 2; fill: 0> \n"
            "00000012: 0xAC 0x02 0x01 0x02 0x03 0x04 0x05 0x06 0x07 0x08 0x09 0x0A 0x0B 0x0C 0x0D 0x0E \n"
            "00000022: 0x0F 0x10 0x11 0x12 \n"
            "00000026: 0x32\n"
            "0000002A: ext+4\n"
            "0000002E: <.data: 0x0>\n"
            "00000032: 0x1234\n"
            "\n"
            ".text (flags: \"ax\", type: @progbits, entsize: 0)\n"
            "00000000: add_l @1, 0x1F\n"
            "          complete \n"
            "\n"
            ".bss (flags: \"aw\", type: @nobits, entsize: 0)\n"
            "00000000: <FILLING: repeat: 10; size: 1; fill: 0> \n"
            "\n");

  // Five bytes and three of padding (0xEE) reach 8, the strings end at 0x0C, the filler at 0x12
  // and the 20 raw bytes at 0x26; four 4-byte values end at 0x36. The explicit length is needed
  // because of the zeros. "abcd" must stay a separate literal, or its letters would be read as
  // more digits of the hexadecimal escape before it.
  const std::string data = output_test::sectionBytes(object, ".data");
  EXPECT_EQ(data, std::string("\x01\x02\x03\x04\x05\xee\xee\xee"
                              "abcd\0\0\0\0\0\0"
                              "\xac\x02\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12"
                              "\x32\0\0\0" "\x04\0\0\0" "\0\0\0\0" "\x34\x12\0\0",
                              0x36));
  const std::vector<output_test::SectionRow> sections = output_test::readSections(object);
  const output_test::SectionRow* row = output_test::findSection(sections, ".data");
  // Stops the test here when the object has no .data row, since the checks below dereference the
  // pointer.
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->size, 0x36u);
  EXPECT_EQ(row->align, 8u);
}
#endif

}  // namespace
