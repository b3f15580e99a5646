// The script calculator: a table of expressions as the parser reads them,
// calculated against a small layout, with their results and error texts.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>

#include "objmodel_support.h"
#include "qvld_expression_calculator.h"
#include "qvld_memory.h"
#include "qvld_phdrs.h"
#include "script_harness.h"

namespace {

using namespace qvld;

// .text at VMA 0x100 (LMA 0x8000), .data at 0x200, .bss without VMA, .s
// allocated with 4 bytes and alignment 8; t0/t4 at offsets 0/4 of .text,
// d8 at offset 8 of .data, b0 in .bss; x and y defined through each other;
// p only PROVIDEd; ref only referenced; region ram; segments seg (LMA
// 0x4000) and noaddr.
class Layout {
public:
  explicit Layout(bool constantOnly = false) {
    for (const char* name : {".text", ".data", ".bss", ".s"}) sections.add(word(name), ELFDATA2LSB, section[name]);
    section[".text"]->setVMA(0x100);
    section[".text"]->setLMA(0x8000);
    section[".text"]->setLMADefined();
    section[".data"]->setVMA(0x200);
    section[".s"]->addData(4, script("1"));
    section[".s"]->setAlign(8);
    EXPECT_TRUE(section[".s"]->allocate(nullptr, nullptr));
    define("t0", 0, ".text");
    define("t4", 4, ".text");
    define("d8", 8, ".data");
    define("b0", 0, ".bss");
    defineBy("x", "y");
    defineBy("y", "x");
    symtab->addProvideSymbol("p", script("0x100"), abs, false);
    symtab->getWithAddSymbol("ref");
    memory.addMemoryRegion(word("ram"), "rwx", 0x1000, 0x800, nullptr);
    phdrs.add(word("seg"), PT_LOAD, false, false)->setExplicitLMA(0x4000);
    phdrs.add(word("noaddr"), PT_LOAD, false, false);
    calculator.init(symtab, abs, &phdrs, &memory, &sections, constantOnly);
  }

  WordSPtr word(const char* text) { return settings.mWordMap.get(text); }

  // The expression of "x = <text>;" as the parser builds it.
  ExpressionSPtr script(const std::string& text) {
    Parser parser;
    testing::internal::CaptureStderr();
    const int errors = parser.parse(&settings, "x = " + text + ";");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(errors, 0) << text << ": " << err;
    auto* assignment = dynamic_cast<AssignmentStmt*>(settings.mProgStmt.back().get());
    return assignment ? assignment->value() : nullptr;
  }

  void define(const char* name, int64_t offset, const char* in) {
    auto number = std::make_shared<ENNode>(NumberToken::createHexadecimal(offset, nullptr), word(in));
    symtab->getWithAddSymbol(name)->setValue(std::make_shared<Expression>(nullptr, number), word(in), false,
                                             SIZE_MAX);
  }
  void defineBy(const std::string& name, const std::string& text) {
    symtab->getWithAddSymbol(name)->setValue(script(text), abs, false, SIZE_MAX);
  }

  Settings settings;
  WordSPtr abs = word("*ABS*");
  GlobalSymtabSPtr symtab = std::make_shared<GlobalSymtab>(&settings.mWordMap);
  OutSectionMap sections;
  std::map<std::string, OutSecFullDataSPtr> section;
  MemoryMap memory;
  PHDRS phdrs;
  ExpressionCalculator calculator{nullptr, nullptr, false};
};

// The calculator's diagnostics with their program name and place taken off,
// "qv-ld: error: internal_ld_script:1:5: division by zero" giving "error:
// division by zero": the tables hold the texts, the link tests the places.
std::string texts(const std::string& diagnostics) {
  static const std::regex place("^qv-ld: error: internal_ld_script:1:[0-9]+: ", std::regex::multiline);
  return std::regex_replace(diagnostics, place, "error: ");
}

struct Case {
  const char* text;
  int64_t value;
  const char* section;  // "*ABS*" or a section name; ignored on error
  const char* error;    // the whole error text; "" on success
};

// The expected outcome of `expression`, calculated already, or of c.text,
// calculated here outside any output section.
void check(Layout& layout, const Case& c, ExpressionSPtr expression = nullptr) {
  SCOPED_TRACE(c.text);
  if (!expression) {
    expression = layout.script(c.text);
    ASSERT_NE(expression, nullptr);
    layout.calculator.calculate(expression.get());
  }
  EXPECT_EQ(texts(expression->calculationError()), c.error);
  EXPECT_EQ(expression->calculationWarning(), "");
  if (*c.error) return;
  auto result = std::dynamic_pointer_cast<ENNode>(expression->expressionNode());
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->value(), c.value);
  EXPECT_EQ(result->section()->lexeme(), c.section);
}

