// Data values that name a symbol: `sym` and `sym + n` kept as compact
// references while parsing, rebuilt into the parser's own tree for the
// calculation, and kept as their single-node result afterwards.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "parser_harness.h"
#include "qvas_data.h"
#include "qvas_expression_calculator.h"

namespace qvas_test {
namespace {

// The packed items of section `name`, in order.
std::vector<PackedData*> packedItems(ParserHarness& h, const std::string& name) {
  std::vector<PackedData*> items;
  for (const DataBlock& block : *h.section(name))
    for (const auto& item : block)
      if (auto* packed = dataAs<PackedData>(item.get())) items.push_back(packed);
  return items;
}

// One letter per value of the section: R reference, T tree, N number result,
// S symbol result; '.' for a plain number.
std::string forms(ParserHarness& h, const std::string& name) {
  std::string letters;
  for (const PackedData* packed : packedItems(h, name)) {
    PackedData::Cursor entries = packed->cursor();
    DataEntry entry;
    while (entries.next(entry)) {
      if (entry.kind != DataKind::expressions) continue;
      if (entry.value.value == nullptr) {
        letters += '.';
        continue;
      }
      switch (entry.value.value->form()) {
        case DataValue::Form::reference: letters += 'R'; break;
        case DataValue::Form::tree: letters += 'T'; break;
        case DataValue::Form::number: letters += 'N'; break;
        case DataValue::Form::symbol: letters += 'S'; break;
      }
    }
  }
  return letters;
}

std::string listing(ParserHarness& h, const std::string& name) {
  std::ostringstream out;
  out << *h.section(name);
  return out.str();
}

// Every node of a tree with its kind, contents and place.
std::string shape(const ENode* node) {
  if (node == nullptr) return "-";
  std::ostringstream out;
  out << node->location().asString();
  if (const auto* n = nodeAs<ENNode>(node)) {
    out << "N(" << n->value() << ' ' << int(n->view()) << ' ' << n->getSection()->strName() << ')';
  } else if (const auto* s = nodeAs<ESNode>(node)) {
    out << "S(" << s->symName()->lexeme() << ' ' << s->valueIndex() << ' '
        << (s->symbol() != nullptr ? s->symbol()->name()->lexeme() : "?") << ' ' << s->offset() << ')';
  } else if (const auto* o = nodeAs<EONode>(node)) {
    out << "O(" << OperationText(o->operation()) << ' ' << shape(o->left().get()) << ' ' << shape(o->right().get())
        << ')';
  }
  return out.str();
}

std::string shape(const Expression& e) { return e.location()->asString() + shape(e.eNode().get()); }

// A reference is rebuilt into exactly the tree that parsing the element as
// an expression gives: the same nodes, values, views, symbols, definition
// indexes and places. "expr  " and ".long " put the element at one column.
TEST(DataReferencesTest, ReferencesRebuildTheParsersTree) {
  const char* elements[] = {
      "a", "undef", "a + 4", "a - 4", "a+0x10", "a -0b101", "undef + 'c", "a - 017", "a + 0f1.5",
      "a   +      9223372036854775807", "n", "n + 1",
  };
  for (const char* element : elements) {
    SCOPED_TRACE(element);
    const std::string prologue = ".set n, 1\n.set n, 2\na:\n";
    ParserHarness tree;
    tree.parse(prologue + "expr  " + element + "\n");
    ASSERT_EQ(tree.messages(), "");
    ASSERT_EQ(tree.parser->parsed.size(), 1u);

    ParserHarness data;
    data.parse(prologue + ".long " + element + "\n");
    ASSERT_EQ(data.messages(), "");
    EXPECT_EQ(forms(data, ".text"), "R");
    EXPECT_EQ(listing(data, ".text"), "00000000: " + tree.expressions()[0] + "\n");

    std::vector<std::string> rebuilt;
    for (PackedData* packed : packedItems(data, ".text"))
      packed->calculateValues(data.section("*ABS*")->currentDataBlock(),
                              [&](Expression& e) { rebuilt.push_back(shape(e)); });
    EXPECT_EQ(rebuilt, std::vector<std::string>{shape(*tree.parser->parsed[0])});
    // Left uncalculated, the value keeps the tree it was given.
    EXPECT_EQ(forms(data, ".text"), "T");
  }
}

// Longer elements are packed into the data while parsed and rebuilt into
// exactly the parser's tree for the calculation; trees too large to pack
// stay trees. 'P' marks a packed tree.
TEST(DataReferencesTest, TreesArePackedAndRebuiltAsParsed) {
  std::string chain = "a";
  for (int i = 0; i < 100; ++i) chain += " + 1";
  const struct {
    std::string element;
    bool packed;
  } cases[] = {
      {"a - b", true},          {"(a - b) / 4", true},      {"-a", true},
      {"a + b * 0x2", true},    {"u1 - u2 + 'c", true},     {"a << 1 | n", true},
      {"~(a - b) + 0f1.5", true}, {"n + n + n", true},       {chain, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.element);
    const std::string prologue = ".set n, 1\n.set n, 2\na:\nb:\n";
    ParserHarness tree;
    tree.parse(prologue + "expr  " + c.element + "\n");
    ASSERT_EQ(tree.messages(), "");
    ASSERT_EQ(tree.parser->parsed.size(), 1u);

    ParserHarness data;
    data.parse(prologue + ".long " + c.element + "\n");
    ASSERT_EQ(data.messages(), "");
    std::string packed;
    for (const PackedData* item : packedItems(data, ".text")) {
      PackedData::Cursor entries = item->cursor();
      DataEntry entry;
      while (entries.next(entry))
        if (entry.value.value != nullptr) packed += entry.value.value->isPacked() ? 'P' : 'T';
    }
    EXPECT_EQ(packed, c.packed ? "P" : "T");
    EXPECT_EQ(listing(data, ".text"), "00000000: " + tree.expressions()[0] + "\n");

    std::vector<std::string> rebuilt;
    for (PackedData* item : packedItems(data, ".text"))
      item->calculateValues(data.section("*ABS*")->currentDataBlock(),
                            [&](Expression& e) { rebuilt.push_back(shape(e)); });
    EXPECT_EQ(rebuilt, std::vector<std::string>{shape(*tree.parser->parsed[0])});
    EXPECT_EQ(forms(data, ".text"), "T");
  }
}

// Only a name alone or with one number operand before the element's end
// becomes a reference; every other element keeps the tree, listing and
// messages of its parsed expression.
TEST(DataReferencesTest, OtherElementsKeepTheirTreeAndMessages) {
  const std::string far(300, ' ');
  const struct {
    std::string source;
    std::string forms;
    std::string listing;
    std::string messages;
  } cases[] = {
      {".long a, a + 1, , 2, b - 3,\n", "RR..R.",
       "00000000: a\n00000004: a+1\n00000008: 0\n0000000C: 2\n00000010: b-3\n00000014: 0\n", ""},
      {".long a * 2, a + 4 * 2, a - 4 + 1, a + (2), a + -3, a + b, -a, (a)\n", "TTTTTTTT",
       "00000000: a*2\n00000004: a+(4*2)\n00000008: (a-4)+1\n0000000C: a+2\n00000010: a+(-3)\n00000014: a+b\n"
       "00000018: -a\n0000001C: a\n",
       ""},
      {".long a + 4 == 4, a << 1, a + 1 && 1\n", "TTT",
       "00000000: (a+4)==4\n00000004: a<<1\n00000008: (a+1)&&1\n", ""},
      // Operator or number beyond the columns a reference records, or on
      // the next line.
      {".long a" + far + "+ 4, a + " + far + "4, a + \\\n 4\n", "TTT",
       "00000000: a+4\n00000004: a+4\n00000008: a+4\n", ""},
      {".long a +\n", "", "", "t.s:1:10: error: expected expression or number or symbol name, got '<END OF LINE>'\n"},
      {".long a + 4 5, b\n", "T", "00000000: a+4\n",
       "t.s:1:13: error: extra tokens at end of line from token '5'\n"},
      {".long a - (1, b\n", "R", "00000000: b\n", "t.s:1:13: error: missing ')'\n"},
      {".long a b\n", "T", "00000000: a\n", "t.s:1:9: error: extra tokens at end of line from token 'b'\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    ParserHarness h;
    h.parse(c.source);
    EXPECT_EQ(h.messages(), c.messages);
    EXPECT_EQ(forms(h, ".text"), c.forms);
    EXPECT_EQ(listing(h, ".text"), c.listing);
  }
}

// After the calculation a value holds only its result: a number of a block
// or of *ABS*, or a symbol reference with its offset. A value whose
// calculation fails keeps its tree, and its message comes at its place.
TEST(DataReferencesTest, CalculationKeepsOnlyTheResult) {
  ParserHarness h;
  h.parse(
      "section .data\n"
      "x:      .long x, x + 4, undef - 1, n, n + 1, x * 1, y\n"
      "        .byte undef, undef + 0xff\n"
      "        .set n, 0x10\n"
      "        .set y, x + 2\n"
      "        .set bad, u1 * 2\n"
      "        .long bad + 4\n"
      "        .long   (y) + 1\n");
  ASSERT_EQ(h.messages(), "");
  EXPECT_EQ(forms(h, ".data"), "RRRRRTRRRRT");
  ASSERT_TRUE(h.unit.sectab->form());

  calculateSectionExpressions(h.unit);

  EXPECT_EQ(h.messages(),
            "t.s:2:46: error: invalid operands (.data and *ABS* sections) for infix operation '<.data: 0x0>*1'\n"
            "t.s:6:19: error: invalid operands (*UND* and *ABS* sections) for infix operation 'u1*2'\n");
  EXPECT_EQ(forms(h, ".data"), "NNSNNTNSSTN");
  EXPECT_EQ(listing(h, ".data"),
            "00000000: <.data: 0x0>\n"
            "00000004: <.data: 0x4>\n"
            "00000008: undef-1\n"
            "0000000C: 0x10\n"
            "00000010: 0x11\n"
            "00000014: <.data: 0x0>*1\n"
            "00000018: <.data: 0x2>\n"
            "0000001C: undef\n"
            "0000001D: undef+255\n"
            "0000001E: bad+4\n"
            "00000022: <.data: 0x3>\n");

  // The results tell the places of their expressions, for messages.
  const PackedData* packed = packedItems(h, ".data").at(0);
  auto placeAt = [&](uint64_t offset) {
    const LocationSPtr where = packed->locationAt(offset);
    return where ? qv_test::withoutPrefix(where->asString(), h.dir()) : "<none>";
  };
  EXPECT_EQ(placeAt(4), "t.s:2:18: ");
  EXPECT_EQ(placeAt(0x1D), "t.s:3:22: ");
  EXPECT_EQ(placeAt(0x1E), "t.s:7:15: ");
  EXPECT_EQ(placeAt(0x22), "t.s:8:17: ");
}

// References, trees and plain numbers interleave over many record chunks;
// the cursor reads each back in writing order, before and after shrinking.
TEST(DataReferencesTest, RecordsStayInWritingOrder) {
  ParserHarness h;
  std::string source = "section .data\n";
  std::string expected;
  for (int i = 0; i < 3000; ++i) {
    source += "        .long s" + std::to_string(i % 7) + " + " + std::to_string(i) + ", " + std::to_string(i) +
              (i % 100 == 0 ? ", s1 * 2" : "") + "\n";
    expected += i % 100 == 0 ? "R.T" : "R.";
  }
  h.parse(source);
  ASSERT_EQ(h.messages(), "");
  EXPECT_EQ(forms(h, ".data"), expected);
  std::vector<PackedData*> items = packedItems(h, ".data");
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]->valueCount(), 3030u);
  items[0]->shrink();

