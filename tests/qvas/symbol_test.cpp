// Symbols and their definitions, the symbol, relocation and section-image
// tables, the source-information records and the compilation-unit record.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "file_names_support.h"
#include "qvas_compilation_unit_data.h"
#include "qvas_relocation.h"
#include "qvas_section.h"
#include "qvas_section_image.h"
#include "qvas_source_info.h"
#include "qvas_symbol.h"
#include "qvas_token.h"

#ifdef QV_AS_PATH
#include "object_output_support.h"
#endif

namespace {

using namespace qvas;

// Tests the assembler's tables from the bottom up: a name is interned in the word map, and the
// word then keys symbols, sections, relocations and section images. The fixture supplies one word
// map and a section table holding an absolute and a text section, and builds one-node expressions,
// so most tests define symbols and emit bytes without parsing any source. Many checks depend on
// the order of calls, since reading a symbol's value can change how its definition is stored, and
// the order of names in the word map decides the order of iteration. The last test runs the
// assembler program on a small source and reads back the object.
class SymbolTest : public ::testing::Test {
protected:
  // Interns "*ABS*" and then ".text" before any test body runs, so these two words come ahead of
  // every name a test adds. The order of the section image table checked below relies on this.
  SymbolTest()
      : abs(sectab.add(words.get("*ABS*"), SectionType::stABS, sfN, 0)),
        text(sectab.add(words.get(".text"), SectionType::stPROGBITS, sfA | sfE, 0)) {}

  LocationSPtr loc() const { return std::make_shared<qv::Location>(); }
  // Ties the number to the current data block of the given section, or of the absolute section
  // when none is given. That block is what makes a symbol's section come out as abs or text, and
  // makes 8 in .text print as "<.text: 0x8>" where an absolute 8 prints as "0x8".
  ExpressionUPtr number(int64_t value, const Section* in = nullptr) {
    const Section* s = in ? in : abs;
    auto node = std::make_shared<ENNode>(NumberToken::createHexadecimal(value, loc()), s->currentDataBlock());
    return std::make_unique<Expression>(loc(), node);
  }
  // Only the name is interned here; no symbol table is involved, so the reference stays undefined
  // and prints under "*UND*".
  ExpressionUPtr reference(const std::string& name) {
    auto node = std::make_shared<ESNode>(std::make_shared<IdToken>(words.get(name), loc()), 0);
    return std::make_unique<Expression>(loc(), node);
  }