TEST(Calculator, Operators) {
  const Case cases[] = {
      {"1 << 4", 16, "*ABS*", ""},
      {"1 << 65", 2, "*ABS*", ""},
      {"-16 >> 2", -4, "*ABS*", ""},
      {"0x80 >> 4", 8, "*ABS*", ""},
      {"7 / 2", 3, "*ABS*", ""},
      {"-7 / 2", -3, "*ABS*", ""},
      {"-7 % 2", -1, "*ABS*", ""},
      {"7 % -2", 1, "*ABS*", ""},
      {"3 > 2 && 0", 0, "*ABS*", ""},
      {"0 || 5", 1, "*ABS*", ""},
      {"!0", 1, "*ABS*", ""},
      {"~0", -1, "*ABS*", ""},
      {"(2 <= 2) + (3 >= 4) + (1 == 1) + (1 != 1) + (5 & 3) + (5 | 3) + (5 ^ 3)", 1 + 0 + 1 + 0 + 1 + 7 + 6, "*ABS*",
       ""},
      {"0x7FFFFFFFFFFFFFFF + 1", INT64_MIN, "*ABS*", ""},
      {"0x7FFFFFFFFFFFFFFF * 2", -2, "*ABS*", ""},
      {"(-0x7FFFFFFFFFFFFFFF - 1) / -1", INT64_MIN, "*ABS*", ""},
      {"(-0x7FFFFFFFFFFFFFFF - 1) % -1", 0, "*ABS*", ""},
      {"1 / 0", 0, "", "error: division by zero\n"},
      {"1 % (2 - 2)", 0, "", "error: division by zero\n"},
      {"1 ? 2 : 1 / 0", 2, "*ABS*", ""},  // the other branch is never evaluated
  };
  for (const Case& c : cases) {
    Layout layout;
    check(layout, c);
  }
}

TEST(Calculator, SectionsOfOperands) {
  const Case cases[] = {
      {"t4 + 8", 12, ".text", ""},
      {"8 + t4", 12, ".text", ""},  // an absolute offset keeps the address
      {"t4 + d8", 0x30C, "*ABS*", ""},
      {"ABSOLUTE(t4)", 0x104, "*ABS*", ""},
      {"t4 - t0", 4, "*ABS*", ""},  // distance within one section
      {"d8 - t4", 0x104, "*ABS*", ""},
      {"t4 - 1", 3, ".text", ""},
      {"t4 * 2", 0x208, "*ABS*", ""},  // on the address (OperatorsOnValuesRelativeToASection)
      {"t0 ? 1 : 2", 1, "*ABS*", ""},
      {"b0 ? 1 : 2", 0, "", "error: undefined vma of '.bss' section in expression\n"},
      {"b0 + t0", 0, "", "error: undefined vma of '.bss' section in expression\n"},
  };
  for (const Case& c : cases) {
    Layout layout;
    check(layout, c);
  }
}

// Operators other than + and - (and the comparisons) take a value relative
// to a section by its address outside the output sections; inside one,
// beside a plain number, they work on the offset, beside an address on the
// address.
TEST(Calculator, OperatorsOnValuesRelativeToASection) {
  struct InSection {
    const char* in;  // the output section the expression is written in; null: outside
    Case c;
  };
  const InSection cases[] = {
      {nullptr, {"t4 / 2", 0x82, "*ABS*", ""}},
      {nullptr, {"t4 >> 4", 0x10, "*ABS*", ""}},
      {nullptr, {"(t4 + 0xFC) & ~0xFF", 0x200, "*ABS*", ""}},
      {nullptr, {"t4 % 0x30", 0x14, "*ABS*", ""}},
      {nullptr, {"~t0", ~int64_t(0x100), "*ABS*", ""}},
      {nullptr, {"-t4", -0x104, "*ABS*", ""}},
      {nullptr, {"!t0", 0, "*ABS*", ""}},  // .text lies at 0x100: not 0
      {nullptr, {"t0 && 1", 1, "*ABS*", ""}},
      {nullptr, {"b0 * 2", 0, "", "error: undefined vma of '.bss' section in expression\n"}},
      {nullptr, {"~b0", 0, "", "error: undefined vma of '.bss' section in expression\n"}},
      {".text", {"t4 * 2", 8, ".text", ""}},
      {".text", {"(t4 + 7) & ~7", 8, ".text", ""}},
      {".text", {"!t0", 1, ".text", ""}},
      {".data", {"t4 | ADDR(.data)", 0x304, "*ABS*", ""}},
  };
  for (const InSection& c : cases) {
    SCOPED_TRACE(c.in ? c.in : "outside");
    Layout layout;
    ExpressionSPtr expression = layout.script(c.c.text);
    ASSERT_NE(expression, nullptr);
    layout.calculator.calculate(expression.get(), c.in ? layout.word(c.in) : nullptr);
    check(layout, c.c, expression);
  }
}