  std::istringstream lines(listing(h, ".data"));
  std::string line;
  for (int i = 0; i < 3000; ++i) {
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line.substr(10), "s" + std::to_string(i % 7) + "+" + std::to_string(i));
    ASSERT_TRUE(std::getline(lines, line));
    if (i % 100 == 0) {
      ASSERT_TRUE(std::getline(lines, line));
    }
  }
}

// A reference whose tokens' places do not fit the record is refused, and
// nothing is added.
TEST(DataReferencesTest, PackedDataRefusesReferencesItCannotPlace) {
  ParserHarness h;
  h.parse("a:\n");
  Symbol* a = h.symbol("a");
  const qv::Location name(3, 0, 3, 10);
  const auto at = [](uint32_t line, uint32_t col) { return qv::Location(line, 0, line, col); };
  const struct {
    int op;
    qv::Location opWhere;
    qv::Location numberWhere;
    bool stored;
  } cases[] = {
      {0, at(4, 1), at(5, 1), true},  // a name alone records no other place
      {'+', at(3, 12), at(3, 14), true},
      {'-', at(3, 10 + 255), at(3, 10 + 255), true},
      {'+', at(3, 10 + 256), at(3, 10 + 258), false},
      {'+', at(3, 12), at(4, 1), false},
      {'-', at(3, 9), at(3, 14), false},
      {'+', qv::Location(3, 1, 3, 12), at(3, 14), false},
  };
  PackedData data;
  size_t stored = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.opWhere.col);
    const SymbolReference ref{name, a, 0, c.op, c.opWhere, c.numberWhere, 4, cvDECIMAL};
    EXPECT_EQ(data.addReference(4, ref), c.stored);
    if (c.stored) ++stored;
    EXPECT_EQ(data.valueCount(), stored);
    EXPECT_EQ(data.size(), 4 * stored);
  }
}