  // Members are initialised in the order of declaration, so the word map and the section table
  // must stay above the two section pointers, whose initialisers call both.
  qv::WordMap words;
  Sectab sectab;
  Section* abs;
  Section* text;
};

// The index is 0 with no definition and also after the first one, so only a null value tells an
// undefined symbol from a defined one.
TEST_F(SymbolTest, NewSymbolIsMentionedButUndefined) {
  Symtab symtab;
  Symbol* a = symtab.getSymbol(words.get("a"));
  EXPECT_EQ(a->strName(), "a");
  EXPECT_EQ(a->value(), nullptr);
  EXPECT_EQ(a->valueIndex(), 0u);
  EXPECT_FALSE(a->isConstant());
  EXPECT_FALSE(a->isReferenced());
  EXPECT_EQ(a->bind(), sbNONE);
  EXPECT_EQ(a->type(), SymbolType::stNONE);
  EXPECT_EQ(a->size(), nullptr);
}

TEST_F(SymbolTest, FirstDefinitionFillsEntryZeroAndLaterOnesAppend) {
  Symbol a(words.get("a"));
  // An index taken before any definition is 0, the entry the first definition will fill. A forward
  // reference therefore resolves to the first value, 0x1, and keeps it after the symbol is
  // redefined as 0x2 in entry 1.
  const size_t earlyReference = a.valueIndex();
  a.setValue(number(1));
  EXPECT_EQ(a.valueIndex(), 0u);
  EXPECT_EQ(a.value(earlyReference)->eNode()->asString(), "0x1");

  const size_t betweenReference = a.valueIndex();
  a.setValue(number(2));
  EXPECT_EQ(a.valueIndex(), 1u);
  EXPECT_EQ(a.value(betweenReference)->eNode()->asString(), "0x1");
  EXPECT_EQ(a.value(a.valueIndex())->eNode()->asString(), "0x2");
  EXPECT_EQ(a.value(), a.value(1));

  a.setSize(number(8));
  EXPECT_EQ(a.size()->eNode()->asString(), "0x8");
}

// A label's first definition is kept as block and address; its expression
// is formed only when asked for, then kept, marked calculated if the
// calculator had taken the label in.
TEST_F(SymbolTest, LabelStaysCompactUntilItsExpressionIsAskedFor) {
  const DataBlock* block = text->currentDataBlock();
  const qv::Location where(3, 0, 7, 2);
  // Each pass needs a fresh symbol, because forming the expression cannot be undone: afterwards
  // the label's block is no longer there to query.
  for (bool calculated : {false, true}) {
    Symbol a(words.get("a"));
    a.setLabelValue(block, 12, where);
    EXPECT_EQ(a.labelBlock(0), block);
    EXPECT_EQ(a.latestLabelBlock(), block);
    EXPECT_EQ(a.labelAddress(), 12);
    EXPECT_EQ(a.labelLocation(), where);
    EXPECT_EQ(a.valueSection(), text);
    if (calculated) a.setLabelCalculated();

    // This call turns the stored block and address into an expression, so the checks of the
    // compact form have to stand above it. Address 12 in .text becomes "<.text: 0xc>", with the
    // label's location given to both the expression and its node.
    Expression* formed = a.value();
    ASSERT_NE(formed, nullptr);
    EXPECT_EQ(formed->eNode()->asString(), "<.text: 0xc>");
    EXPECT_EQ(formed->where(), where);
    EXPECT_EQ(formed->eNode()->location(), where);
    EXPECT_EQ(formed->isCalculated(), calculated);
    EXPECT_EQ(a.value(0), formed);
    EXPECT_EQ(a.labelBlock(0), nullptr);  // the expression is the definition now
    EXPECT_EQ(a.valueSection(), text);
  }
}

// Definitions after a label append as after any first definition, and a
// label after a first definition is formed at once.
TEST_F(SymbolTest, DefinitionsAroundALabelKeepTheirIndexes) {
  const qv::Location where(1, 0, 1, 1);
  Symbol a(words.get("a"));
  a.setLabelValue(text->currentDataBlock(), 4, where);
  // Appending leaves entry 0 in its compact form, so its block can still be read by index, while
  // the latest definition is now a plain number and has no label block.
  a.setValue(number(9));
  EXPECT_EQ(a.valueIndex(), 1u);
  EXPECT_EQ(a.labelBlock(0), text->currentDataBlock());
  EXPECT_EQ(a.latestLabelBlock(), nullptr);
  EXPECT_EQ(a.valueSection(), abs);
  // The latest definition is a label again, yet it has no label block: only a first definition is
  // stored compactly, and this one goes to entry 2 as an expression.
  a.setLabelValue(text->currentDataBlock(), 8, where);
  EXPECT_EQ(a.valueIndex(), 2u);
  EXPECT_EQ(a.latestLabelBlock(), nullptr);
  EXPECT_EQ(a.value()->eNode()->asString(), "<.text: 0x8>");
  EXPECT_EQ(a.value(1)->eNode()->asString(), "0x9");
  // Entry 0 is read last because reading it forms its expression; the check of its label block
  // above would fail after this.
  EXPECT_EQ(a.value(0)->eNode()->asString(), "<.text: 0x4>");

  Symbol b(words.get("b"));
  b.setValue(number(1));
  b.setLabelValue(text->currentDataBlock(), 2, where);
  EXPECT_EQ(b.valueIndex(), 1u);
  EXPECT_EQ(b.labelBlock(0), nullptr);
  EXPECT_EQ(b.labelBlock(1), nullptr);
  EXPECT_EQ(b.value()->eNode()->asString(), "<.text: 0x2>");
  EXPECT_EQ(b.valueSection(), text);

  Symbol undefined(words.get("u"));
  EXPECT_EQ(undefined.valueSection(), nullptr);
  EXPECT_EQ(undefined.latestLabelBlock(), nullptr);
}

TEST_F(SymbolTest, OnlyUnreferencedLocalDotLNamesAreLeftOut) {
  struct Case {
    const char* name;
    SymbolBind bind;
    bool referenced;
    bool local;
  };
  // A name is left out only if three things hold together: it starts with ".L" in that exact case,
  // its binding is local, and nothing has marked it referenced. The bare ".L" is enough of a
  // prefix, "." is not, and a symbol with no binding set does not count as local.
  const Case cases[] = {
      {".L1", sbLOCAL, false, true},   {".L1", sbLOCAL, true, false}, {".L1", sbGLOBAL, false, false},
      {".L1", sbNONE, false, false},   {"L1", sbLOCAL, false, false}, {".l1", sbLOCAL, false, false},
      {".L", sbLOCAL, false, true},    {".", sbLOCAL, false, false},
  };
  for (const Case& c : cases) {
    Symbol s(words.get(c.name));
    s.setBind(c.bind);
    s.setIsReferenced(c.referenced);
    EXPECT_EQ(s.isLocal(), c.local) << c.name << " bind " << int(c.bind) << " referenced " << c.referenced;
  }
}

// Looking up an unknown name through the member function gives null and adds nothing, so the size
// stays 0. The free function of the same name is for names that must exist: it asserts on an
// unknown one, as the death test shows.
TEST_F(SymbolTest, TableCreatesOnlyThroughGetSymbol) {
  Symtab symtab;
  EXPECT_EQ(symtab.getExistingSymbol(words.get("x")), nullptr);
  EXPECT_EQ(symtab.size(), 0u);
  Symbol* x = symtab.getSymbol(words.get("x"));
  EXPECT_EQ(symtab.getSymbol(words.get("x")), x);
  EXPECT_EQ(symtab.getExistingSymbol(words.get("x")), x);
  EXPECT_EQ(getExistingSymbol(&symtab, words.get("x")), x);
  x->setValue(number(5));
  EXPECT_EQ(getExistingSymbolValue(&symtab, words.get("x"), 0), x->value());
  EXPECT_EQ(symtab.size(), 1u);
}

TEST_F(SymbolTest, TableIteratesInCreationOrderOfTheNames) {
  Symtab symtab;
  words.get("late");  // interned first, mentioned last
  for (const char* name : {"zeta", "alpha", "mid", "late"}) symtab.getSymbol(words.get(name));
  std::vector<std::string> names;
  for (const Symbol& s : symtab) names.push_back(s.strName());
  EXPECT_EQ(names, (std::vector<std::string>{"late", "zeta", "alpha", "mid"}));

  // Mutable iteration reaches the same symbols.
  for (Symbol& s : symtab) s.setBind(sbGLOBAL);
  EXPECT_EQ(symtab.getExistingSymbol(words.get("mid"))->bind(), sbGLOBAL);
}

TEST_F(SymbolTest, IteratorsCompareByPositionAndEndHoldsNoMap) {
  Symtab symtab;
  EXPECT_TRUE(symtab.cbegin() == symtab.cend());
  symtab.getSymbol(words.get("a"));
  symtab.getSymbol(words.get("b"));
  auto it = symtab.cbegin();
  EXPECT_TRUE(it == symtab.cbegin());
  EXPECT_TRUE(it != symtab.cend());
  ++it;
  EXPECT_EQ(it->strName(), "b");
  ++it;
  EXPECT_TRUE(it == symtab.cend());
  ++it;  // stays at the end
  EXPECT_TRUE(it == symtab.cend());
}

// Entries are kept as added and not sorted by offset: .data lists offset 8 before offset 0, and
// the .text entry added between them goes to its own list. A section with no relocations has no
// list at all, so callers must allow for null.
TEST_F(SymbolTest, RelocationsComeBackPerSectionInInsertionOrder) {
  Reltab reltab;
  Section* data = sectab.add(words.get(".data"), SectionType::stPROGBITS, sfA | sfW, 0);
  reltab.add(data, 8, words.get("ext"), qv::rtVOSTREL_32);
  reltab.add(text, 4, words.get(".data"), qv::rtVOSTREL_32);
  reltab.add(data, 0, words.get(".text"), qv::rtVOSTREL_8);

  EXPECT_EQ(reltab.get(abs), nullptr);
  RellocationVector* list = reltab.get(data);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->section(), data);
  ASSERT_EQ(list->size(), 2u);
  std::vector<std::string> entries;
  for (const auto& r : *list)
    entries.push_back(std::to_string(r.offset()) + " " + r.symName()->lexeme() + " " + qv::relTypeAsString(r.type()));
  EXPECT_EQ(entries, (std::vector<std::string>{"8 ext R_VOSTREL_32", "0 .text R_VOSTREL_8"}));
  EXPECT_EQ(reltab.get(text)->size(), 1u);
}