TEST(Calculator, BuiltInFunctions) {
  const Case cases[] = {
      {"ALIGN(0x1001, 0x10)", 0x1010, "*ABS*", ""},
      {"ALIGN(0x1000, 0x10)", 0x1000, "*ABS*", ""},
      {"ALIGN(5, 1)", 5, "*ABS*", ""},
      {"ALIGN(5, 0)", 5, "*ABS*", ""},
      {"ALIGN(t4, 8)", 8, ".text", ""},
      {"ALIGN(5, 3)", 0, "", "error: alignment value is not a power of 2\n"},
      {"MAX(3, 4)", 4, "*ABS*", ""},
      {"MIN(-1, 2)", -1, "*ABS*", ""},
      {"MAX(t4, d8)", 0x208, "*ABS*", ""},
      {"DEFINED(t4)", 1, "*ABS*", ""},
      {"DEFINED(ref)", 0, "*ABS*", ""},
      {"DEFINED(nosuch)", 0, "*ABS*", ""},
      {"ASSERT(1, \"m\")", 1, "*ABS*", ""},
      {"ASSERT(0, \"too big\")", 0, "", "error: too big\n"},
      {"NEXT(8)", 0, "", "error: builtin function 'next' not implemented yet\n"},
      {"ADDR(.text)", 0x100, "*ABS*", ""},
      {"ADDR(.bss)", 0, "", "error: undefined vma of '.bss' section in expression\n"},
      {"2 * ADDR(.nosuch)", 0, "", "error: undefined section '.nosuch' referenced in expression\n"},
      {"ADDR(s) ? 1 : 2", 0, "",
       "error: undefined section 's' referenced in expression\nerror: nonconstant expression\n"},
      {"LOADADDR(.text)", 0x8000, "*ABS*", ""},
      {"LOADADDR(.data)", 0, "", "error: undefined lma of '.data' section in expression\n"},
      {"SIZEOF(.s)", 4, "*ABS*", ""},
      {"SIZEOF(.data)", 0, "", "error: undefined size of '.data' section in expression\n"},
      {"ALIGNOF(.s)", 8, "*ABS*", ""},
      {"ALIGNOF(.data)", 0, "", "error: undefined align of '.data' section in expression\n"},
      {"ORIGIN(ram) + LENGTH(ram)", 0x1800, "*ABS*", ""},
      {"ORIGIN(rom)", 0, "", "error: memory region 'rom' not declared\n"},
      {"SEGMENT_START(seg, 5)", 0x4000, "*ABS*", ""},
      {"SEGMENT_START(none, 5)", 5, "*ABS*", ""},
      {"SEGMENT_START(noaddr, 5)", 0, "", "error: undefined base address of the 'noaddr' segment in expression\n"},
  };
  for (const Case& c : cases) {
    Layout layout;
    check(layout, c);
  }
}

TEST(Calculator, ConstantOnlyMode) {
  const Case cases[] = {
      {"4 + 4", 8, "*ABS*", ""},
      {"ADDR(.text)", 0, "", "error: nonconstant expression\n"},
      {"ORIGIN(ram)", 0, "", "error: nonconstant expression\n"},
      {"SEGMENT_START(seg, 5)", 0, "", "error: nonconstant expression\n"},
      {"ALIGN(8, t4)", 0, "", "error: nonconstant expression\n"},
      {"t4", 4, ".text", ""},  // the top-level result itself is not tested
      {"t4 + d8", 0, "", "error: nonconstant expression\n"},
      {"nosuch", 0, "", "error: nonconstant expression 'nosuch'\n"},
  };
  for (const Case& c : cases) {
    Layout layout(true);
    check(layout, c);
  }
}

