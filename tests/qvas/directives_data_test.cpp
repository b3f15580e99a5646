// Data, symbol and diagnostic directives over small sources: the data items
// they append (seen through the verbose listing), the symbols they define or
// mark, and their messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "parser_harness.h"

namespace qvas_test {
namespace {

std::string text(const Expression* e) {
  if (e == nullptr) return "<none>";
  std::ostringstream out;
  e->print(out);
  return out.str();
}

TEST(DataDirectivesTest, ExpressionLists) {
  // An empty element, or a missing list, stands for 0, while an element with a syntax error is
  // dropped without leaving a gap: after "(2" the 3 follows at offset 2. A plain number is listed
  // as written and a folded one in hex, so -1 shows as sixteen F digits. 1 / 0 keeps its tree and
  // gives no message at this stage.
  const ListingCase cases[] = {
      {".byte 1, 2, 3\n", "00000000: 1\n00000001: 2\n00000002: 3\n", ""},
      {".byte\n", "00000000: 0\n", ""},
      {".long 1,\n", "00000000: 1\n00000004: 0\n", ""},
      {".long , x + 4\n", "00000000: 0\n00000004: x+4\n", ""},
      {".short 1, (2, 3\n", "00000000: 1\n00000002: 3\n", "t.s:1:13: error: missing ')'\n"},
      {".quad 5\n.short 6\n", "00000000: 5\n00000008: 6\n", ""},
      {".float 0f1.5\n.double 2\n", "00000000: 0f1.5\n00000004: 2\n", ""},
      {".byte 1 2\n", "00000000: 1\n", "t.s:1:9: error: extra tokens at end of line from token '2'\n"},
      // Values without symbols are folded while parsing; one that fails is
      // left to the calculation pass, which reports it.
      {".long -1, 2 + 3, 1 / 0, 7 - 0f0.5\n",
       "00000000: 0xFFFFFFFFFFFFFFFF\n00000004: 0x5\n00000008: 1/0\n0000000C: 0f6.5\n", ""},
  };
  for (const auto& c : cases) expectListing(c);
}

// An element after a comma is read as the same element first on the line:
// the same value in the same view, with the line's end, a comment or a
// further element after it, and whatever is not a plain number (or is too
// large to be one) read the tokens' way.
TEST(DataDirectivesTest, ElementsAfterACommaReadAsTheFirstOne) {
  // One expected text serves all positions of the element, since its place on the line must not
  // change how it is listed.
  struct Case {
    const char* element;
    const char* listed;
  };
  // Plain numbers keep their notation, while a sign or an operator leads to a folded hex value: -5
  // is 2^64 - 5, ending in FB, and -'a is 0x100 - 0x61 = 0x9F in its low byte. The largest 64-bit
  // number lists as -1. In "';" the semicolon is the character itself and must not start a
  // comment.
  const Case cases[] = {
      {"7", "7"},
      {"0", "0"},
      {"0x1F", "0x1F"},
      {"0X1f", "0x1F"},
      {"017", "017"},
      {"0b101", "0b0000000000000000000000000000000000000000000000000000000000000101"},
      {"18446744073709551615", "-1"},
      {"-5", "0xFFFFFFFFFFFFFFFB"},
      {"- 5", "0xFFFFFFFFFFFFFFFB"},
      {"-0", "0x0"},
      {"'a", "'a"},
      {"' ", "' "},
      {"';", "';"},
      {"'\\n", "'\n"},
      {"3 + 4", "0x7"},
      {"-'a", "0xFFFFFFFFFFFFFF9F"},
  };
  for (const Case& c : cases) {
    const std::string element = c.element;
    const std::string value = std::string(": ") + c.listed + "\n";
    // Together the three lines put a comma, the line end, a comment, and a blank before a comma
    // behind the element, and put a blank, a tab or nothing in front of it.
    for (const std::string& line :
         {".quad " + element + ", " + element + "\n", ".quad " + element + ",\t" + element + " ; note\n",
          ".quad " + element + " ," + element + "," + element + "\n"}) {
      ParserHarness h;
      h.parse(line);
      EXPECT_EQ(h.messages(), "") << line;
      // No element contains a comma, so two commas identify the third line, the one with three
      // elements.
      const bool three = std::count(line.begin(), line.end(), ',') == 2;
      // A .quad takes 8 bytes, so the elements are listed at 0, 8 and 0x10. Exact offsets also
      // catch an element that was lost or read twice.
      EXPECT_EQ(h.listing(".text"), "00000000" + value + "00000008" + value + (three ? "00000010" + value : ""))
          << line;
    }
  }
}

TEST(DataDirectivesTest, StringLists) {
  using namespace std::string_literals;
  // The s suffix keeps the "\0" inside the expected text; as a plain C string it would end there.
  // The .byte 9 makes the size visible: "abc" with its terminator takes 4 * 2 = 8 bytes in
  // .string16, and "a" takes 2 * 8 = 0x10 in .string64. Unlike in .byte, an empty element adds
  // nothing.
  const ListingCase cases[] = {
      {".ascii \"ab\", \"cd\"\n", "00000000: ab\n00000002: cd\n", ""},
      {".asciz \"abc\"\n.byte 9\n", "00000000: abc\0\n00000004: 9\n"s, ""},
      {".string \"a\"\n", "00000000: a\0\n"s, ""},
      {".string16 \"abc\"\n.byte 9\n", "00000000: abc\0\n00000008: 9\n"s, ""},
      {".string32 \"a\"\n.byte 9\n", "00000000: a\0\n00000008: 9\n"s, ""},
      {".string64 \"a\"\n.byte 9\n", "00000000: a\0\n00000010: 9\n"s, ""},
      {".asciz\n", "", ""},
      {".ascii , \"x\",\n", "00000000: x\n", ""},
      {".ascii 5, \"x\"\n", "00000000: x\n", "t.s:1:8: error: expected double quoted string, got '5'\n"},
      {".ascii \"a\" \"b\"\n", "00000000: a\n", "t.s:1:12: error: extra tokens at end of line from token '\"b\"'\n"},
  };
  for (const auto& c : cases) expectListing(c);
}

TEST(DataDirectivesTest, Leb128) {
  // Seven bits go into a byte, lowest first, with the top bit set while more follow: 624485 gives
  // 0x65, 0x0E and 0x26, stored as E5 8E 26. The unsigned form takes -1 as 64 bits, nine full
  // bytes and one last bit. In the signed form 64 needs a further 00, because bit 6 of a lone 0x40
  // would read as the sign. A failing element is left out and the list goes on.
  const ListingCase cases[] = {
      {".uleb128 624485\n", "00000000: 0xE5 0x8E 0x26 \n", ""},
      {".uleb128 0, 127, 128\n", "00000000: 0x00 0x7F 0x80 0x01 \n", ""},
      {".uleb128 -1\n", "00000000: 0xFF 0xFF 0xFF 0xFF 0xFF 0xFF 0xFF 0xFF 0xFF 0x01 \n", ""},
      {".sleb128 -123456\n", "00000000: 0xC0 0xBB 0x78 \n", ""},
      {".sleb128 64\n", "00000000: 0xC0 0x00 \n", ""},
      {".sleb128 63, -64, -65\n", "00000000: 0x3F 0x40 0xBF 0x7F \n", ""},
      {".sleb128 -1\n", "00000000: 0x7F \n", ""},
      {".sleb128 0x8000000000000000\n", "00000000: 0x80 0x80 0x80 0x80 0x80 0x80 0x80 0x80 0x80 0x7F \n", ""},
      {".uleb128\n", "00000000: 0x00 \n", ""},
      {".uleb128 x, 1\n", "00000000: 0x01 \n", "t.s:1:10: error: bad or irreducible absolute expression\n"},
      {".sleb128 (1, 2\n", "00000000: 0x02 \n", "t.s:1:12: error: missing ')'\n"},
  };
  for (const auto& c : cases) expectListing(c);
}

TEST(DataDirectivesTest, LcommReservesAlignedBssStorage) {
  ParserHarness h;
  h.parse(
      ".lcomm a, 10\n"
      ".lcomm b, 3\n");
  EXPECT_EQ(h.messages(), "");
  for (const char* name : {"a", "b"}) {
    // The symbol is held in a variable and asserted first, since the checks after it dereference
    // it.
    auto symbol = h.symbol(name);
    ASSERT_TRUE(symbol) << name;
    // A constant symbol accepts no further definition, which is what the redefinition case in
    // LcommErrors runs into.
    EXPECT_TRUE(symbol->isConstant()) << name;
    EXPECT_EQ(symbol->type(), SymbolType::stOBJECT) << name;
    EXPECT_EQ(symbol->bind(), sbNONE) << name;
    // Both print offset 0 although the listing below has b at 0x10, so this text does not give the
    // place in the whole section. The listing is what shows the alignment.
    EXPECT_EQ(text(symbol->value()), "<.bss: 0x0>") << name;
  }
  EXPECT_EQ(text(h.symbol("a")->size()), "10");
  // a ends at offset 10, and b is moved up to the next aligned offset, 0x10, which is 16.
  EXPECT_EQ(h.listing(".bss"),
            "00000000: <FILLING: repeat: 10; size: 1; fill: 0> \n"
            "00000010: <FILLING: repeat: 3; size: 1; fill: 0> \n");
}

TEST(DataDirectivesTest, LcommErrors) {
  // A redefinition is reported at the size, not at the name, and reserves nothing. A negative size
  // reserves nothing either, whereas an unusable expression counts as 0 and still leaves a filling
  // of no bytes. 4294967296 is 2^32, whose low 32 bits are 0. Extra tokens are noticed after the
  // storage has been reserved.
  const ListingCase cases[] = {
      {".lcomm a, 1\n.lcomm a, 2\n", "00000000: <FILLING: repeat: 1; size: 1; fill: 0> \n",
       "t.s:2:12: error: symbol 'a' is already defined\n"},
      {"a:\n.lcomm a, 2\n", "", "t.s:2:12: error: symbol 'a' is already defined\n"},
      {".lcomm a, -1\n", "", "t.s:1:11: error: size (-1) out of range\n"},
      {".lcomm a, 4294967296\n", "00000000: <FILLING: repeat: 0; size: 1; fill: 0> \n",
       "t.s:1:11: warning: size (4294967296) is too big; truncated to 0\n"},
      {".lcomm a, x\n", "00000000: <FILLING: repeat: 0; size: 1; fill: 0> \n",
       "t.s:1:11: error: bad or irreducible absolute expression\n"},
      {".lcomm 5, 1\n", "", "t.s:1:8: error: expected symbol name, got '5'\n"},
      {".lcomm a 1\n", "", "t.s:1:10: error: expected comma, got '1'\n"},
      {".lcomm a, (1\n", "", "t.s:1:13: error: missing ')'\n"},
      {".lcomm a, 1 2\n", "00000000: <FILLING: repeat: 1; size: 1; fill: 0> \n",
       "t.s:1:13: error: extra tokens at end of line from token '2'\n"},
  };
  // The expected listing is that of .bss, where .lcomm puts its storage.
  for (const auto& c : cases) expectListing(c, ".bss");
}

TEST(DataDirectivesTest, LcommTruncatesTheSizeExpressionToo) {
  ParserHarness h;
  h.parse(".lcomm a, 0x100000005\n");
  // 0x100000005 is 2^32 + 5, so 5 remains. The symbol's size must be cut as well as the filling,
  // or the two would disagree.
  EXPECT_EQ(text(h.symbol("a")->size()), "0x5");
}

TEST(DataDirectivesTest, CommMakesACommonSymbol) {
  ParserHarness h;
  h.parse(
      ".comm c, 4\n"
      ".comm d, 8, 16\n"
      ".type e, @function\n"
      ".comm e, 2, 0x100000000\n");
  // 0x100000000 is 2^32, of which 32 bits leave 0. For an alignment this is an error, while .lcomm
  // gives a mere warning for a size that is too big.
  EXPECT_EQ(h.messages(), "t.s:4:13: error: alignment (4294967296) is too big; truncated to 0\n");
  auto c = h.symbol("c");
  EXPECT_TRUE(c->isConstant());
  EXPECT_EQ(c->bind(), sbGLOBAL);
  EXPECT_EQ(c->type(), SymbolType::stOBJECT);
  // Before linking, a common symbol has no address; its value holds the alignment instead. Without
  // a third operand that is 8, and for d it is the given 16, printed as 0x10.
  EXPECT_EQ(text(c->value()), "<*COMMON*: 0x8>");
  EXPECT_EQ(text(c->size()), "4");
  EXPECT_EQ(text(h.symbol("d")->value()), "<*COMMON*: 0x10>");
  // .comm sets the object type on a symbol that has none, as on c, and leaves a type given earlier
  // alone.
  EXPECT_EQ(h.symbol("e")->type(), SymbolType::stFUNC);
  // Nothing may be reserved here, in contrast to the local and weak symbols of the next test.
  EXPECT_EQ(h.listing(".bss"), "");
}

TEST(DataDirectivesTest, CommOfALocalOrWeakSymbolReservesBssStorage) {
  ParserHarness h;
  // The bindings must come before the .comm lines, since they decide whether a symbol becomes
  // common or gets storage of its own.
  h.parse(
      ".byte 0\n"
      ".local l\n"
      ".weak w\n"
      ".comm l, 3, 4\n"
      ".comm w, 2\n");
  EXPECT_EQ(h.messages(), "");
  EXPECT_EQ(h.symbol("l")->bind(), sbLOCAL);
  EXPECT_EQ(h.symbol("w")->bind(), sbWEAK);
  EXPECT_EQ(text(h.symbol("l")->value()), "<.bss: 0x0>");
  // l takes 3 bytes from offset 0. w gives no alignment, so the default of 8 applies and moves it
  // from 3 to 8.
  EXPECT_EQ(h.listing(".bss"),
            "00000000: <FILLING: repeat: 3; size: 1; fill: 0> \n"
            "00000008: <FILLING: repeat: 2; size: 1; fill: 0> \n");
}

TEST(DataDirectivesTest, RepeatedCommKeepsTheFirstSizeAndTheLatestAlignment) {
  ParserHarness h;
  h.parse(
      ".comm c, 4\n"
      ".comm c, 4, 32\n"
      ".comm c, 8, 2\n"
      ".size c, 4\n"
      ".comm c, 9\n");
  // The single warning belongs to the third line, where 8 differs from the recorded 4. Once .size
  // has set the size, the last .comm with 9 passes without one.
  EXPECT_EQ(h.messages(), "t.s:3:7: warning: size of 'c' is already 4; not changing to 8\n");
  auto c = h.symbol("c");
  // The index counts from 0, so 3 means that all four .comm lines added a definition, the one with
  // the warning included.
  EXPECT_EQ(c->valueIndex(), 3u);
  // The second line's alignment of 32 is 0x20 and remains readable under its index. The current
  // value comes from the last line, which names no alignment and so has 8.
  EXPECT_EQ(text(c->value(1)), "<*COMMON*: 0x20>");
  EXPECT_EQ(text(c->value()), "<*COMMON*: 0x8>");
}

// A first size without an absolute value (a label, whose offset is not known
// before the sections are formed, or an undefined name) is not compared.
TEST(DataDirectivesTest, RepeatedCommComparesOnlyANumericSize) {
  ParserHarness h;
  h.parse(
      "lab:\n"
      ".comm c, lab\n"
      ".comm c, 4\n"
      ".comm d, y\n"
      ".comm d, 9\n");
  // The messages come from the first .comm of each name. The second ones, with 4 and 9, must not
  // add a warning about a changed size.
  EXPECT_EQ(h.messages(),
            "t.s:2:10: error: bad or irreducible absolute expression\n"
            "t.s:4:10: error: bad or irreducible absolute expression\n");
  // Index 1 shows that the second .comm was accepted as another definition although its size could
  // not be compared.
  EXPECT_EQ(h.symbol("c")->valueIndex(), 1u);
  EXPECT_EQ(h.symbol("d")->valueIndex(), 1u);
}

TEST(DataDirectivesTest, CommErrors) {
  // ListingCase is borrowed here: its listing field holds the printed value of c, not a section
  // listing. An alignment that is not a power of 2, a syntax error or a negative size leaves c
  // without a value, while a negative or unreadable alignment falls back to 8. In the last case
  // the label keeps its place in .text.
  const ListingCase cases[] = {
      {".comm c, 4, 3\n", "<none>", "t.s:1:13: error: alignment not a power of 2\n"},
      {".comm c, 4, -4\n", "<*COMMON*: 0x8>", "t.s:1:13: warning: alignment negative; 8 assumed\n"},
      {".comm c, 4, x\n", "<*COMMON*: 0x8>", "t.s:1:13: error: bad or irreducible absolute expression\n"},
      {".comm c, 4, (1\n", "<none>", "t.s:1:15: error: missing ')'\n"},
      {".comm c, -4\n", "<none>", "t.s:1:10: error: size (-4) out of range\n"},
      {"c:\n.comm c, 4\n", "<.text: 0x0>", "t.s:2:7: error: symbol 'c' is already defined\n"},
  };
  for (const auto& c : cases) {
    ParserHarness h;
    h.parse(c.source);
    EXPECT_EQ(h.messages(), c.messages) << c.source;
    auto symbol = h.symbol("c");
    EXPECT_EQ(symbol ? text(symbol->value()) : "<none>", c.listing) << c.source;
  }
}

TEST(DataDirectivesTest, Bindings) {
  ParserHarness h;
  h.parse(
      ".globl a, b\n"
      ".global c\n"
      ".local a\n"
      ".weak d\n"
      ".global .text\n"
      ".local .data\n");
  EXPECT_EQ(h.messages(), "");
  // a was made global in the first line and local in the third; the later directive wins.
  EXPECT_EQ(h.symbol("a")->bind(), sbLOCAL);
  EXPECT_EQ(h.symbol("b")->bind(), sbGLOBAL);
  EXPECT_EQ(h.symbol("c")->bind(), sbGLOBAL);
  EXPECT_EQ(h.symbol("d")->bind(), sbWEAK);
  // Section symbols stay local: .global .text is accepted without a message and has no effect.
  EXPECT_EQ(h.symbol(".text")->bind(), sbLOCAL);
  EXPECT_EQ(h.symbol(".data")->bind(), sbLOCAL);
}

TEST(DataDirectivesTest, BindingsOfCommonSymbols) {
  ParserHarness h;
  h.parse(
      ".comm c, 4\n"
      ".weak c\n"
      ".local c\n"
      ".global c\n");
  // The two refusals differ in weight, an error for .weak and a warning for .local. Either way the
  // binding remains the global one that .comm gave.
  EXPECT_EQ(h.messages(),
            "t.s:2:7: error: symbol 'c' can not be both weak and common\n"
            "t.s:3:8: warning: symbol 'c' can not be both local and common; ignore\n");
  EXPECT_EQ(h.symbol("c")->bind(), sbGLOBAL);
}

TEST(DataDirectivesTest, BindingListErrors) {
  ParserHarness h;
  h.parse(
      ".global 1, a\n"
      ".weak b c\n");
  // A bad name is skipped and the list goes on, so a still becomes global. In the second line b is
  // bound before the extra token is reported.
  EXPECT_EQ(h.messages(),
            "t.s:1:9: error: expected symbol name, got '1'\n"
            "t.s:2:9: error: extra tokens at end of line from token 'c'\n");
  EXPECT_EQ(h.symbol("a")->bind(), sbGLOBAL);
  EXPECT_EQ(h.symbol("b")->bind(), sbWEAK);
  // Without a comma c is no part of the list, and reporting it must not create a symbol of that
  // name.
  EXPECT_FALSE(h.symbol("c"));
}

TEST(DataDirectivesTest, SetAddsDefinitionsEquivDefinesForGood) {
  ParserHarness h;
  h.parse(
      ".set x, 1\n"
      ".equ x, 2\n"
      "x:\n"
      ".set x, 3\n"
      ".set y, 0\n"
      ".equiv y, 1\n"
      ".equiv z, 5\n"
      ".set z, 6\n"
      ".equiv w, (1\n"
      ".set w, 2 +\n");
  // A label may follow .set and .equ, but afterwards x is fixed and .set is refused. .equiv asks
  // for a name without a value, so it fails on y. The failed .equiv w gave no value, which is why
  // the next line complains about its expression and not about a second definition.
  EXPECT_EQ(h.messages(),
            "t.s:4:6: error: symbol 'x' is already defined\n"
            "t.s:6:8: error: symbol 'y' is already defined\n"
            "t.s:8:6: error: symbol 'z' is already defined\n"
            "t.s:9:13: error: missing ')'\n"
            "t.s:10:12: error: expected expression or number or symbol name, got '<END OF LINE>'\n");
  auto x = h.symbol("x");
  EXPECT_TRUE(x->isConstant());
  // Three definitions were accepted: 1, 2 and the label. The refused .set x, 3 must not show up as
  // a fourth.
  EXPECT_EQ(x->valueIndex(), 2u);
  EXPECT_EQ(text(x->value(0)), "1");
  EXPECT_EQ(text(x->value(1)), "2");
  EXPECT_EQ(text(x->value(2)), "<.text: 0x0>");
  // The refused .equiv must leave y as it was, both in value and in remaining open to another
  // .set.
  EXPECT_FALSE(h.symbol("y")->isConstant());
  EXPECT_EQ(text(h.symbol("y")->value()), "0");
  EXPECT_TRUE(h.symbol("z")->isConstant());
  EXPECT_EQ(text(h.symbol("z")->value()), "5");
  EXPECT_EQ(h.symbol("w")->value(), nullptr);
}

TEST(DataDirectivesTest, SetRefersToTheDefinitionInForce) {
  ParserHarness h;
  h.parse(
      ".set a, 1\n"
      ".set a, a + 1\n");
  EXPECT_EQ(h.messages(), "");
  auto node = std::dynamic_pointer_cast<EONode>(h.symbol("a")->value()->eNode());
  ASSERT_TRUE(node);
  // The a inside the expression is bound to definition 0, the value 1, and not to the definition
  // being made. Otherwise a would refer to itself. The unchecked cast relies on the left operand
  // of a + 1 being the symbol node.
  EXPECT_EQ(std::static_pointer_cast<ESNode>(node->left())->valueIndex(), 0u);
}

// A definition without symbols that folds is kept as the number its
// calculation leaves (the node of its leftmost number); one that names a
// symbol or fails to fold keeps its tree for the calculation's messages.
TEST(DataDirectivesTest, SetKeepsFoldedDefinitionsAsNumbers) {
  // The value starts at column 9, behind the eight characters of ".set a, ". For -(5 << 2) the
  // leftmost number is the 5, at column 11, and its value is -20, ending in ec. Where the tree is
  // kept, the root is the operator, which in "1 / 0" and "b + 1" is at column 11.
  const struct {
    const char* value;
    const char* kept;
    bool folded;      // a single number node
    uint32_t column;  // of the root node
  } cases[] = {
      {"3 * 4 + 1", "0xd", true, 9},   {"-(5 << 2)", "0xffffffffffffffec", true, 11},
      {"0f1.5 * 2", "0f3", true, 9},   {"'a + 1", "0x62", true, 9},
      {"7", "7", true, 9},             {"1 / 0", "1/0", false, 11},
      {"b + 1", "b+1", false, 11},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    ParserHarness h;
    h.parse(std::string(".set a, ") + c.value + "\n");
    EXPECT_EQ(h.messages(), "");
    const Expression* value = h.symbol("a")->value();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(text(value), c.kept);
    // nodeAs gives null unless the root is a number node, so this tells a folded value from a tree
    // that merely prints alike.
    EXPECT_EQ(nodeAs<ENNode>(value->eNode().get()) != nullptr, c.folded);
    EXPECT_EQ(value->eNode()->location().col, c.column);
  }
}

TEST(DataDirectivesTest, SymbolDirectiveSyntaxErrors) {
  // The first listing field is empty in all cases, as none of these directives appends data. With
  // the comma missing, ".type a @object" quotes the '@' alone, because it is a token separate from
  // the word after it.
  const ListingCase cases[] = {
      {".set 1, 2\n", "", "t.s:1:6: error: expected symbol name, got '1'\n"},
      {".set a 2\n", "", "t.s:1:8: error: expected comma, got '2'\n"},
      {".size a 2\n", "", "t.s:1:9: error: expected comma, got '2'\n"},
      {".size a, (2\n", "", "t.s:1:12: error: missing ')'\n"},
      {".type \"a\", @object\n", "", "t.s:1:7: error: expected symbol name, got '\"a\"'\n"},
      {".type a @object\n", "", "t.s:1:9: error: expected comma, got '@'\n"},
  };
  for (const auto& c : cases) expectListing(c);
}

TEST(DataDirectivesTest, SizeReplacesTheSizeUnevaluated) {
  ParserHarness h;
  h.parse(
      ".size f, 4\n"
      ".size f, end - f\n");
  EXPECT_EQ(h.messages(), "");
  // end and f are undefined at this point, yet no message appears: the expression is stored as it
  // stands and replaces the 4 altogether.
  EXPECT_EQ(text(h.symbol("f")->size()), "end-f");
  EXPECT_FALSE(h.symbol("f")->isConstant());
}

// The sources all name the symbol f, which is the one looked up after parsing.
struct TypeCase {
  const char* source;
  SymbolType type;
  const char* messages;
};

TEST(DataDirectivesTest, Types) {
  // An unknown type is reported and leaves the symbol without one. For @func the position is that
  // of the word behind the '@', column 11, though both are quoted together. @notype takes an
  // earlier type away again, and extra tokens are reported after the type has been set.
  const TypeCase cases[] = {
      {".type f, @function\n", SymbolType::stFUNC, ""},
      {".type f, STT_FUNC\n", SymbolType::stFUNC, ""},
      {".type f, @object\n", SymbolType::stOBJECT, ""},
      {".type f, STT_COMMON\n", SymbolType::stCOMMON, ""},
      {".type f, @function\n.type f, @notype\n", SymbolType::stNONE, ""},
      {".type f, @func\n", SymbolType::stNONE, "t.s:1:11: error: unrecognized symbol type, got '@func'\n"},
      {".type f, function\n", SymbolType::stNONE, "t.s:1:10: error: unrecognized symbol type, got 'function'\n"},
      {".type f, @5\n", SymbolType::stNONE, "t.s:1:11: error: unrecognized symbol type, got '@5'\n"},
      {".type f, 5\n", SymbolType::stNONE, "t.s:1:10: error: unrecognized symbol type, got '5'\n"},
      {".type f, @object x\n", SymbolType::stOBJECT, "t.s:1:18: error: extra tokens at end of line from token 'x'\n"},
  };
  for (const auto& c : cases) {
    ParserHarness h;
    h.parse(c.source);
    EXPECT_EQ(h.messages(), c.messages) << c.source;
    EXPECT_EQ(h.symbol("f")->type(), c.type) << c.source;
  }
}

TEST(DataDirectivesTest, Diagnostics) {
  // Messages stand at the token after the directive's name, or at the line end if there is none,
  // so ".err x" has two at the same column. .fail is an error below 500, negative numbers
  // included, and a warning from 500 on. A wrong operand replaces the directive's own message.
  const ListingCase cases[] = {
      {".err\n", "", "t.s:1:5: error: .err encountered\n"},
      {".err x\n", "", "t.s:1:6: error: .err encountered\nt.s:1:6: error: extra tokens at end of line from token 'x'\n"},
      {".error\n", "", "t.s:1:7: error: .error directive invoked in source file\n"},
      {".error \"stop here\"\n", "", "t.s:1:8: error: stop here\n"},
      {".error 5\n", "", "t.s:1:8: error: expected double quoted string, got '5'\n"},
      {".warning\n", "", "t.s:1:9: warning: .warning directive invoked in source file\n"},
      {".warning \"careful\" 1\n",
       "", "t.s:1:10: warning: careful\nt.s:1:20: error: extra tokens at end of line from token '1'\n"},
      {".fail 499\n", "", "t.s:1:7: error: .fail 499 encountered\n"},
      {".fail 500\n", "", "t.s:1:7: warning: .fail 500 encountered\n"},
      {".fail -1\n", "", "t.s:1:7: error: .fail -1 encountered\n"},
      {".fail x\n", "", "t.s:1:7: error: bad or irreducible absolute expression\n"},
      {".print 1\n", "", "t.s:1:8: error: expected double quoted string, got '1'\n"},
  };
  for (const auto& c : cases) expectListing(c);
}

TEST(DataDirectivesTest, PrintWritesToStandardOutput) {
  ParserHarness h;
  // Capturing has to begin before parse(), because .print writes while the source is being read
  // and not when messages are listed.
  testing::internal::CaptureStdout();
  h.parse(
      ".print \"hello\"\n"
      ".print \"a\\tb\"\n");
  // The doubled backslash hands the assembler a backslash and a t, so the tab in the output shows
  // that the assembler decoded the escape. A line end is added after each text.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "hello\na\tb\n");
  EXPECT_EQ(h.messages(), "");
}

#ifdef QV_AS_PATH
// The real assembler on a fixture; objcopy extracts the .data bytes.
TEST(DataDirectivesEndToEndTest, DataBytesInTheObject) {
  const std::string source = std::string(QV_FIXTURES_DIR) + "/directives/data_bytes.s";
  const std::string object = ParserHarness::dir() + "data_bytes.o";
  const std::string image = ParserHarness::dir() + "data_bytes.bin";
  ASSERT_EQ(std::system((std::string(QV_AS_PATH) + " -o " + object + " " + source).c_str()), 0);
  // The section is copied out as raw bytes, with no ELF structure around them, so that it can be
  // compared directly. The input format is given explicitly, so objcopy does not have to recognise
  // the machine of the object.
  ASSERT_EQ(std::system(("objcopy -I elf32-little -O binary --only-section=.data " + object + " " + image).c_str()), 0);
  std::ifstream in(image, std::ios::binary);
  const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // Values are stored with the low byte first. The .uleb128 and .sleb128 bytes are those the
  // Leb128 test lists for 624485 and -123456. 39 bytes come before the padding, so one byte of it
  // brings the last .byte to offset 40.
  const std::vector<unsigned char> expected = {
      0x01, 0x7f, 0xff,                                // .byte
      0x34, 0x12,                                      // .short
      0x78, 0x56, 0x34, 0x12,                          // .long
      0xfe, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,  // .quad
      'a',  'b',  'c',  0x00,                          // .ascii, .asciz
      'd',  0x00, 0x00, 0x00,                          // .string16
      0xe5, 0x8e, 0x26,                                // .uleb128
      0xc0, 0xbb, 0x78,                                // .sleb128
      0x33, 0x22, 0x11, 0x33, 0x22, 0x11,              // .fill
      0x20, 0x20,                                      // .space
      0xee,                                            // .p2align padding
      0x09,                                            // .byte
  };
  EXPECT_EQ(bytes, expected);
}
#endif

}  // namespace
}  // namespace qvas_test