TEST_F(SymbolTest, SectionImagesKeepNameTypeFlagsAndByteOrder) {
  SecImageTab images;
  SectionImage* data = images.add(words.get(".data"), SectionType::stPROGBITS, sfA | sfW, qv::eBIG_ENDIAN);
  SectionImage* bss = images.add(words.get(".bss"), SectionType::stNOBITS, sfA | sfW, qv::eLITTLE_ENDIAN);
  SectionImage* early = images.add(words.get("*ABS*"), SectionType::stPROGBITS, sfA, qv::eLITTLE_ENDIAN);

  data->put(0x11223344, 4);
  data->putZeros(4);
  // The length is passed explicitly because the expected bytes contain zeros, at which a plain C
  // string would end.
  EXPECT_EQ(std::string(data->constData(), 8), std::string("\x11\x22\x33\x44\0\0\0\0", 8));
  EXPECT_EQ(data->getSize(), 8u);
  EXPECT_EQ(data->type(), SectionType::stPROGBITS);
  EXPECT_EQ(data->flags(), sfA | sfW);
  EXPECT_EQ(bss->getSize(), 0u);
  EXPECT_EQ(bss->getDataEncoding(), qv::eLITTLE_ENDIAN);
  EXPECT_EQ(images.get(words.get(".bss")), bss);
  EXPECT_EQ(images.get(words.get(".text")), nullptr);

  std::vector<const SectionImage*> order;
  // The pointers handed out by add are compared with what the table holds, so they must still be
  // good after later images are added.
  for (const auto& entry : images) order.push_back(entry.second.get());
  EXPECT_EQ(order, (std::vector<const SectionImage*>{early, data, bss}));  // "*ABS*" was interned first
}