TEST(Calculator, Symbols) {
  const Case cases[] = {
      // x = y, y = x: named at the reference that closes the loop
      {"x", 0, "", "error: symbol 'x' is defined through itself: x -> y -> x\n"},
      {"nosuch + 1", 0, "", "error: undefined symbol 'nosuch'\n"},
      {"p", 0x100, "*ABS*", ""},
  };
  for (const Case& c : cases) {
    Layout layout;
    check(layout, c);
  }
  Layout layout;
  check(layout, {"p + nosuch", 0, "", "error: undefined symbol 'nosuch'\n"});
  // Resolved through PROVIDE: the value is now the symbol's first version.
  check(layout, {"p", 0x100, "*ABS*", ""});
  SymbolSPtr p = layout.symtab->getExistingSymbol("p");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->value(0)->shndx(), kShndxScript);
  EXPECT_NE(layout.symtab->getExistingSymbol("nosuch"), nullptr);  // added as undefined

  // A version the symbol does not have.
  auto missing = std::make_shared<Expression>(
      nullptr, std::make_shared<ESNode>(nullptr, layout.word("t4"), false, 7));
  layout.calculator.calculate(missing.get());
  EXPECT_EQ(missing->calculationError(), "qv-ld: error: undefined symbol 't4'\n");
}

// A tentative calculation (sizes before addresses) takes a PROVIDEd value
// only from the first entry: the second one is not taken because the first
// one's value is not known yet, and the calculation done later takes the first.
TEST(Calculator, TentativeCalculationTakesOnlyTheFirstProvidedValue) {
  Layout layout;
  layout.symtab->addProvideSymbol("q", layout.script("ADDR(.bss)"), layout.abs, false);
  layout.symtab->addProvideSymbol("q", layout.script("5"), layout.abs, false);
  layout.calculator.setTentative(true);
  check(layout, {"q", 0, "", "error: undefined symbol 'q'\n"});
  layout.calculator.setTentative(false);
  layout.section[".bss"]->setVMA(0x300);
  check(layout, {"q", 0x300, "*ABS*", ""});
}

// s = DEFINED(s) ? s : 0x1000; as the layout evaluates it: a new version of s
// whose references are bound to the version before it.
TEST(Calculator, DefinedOfTheSymbolBeingAssigned) {
  for (bool fromObject : {true, false}) {
    SCOPED_TRACE(fromObject ? "s from an object" : "s nowhere else");
    Layout layout;
    SymbolSPtr s = layout.symtab->getWithAddSymbol("s");
    if (fromObject) {
      auto number = std::make_shared<ENNode>(NumberToken::createHexadecimal(0x20, nullptr), layout.word(".text"));
      s->value(0)->set(std::make_shared<Expression>(nullptr, number), layout.word(".text"), false, 1);
    }
    ExpressionSPtr value = layout.script("DEFINED(s) ? s : 0x1000");
    auto branch = std::dynamic_pointer_cast<ECNode>(value->expressionNode());
    std::dynamic_pointer_cast<ESNode>(branch->left())->setValueIndex(0);
    s->setValue(value, layout.abs, false, SIZE_MAX);
    layout.calculator.calculate(value.get());
    ASSERT_EQ(value->calculationError(), "");
    auto result = std::dynamic_pointer_cast<ENNode>(value->expressionNode());
    EXPECT_EQ(result->value(), fromObject ? 0x20 : 0x1000);
    EXPECT_EQ(result->section()->lexeme(), fromObject ? ".text" : "*ABS*");
  }
}

TEST(Calculator, CalculatedOnce) {
  Layout layout;
  ExpressionSPtr e = layout.script("t4 + 1");
  layout.calculator.calculate(e.get());
  ENodeSPtr result = e->expressionNode();
  layout.calculator.calculate(e.get());
  EXPECT_EQ(e->expressionNode(), result);
  EXPECT_FALSE(e->isCalculationError());
  // A failed expression keeps its partly calculated tree.
  ExpressionSPtr failed = layout.script("(1 + 2) * ADDR(.bss)");
  layout.calculator.calculate(failed.get());
  auto op = std::dynamic_pointer_cast<EONode>(failed->expressionNode());
  ASSERT_NE(op, nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<ENNode>(op->left()), nullptr);
  layout.section[".bss"]->setVMA(0x300);
  layout.calculator.calculate(failed.get());
  EXPECT_EQ(std::dynamic_pointer_cast<ENNode>(failed->expressionNode())->value(), 0x900);
}