#ifdef QV_AS_PATH
// "offset symbol type" of each entry of `section`, as readelf -r lists them.
std::vector<std::string> relocations(const std::string& object, const std::string& section) {
  std::istringstream dump(qv_test::run("readelf -r -W " + object));
  std::vector<std::string> rows;
  bool inSection = false;
  for (std::string line; std::getline(dump, line);) {
    if (line.rfind("Relocation section", 0) == 0) inSection = line.find("'" + section + "'") != std::string::npos;
    std::istringstream fields(line);
    std::string offset, info, word, name;
    if (!inSection || !(fields >> offset >> info) || offset.find_first_not_of("0123456789abcdef") != std::string::npos)
      continue;
    while (fields >> word) name = word;
    rows.push_back(std::to_string(std::stoul(offset, nullptr, 16)) + " " + name + " " +
                   std::to_string(std::stoul(info, nullptr, 16) & 0xFF));
  }
  return rows;
}

// The real assembler on a fixture: the listing prints each folded value as
// its tree did, objcopy shows the stored constants, readelf the relocations
// (types 1 to 4 for 1 to 8 bytes).
TEST(DataReferencesEndToEndTest, ObjectHoldsTheFoldedValues) {
  const std::string object = ParserHarness::dir() + "data_refs.o";
  const std::string image = ParserHarness::dir() + "data_refs.bin";
  const std::string listing = qv_test::run(std::string(QV_AS_PATH) + " -v -o " + object + " " + QV_FIXTURES_DIR +
                                           "/directives/data_refs.s 2>&1");
  EXPECT_EQ(listing.substr(0, listing.find("\n\n")),
            ".data (flags: \"aw\", type: @progbits, entsize: 0)\n"
            "00000000: ext\n"
            "00000001: ext+1\n"
            "00000002: <.data: 0x22>\n"
            "00000003: <.data: 0x2>\n"
            "00000005: ext-2\n"
            "00000007: <.data: 0x23>\n"
            "0000000B: <.data: 0x33>\n"
            "0000000F: ext+97\n"
            "00000013: ext-1\n"
            "0000001B: <.data: 0x8>\n"
            "00000023: 0x6\n"
            "00000027: 5\n"
            "0000002B: <.data: 0x8>");

  qv_test::run("objcopy -I elf32-little -O binary --only-section=.data " + object + " " + image);
  std::ifstream in(image, std::ios::binary);
  const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const std::vector<unsigned char> expected = {
      0x00, 0x01, 0x22,                                // ext, ext + 1, after - 1
      0x02, 0x00, 0xfe, 0xff,                          // start + 2, ext - 2
      0x23, 0, 0, 0, 0x33, 0, 0, 0, 0x61, 0, 0, 0,     // after, after + 0x10, ext + 'a
      0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,  // ext - 1
      0x08, 0, 0, 0, 0, 0, 0, 0,                       // start + 8
      0x06, 0, 0, 0, 0x05, 0, 0, 0, 0x08, 0, 0, 0,     // n + 1, n, start + 4 * 2
  };
  EXPECT_EQ(bytes, expected);
  EXPECT_EQ(relocations(object, ".rel.data"),
            (std::vector<std::string>{"0 ext 1", "1 ext 1", "2 .data 1", "3 .data 2", "5 ext 2", "7 .data 3",
                                      "11 .data 3", "15 ext 3", "19 ext 4", "27 .data 4", "43 .data 3"}));
}
#endif

}  // namespace
}  // namespace qvas_test