// A streamed image hands its bytes on in order and in pieces of at most
// 64 KiB, keeping none; a kept image with a sink hands them on at flush and
// keeps them; after a failed write the sink is called no more.
TEST_F(SymbolTest, SectionImagesStreamKeepOrBoth) {
  // The text and the zeros are each longer than 64 KiB (65536 bytes), so a single put has to be
  // split across several sink calls. With the two 2-byte values the image comes to 2 + 70000 +
  // 140000 + 2 = 210004 bytes.
  const std::string text(70000, 'x');
  auto fill = [&text](SectionImage& image) {
    image.put(0x0102, 2);
    image.putBytes(text.data(), text.size());
    image.putZeros(140000);
    image.put(0x0304, 2);
  };
  std::string expected = std::string("\x02\x01", 2) + text + std::string(140000, '\0') + "\x04\x03";

  struct Case {
    bool keep;
    bool fails;
  };
  for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}}) {
    SectionImage image(words.get(".data"), SectionType::stPROGBITS, sfA, qv::eLITTLE_ENDIAN);
    std::string sent;
    size_t calls = 0, largest = 0;
    image.sendTo(
        [&](const char* bytes, size_t n) {
          ++calls;
          largest = std::max(largest, n);
          sent.append(bytes, n);
          return !c.fails;
        },
        c.keep);
    fill(image);
    EXPECT_EQ(image.flush(), !c.fails);
    // The position counts every byte put, 210004, whether the bytes were kept, streamed away or
    // refused by the sink.
    EXPECT_EQ(image.tellp(), expected.size());
    if (c.fails) {
      EXPECT_EQ(calls, 1u);
      // After a refused write the sink has seen only the first piece, so there is no full output
      // to compare.
      continue;
    }
    EXPECT_EQ(sent, expected) << c.keep;
    if (c.keep) {
      // The 64 KiB limit holds for streamed images only; a kept one goes to the sink whole, in a
      // single call.
      EXPECT_EQ(calls, 1u);
      EXPECT_EQ(std::string(image.constData(), image.getSize()), expected);
    } else {
      EXPECT_LE(largest, 64u * 1024);
    }
  }

  SectionImage big(words.get(".big"), SectionType::stPROGBITS, sfA, qv::eBIG_ENDIAN);
  big.put(0x0102030405060708, 8);
  // A value narrower than its field is padded with zeros at the high end, so 0x0A0B in 3
  // big-endian bytes gives 00 0A 0B, and the total is 8 + 3 = 11 bytes.
  big.put(0x0A0B, 3);
  EXPECT_EQ(std::string(big.constData(), big.getSize()), std::string("\1\2\3\4\5\6\7\x08\0\x0A\x0B", 11));
}