// Two operands of two sections become addresses together: one whose right
// operand's VMA is not known yet keeps its left operand as it was, so that
// calculated again, once the VMA is known, it adds both addresses.
TEST(Calculator, OperandsOfTwoSectionsBecomeAddressesTogether) {
  const struct {
    const char* text;
    int64_t value;
  } cases[] = {{"t4 + b0", 0x404}, {"MAX(t4, b0)", 0x300}, {"d8 - b0", 0x208 - 0x300}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Layout layout;
    ExpressionSPtr e = layout.script(c.text);
    layout.calculator.calculate(e.get());
    EXPECT_EQ(texts(e->calculationError()), "error: undefined vma of '.bss' section in expression\n");
    layout.section[".bss"]->setVMA(0x300);
    layout.calculator.calculate(e.get());
    ASSERT_EQ(e->calculationError(), "");
    auto result = std::dynamic_pointer_cast<ENNode>(e->expressionNode());
    EXPECT_EQ(result->value(), c.value);
    EXPECT_EQ(result->section()->lexeme(), "*ABS*");
  }
}

// 100,000 versions of ".", each one more than the one before.
TEST(Calculator, LongChainOfLocationCounterVersions) {
  Layout layout;
  SymbolSPtr dot = layout.symtab->getWithAddSymbol(".");
  auto zero = std::make_shared<ENNode>(NumberToken::createDecimal(0, nullptr), layout.abs);
  dot->value(0)->set(std::make_shared<Expression>(nullptr, zero), layout.abs, false, kShndxScript);
  const size_t count = 100000;
  for (size_t i = 1; i <= count; ++i) {
    auto previous = std::make_shared<ESNode>(nullptr, layout.word("."), false, i - 1);
    auto one = std::make_shared<ENNode>(NumberToken::createDecimal(1, nullptr), layout.abs);
    auto sum = std::make_shared<EONode>(Token::create('+', nullptr), previous, one);
    dot->setValue(std::make_shared<Expression>(nullptr, sum), layout.abs, false, SIZE_MAX);
  }
  auto last = std::make_shared<Expression>(nullptr, std::make_shared<ESNode>(nullptr, layout.word("."), false, count));
  layout.calculator.calculate(last.get());
  ASSERT_EQ(last->calculationError(), "");
  EXPECT_EQ(std::dynamic_pointer_cast<ENNode>(last->expressionNode())->value(), static_cast<int64_t>(count));
}

// Operator chains of 20,000 links are calculated in a loop, with each
// link's section rules; one that fails in the middle reports once, keeps
// what it calculated and is finished from there once the value is known.
TEST(Calculator, LongOperatorChains) {
  const int n = 20000;
  auto chain = [&](const std::string& first, const std::string& link) {
    std::string text = first;
    for (int i = 0; i < n; ++i) text += link;
    return text;
  };
  struct ChainCase {
    const char* first;
    const char* link;
    int64_t value;
    const char* section;
  } cases[] = {
      {"1", " + 1", n + 1, "*ABS*"},
      {"t4", " + 1", 4 + n, ".text"},
      {"8", " + t4 - t4", 8, "*ABS*"},
      {"-1", " * -1", -1, "*ABS*"},
      {"0", " + 2 * 3", 6 * n, "*ABS*"},
      {"5", " || 0 && 7", 1, "*ABS*"},
  };
  for (const ChainCase& c : cases) {
    Layout layout;
    check(layout, {chain(c.first, c.link).c_str(), c.value, c.section, ""});
  }

  Layout layout;
  ExpressionSPtr e = layout.script(chain("1", " + 1") + " + ADDR(.bss)" + chain("", " + 1"));
  layout.calculator.calculate(e.get());
  EXPECT_EQ(texts(e->calculationError()), "error: undefined vma of '.bss' section in expression\n");
  layout.section[".bss"]->setVMA(0x300);
  layout.calculator.calculate(e.get());
  ASSERT_EQ(e->calculationError(), "");
  EXPECT_EQ(std::dynamic_pointer_cast<ENNode>(e->expressionNode())->value(), 2 * n + 1 + 0x300);
}

// Symbols defined in a long loop fail cleanly too.
TEST(Calculator, LongLoopOfSymbols) {
  Layout layout;
  const int count = 5000;
  for (int i = 0; i < count; ++i) {
    std::string next = "s" + std::to_string((i + 1) % count);
    layout.defineBy("s" + std::to_string(i), next);
  }
  ExpressionSPtr e = layout.script("s0");
  layout.calculator.calculate(e.get());
  EXPECT_EQ(e->calculationError(),
            "qv-ld: error: internal_ld_script:1:5: symbol 's0' is defined through itself: "
            "s0 -> s1 -> s2 -> s3 -> s4 -> ... -> s4996 -> s4997 -> s4998 -> s4999 -> s0\n");
}

}  // namespace