TEST_F(SymbolTest, SourceRecordsPrintTheirDirectives) {
  SourceInfoList list;
  EXPECT_TRUE(list.empty());
  list.addSourceInfo(std::make_unique<SourceFile>("prog.s", number(1)));
  list.addSourceInfo(std::make_unique<SourceFile>("none.s", nullptr));
  list.addSourceInfo(std::make_unique<SourceLoc>(number(8, text), number(1), number(10), nullptr, false, false,
                                                 false, nullptr, nullptr, nullptr));
  // The flags print only when true, but is_stmt prints whenever its expression is present, even
  // with the value 0. The record before this one passes null and prints no is_stmt.
  list.addSourceInfo(std::make_unique<SourceLoc>(reference("sym"), number(1), number(12), number(4), true, true,
                                                 true, number(0), number(2), number(3)));
  // Null operands must print as placeholders rather than be followed, so a half-filled record can
  // still be dumped.
  list.addSourceInfo(std::make_unique<SourceLoc>(nullptr, nullptr, nullptr, nullptr, false, false, false,
                                                 nullptr, nullptr, nullptr));
  EXPECT_FALSE(list.empty());

  std::vector<std::string> lines;
  for (const auto& si : list) {
    std::ostringstream out;
    si->print(out);
    lines.push_back(out.str());
  }
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "  .file 0x1 \"prog.s\"",
                       "  .file <UNDEF NUMBER> \"none.s\"",
                       "  .loc 0x1 0xa ;  (.text+<.text: 0x8>)",
                       "  .loc 0x1 0xc 0x4 basic_block prologue_end epilogue_begin is_stmt 0x0 isa 0x2 "
                       "discriminator 0x3 ;  (*UND*+sym)",
                       "  .loc <UNDEF FILE INDEX> <UNDEF LINE NUMBER> ; <UNDEF ADDR>: ",
                   }));
  std::ostringstream all;
  list.print(all);
  // The list adds no separators or line ends between its records.
  EXPECT_EQ(all.str(), lines[0] + lines[1] + lines[2] + lines[3] + lines[4]);
}

TEST_F(SymbolTest, CompilationUnitStartsEmptyAndCollectsFormingErrors) {
  CompilationUnitData unit;
  EXPECT_EQ(unit.arch, nullptr);
  EXPECT_EQ(unit.symtab->size(), 0u);
  EXPECT_EQ(unit.secImgtab->size(), 0u);
  EXPECT_TRUE(unit.sourceInfoList->empty());

  Section* data = unit.sectab->add(unit.wordMap.get(".data"), SectionType::stPROGBITS, sfA | sfW, 0);
  qvas_test::startFileNames();
  data->addFiller(0xFFFFFFFF, 2, nullptr, std::make_shared<qv::Location>(1, qv::Location("cu.s").file, 1, 1));
  // Only the section table is called here, yet the error arrives in the unit's message list, which
  // shows that the unit has joined the two.
  EXPECT_FALSE(unit.sectab->form());
  EXPECT_EQ(unit.messageList.errorCount(), 1);
}

using SymbolDeathTest = SymbolTest;

// Each death statement runs in a child process, so the symbol and the tables here are unchanged
// from one check to the next.
TEST_F(SymbolDeathTest, BrokenInvariantsAreAssertions) {
  Symtab symtab;
  Symbol a(words.get("a"));
  // The symbol has no definition yet. Index 0 is still accepted and gives null, as forward
  // references need, but index 1 lies past the end.
  EXPECT_DEATH(a.value(1), "invalid index for symbol value");
  EXPECT_DEATH(a.setValue(nullptr), "invalid expression for symbol value");
  EXPECT_DEATH(getExistingSymbol(&symtab, words.get("nobody")), "null pointer for symbol");
  // The table is still empty, so its first position is also its end.
  EXPECT_DEATH(*symtab.cbegin(), "dereference null pointer");
  EXPECT_DEATH(Reltab().add(nullptr, 0, words.get("x"), qv::rtVOSTREL_8), "null pointer");
  EXPECT_DEATH(SourceInfoList().addSourceInfo(nullptr), "null pointer source info");
  SecImageTab images;
  // The first add runs outside the death check, so that only the duplicate can be what fails.
  images.add(words.get(".data"), SectionType::stPROGBITS, sfA, qv::eLITTLE_ENDIAN);
  EXPECT_DEATH(images.add(words.get(".data"), SectionType::stPROGBITS, sfA, qv::eLITTLE_ENDIAN),
               "section image already exists in section image table");
}

#ifdef QV_AS_PATH
// The real assembler: a local ".L" name reaches the object's symbol table
// only when a relocation names it or it is not local.
TEST(SymbolObjectTest, LocalDotLNamesAreWrittenOnlyWhenARelocationNamesThem) {
  const std::string source = output_test::outputPath("locals.s");
  const std::string object = output_test::outputPath("locals.o");
  // The stream is a temporary destroyed at the end of this statement, so the source is flushed and
  // closed before the assembler opens it.
  std::ofstream(source) << ".local .Lx\n"        // undefined, named by the relocation below
                           ".local .Ly\n"        // undefined, never named
                           ".globl .Lw\n"
                           ".data\n"
                           ".long .Lx\n"
                           ".Lz: .long 0\n"      // a label that folds into a .data number
                           ".Lw: .long 0\n";
  // Error output is merged into the compared text, so a mere warning fails this check and shows up
  // in the failure message.
  ASSERT_EQ(output_test::run(std::string(QV_AS_PATH) + " -o '" + object + "' '" + source + "' 2>&1; echo $?"),
            "0\n");

  const struct {
    const char* name;
    const char* bind;  // null: not written
  } cases[] = {{".Lx", "LOCAL"}, {".Ly", nullptr}, {".Lz", nullptr}, {".Lw", "GLOBAL"}};
  const std::vector<output_test::SymbolRow> symbols = output_test::readSymbols(object);
  for (const auto& c : cases) {
    const output_test::SymbolRow* row = output_test::findSymbol(symbols, c.name);
    EXPECT_EQ(row != nullptr, c.bind != nullptr) << c.name;
    // The expectation above does not stop the test on a mismatch, so both pointers are checked
    // again before use.
    if (row != nullptr && c.bind != nullptr) {
      EXPECT_EQ(row->bind, c.bind) << c.name;
    }
  }
  const std::vector<output_test::RelocationRow> relocations = output_test::readRelocations(object);
  // Must be an assertion that stops the test, since the next line indexes the first entry. Of the
  // three .long lines only the one naming the undefined .Lx needs a relocation; the other two
  // store a plain 0.
  ASSERT_EQ(relocations.size(), 1u);
  EXPECT_EQ(relocations[0].symbol, ".Lx");
}
#endif

}  // namespace
