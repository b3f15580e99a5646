// The expression evaluator against a fake debugger: each row is an
// expression and the value, sign, size and float flag it gives, or the
// failure text it ends with.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "expr_fake_interface.h"

namespace expr_test {
namespace {

constexpr uint64_t kAny = ~uint64_t(0);

struct Row {
  std::string expr;
  std::string error;  // empty: the evaluation succeeds
  uint64_t value = 0;
  bool negative = false;
  uint64_t size = 8;
  bool isFloat = false;
  float floatValue = 0;
  uint64_t address = kAny;
};

Row Ok(std::string e, uint64_t v, uint64_t size = 8, bool neg = false, uint64_t address = kAny) {
  Row r;
  r.expr = std::move(e);
  r.value = v;
  r.size = size;
  r.negative = neg;
  r.address = address;
  return r;
}
Row Float(std::string e, float f, uint64_t v, uint64_t size = 8) {
  Row r = Ok(std::move(e), v, size);
  r.isFloat = true;
  r.floatValue = f;
  return r;
}
Row Err(std::string e, std::string error) {
  Row r;
  r.expr = std::move(e);
  r.error = std::move(error);
  return r;
}

void Check(FakeInterface& f, const Row& row) {
  SCOPED_TRACE("expression: \"" + row.expr + "\"");
  TStringResolver r(&f);
  bool ok = r.SolveStringOfElements(row.expr);
  if (!row.error.empty() || !ok) {
    EXPECT_FALSE(ok);
    EXPECT_EQ(r.ResolverError, row.error);
    return;
  }
  EXPECT_EQ(r.ResultIsFloat, row.isFloat);
  if (row.isFloat) {
    EXPECT_FLOAT_EQ(r.ResultFloat, row.floatValue);
  }
  EXPECT_EQ(r.ResultValue, row.value);
  EXPECT_EQ(r.ResultNegative, row.negative);
  EXPECT_EQ(r.ResultSize, row.size);
  if (row.address != kAny) {
    EXPECT_EQ(r.ResultAddress, row.address);
  }
}

TEST(ExprResolver, LiteralsAndIntegerArithmetic) {
  FakeInterface f;
  LoadSampleProgram(f);
  const Row rows[] = {
      Ok("300", 300),
      Ok("0x10 + 010", 24),
      Ok("-1", 1, 8, true),
      Ok("~0", 1, 8, true),
      Ok("!0 + !7", 1),
      Ok("2 + 3 * 4", 14),
      Ok("(2 + 3) * 4", 20),
      Ok("7 / -2", 3, 8, true),
      Ok("-7 % 2", 1, 8, true),
      Ok("7 % -2", 1, 8, true),
      Ok("-3 < -2", 1),
      Ok("-2 < 1", 1),
      Ok("3 > 2 < 1", 1),  // "<" binds tighter than ">"
      Ok("1 < 2 > 0", 1),
      Ok("5 == 5 && 2 != 3", 1),
      Ok("0 || 0", 0),
      Ok("6 & 3 | 8 ^ 1", 11),
      Ok("1 << 4 >> 2", 4),
      Err("1 / 0", "Division by zero"),
      Err("1 % 0", "Division by zero"),
      Ok("((x))", 5, 4),
      Ok("x", 5, 4, false, 0x100),
      Ok("y + 1", 2, 8, true),
      Ok("x - -y", 2, 4),
      Ok("sizeof_x", 42, 4),
      Ok("sizeof x", 4),
      Ok("sizeof (x)", 4),
      Ok("sizeof(x)", 4),
      Ok("sizeof s", 8),
      Ok("sizeof(int)", 4),
      Ok("sizeof(char*)", 4),
      Ok("sizeof (x + c)", 4),
      Ok("(char)300", 44, 1),
      Ok("(char)255", 1, 1, true),
      Ok("(int)(char)c", 1, 4, true),
      Ok("(unsigned int)y", 0xFFFFFFFDu, 4),
      Ok("(int)2.7", 2, 4),
  };
  for (const Row& row : rows) Check(f, row);
}

TEST(ExprResolver, FloatingValues) {
  FakeInterface f;
  LoadSampleProgram(f);
  const Row rows[] = {
      Float("1.5 + 1", 2.5f, 2),
      Float("2.5", 2.5f, 2),
      Float("1.5e-3 + x", 5.0015f, 5),
      Float("dbl", 2.5f, 2),
      Float("dbl * 2", 5.0f, 5),
      Float("-1.5 * 2", -3.0f, uint64_t(0) - 3),
      Float("2 * (-1.5)", -3.0f, uint64_t(0) - 3),  // the group's sign survives its value token
      Float("(-dbl) + 1", -1.5f, uint64_t(0) - 1),
      Float("(2.5 - 4) * 2", -3.0f, uint64_t(0) - 3),
      Float("1.5 < 2.5", 1.0f, 1),
      Float("(float)(#5+0)", 3.14159f, 3, 4),
      Float("(float)1 == 0", 1.0f, 1),  // float against integer: integers compared,
      Err("1.5 & 1", "Invalid type for & operation"),
      Err("1.5 << 1", "Invalid type for << operation"),
      Err("~1.5", "Invalid type for ~ operation"),
      Err("!1.5", "Invalid type for ! operation"),
      Err("1.0 / 0", "Division by zero"),
  };
  for (const Row& row : rows) Check(f, row);
}

TEST(ExprResolver, PointersArraysAndMembers) {
  FakeInterface f;
  LoadSampleProgram(f);
  const Row rows[] = {
      Ok("a", 10, 4, false, 0x110),
      Ok("a + 1", 0x114, 4),  // an array stands for its address
      Ok("*a", 10, 4, false, 0x110),
      Ok("iq - a", 8, 4),
      Ok("a - iq", 8, 4, true),  // a signed count of bytes
      Ok("a[2]", 30, 4, false, 0x118),
      Ok("a[-1]", 99, 4, false, 0x10C),
      Ok("a[i]", 30, 4),
      Ok("m[i][i - 1]", 21, 4),
      Ok("a[y + 4]", 20, 4),
      Ok("a[(y) + 4]", 20, 4),
      Ok("a[i - 1] + a[(i)-2]", 30, 4),
      Ok("m[1][2]", 12, 4, false, 0x218),
      Ok("p[2]", 'l', 1, false, 0x302),
      Ok("*p", 'h', 1),
      Ok("ip + 1", 0x114, 4),
      Ok("1 + ip", 0x114, 4),
      Ok("iq - ip", 8, 4),
      Ok("*(ip + 1)", 20, 4),
      Ok("&x", 0x100, 4),
      Ok("*&x", 5, 4),
      Ok("s.f", 7, 4, false, 0x140),
      Ok("ps->f", 7, 4, false, 0x140),
      Ok("s.f + ps->f", 14, 4),
      Ok("ps.f", 7, 4, false, 0x140),
      Ok("ps.self.self->f", 7, 4, false, 0x140),
      Ok("&ps.self", 0x144, 4),
      Err("&5", "The pointer doesn`t exist"),
      Err("*x", "Can`t do the dereference operation with this type"),
      Err("s + 1", "Can`t convert one type to another"),
      Err("s.g", "The specified field isn`t found in structure of type"),
      Err("ip.f", "The specified field isn`t found in structure of type"),
      Err("a.f", "The specified field isn`t found in structure of type"),
      Err("s.-f", "Internal error. Unknown command -"),
      Err("a[]", "Quotes are empty"),
      Err("a[1", "Can`t find the end quote."),
      Err("a[zz]", "Undefined label zz"),
      Err("x.5", "Undefined label x.5"),
  };
  for (const Row& row : rows) Check(f, row);
}

// Only an array or a pointer has elements: a variable, member or element of
// any other type is refused with the reason, where C refuses it too. A plain
// number indexed is an address, and its element an 8-byte value.
TEST(ExprResolver, OnlyArraysAndPointersAreIndexed) {
  FakeInterface f;
  LoadSampleProgram(f);
  const std::string refused = "Can`t index a value that is neither an array nor a pointer";
  for (const char* expression : {"x[1]", "c[0]", "&x[0]", "s.f[1]", "a[1][0]", "m[1][2][0]", "p[1][0]", "dbl[0]"}) {
    SCOPED_TRACE(expression);
    TStringResolver r(&f);
    EXPECT_FALSE(r.SolveStringOfElements(expression));
    EXPECT_TRUE(r.ResolverRefused);
    EXPECT_EQ(r.ResolverError, refused);
  }
  const Row rows[] = {
      Ok("0x110[1]", 30, 8, false, 0x118),
      Ok("(x + 0)[0]", 0, 8),  // a value (x + 0 is 5, 8 bytes): the 8 bytes at address 5
      Ok("ip[2]", 30, 4, false, 0x118),
      Ok("m[2][1]", 21, 4),
  };
  for (const Row& row : rows) Check(f, row);
}

TEST(ExprResolver, Registers) {
  FakeInterface f;
  LoadSampleProgram(f);
  Row whole = Ok("#3", 0x1122334455667788u, 8, false, 3);
  Check(f, whole);
  TStringResolver r(&f);
  ASSERT_TRUE(r.SolveStringOfElements("#3"));
  EXPECT_TRUE(r.ResultIsRegister);
  const Row rows[] = {
      Ok("#5 + 1", 0x40490FDCu),
      Err("(float)#5", "Can`t do the dereference operation with this type"),
      Err("-#3", "Error occurred"),  // register -3 as written: no such register
  };
  for (const Row& row : rows) Check(f, row);
}

TEST(ExprResolver, BadInput) {
  FakeInterface f;
  LoadSampleProgram(f);
  const Row rows[] = {
      Err("", ""),
      Err("()", ""),
      Err("(x", "Can`t find the end quote."),
      Err("x) ", "Undefined label x)"),
      Err("x =5", "Internal error. Wrong relations between arguments"),
      Err("x!5", "Internal error. Wrong relations between arguments"),
      Err("5 (int) x", "Internal error. Wrong relations between arguments"),
      Err("x +", "Invalid operation +"),
      Err("=x", "Unknown operation: ="),
      Err("unsigned int x", "Undefined label unsigned:@:intx"),
      Err("nosuch", "Undefined label nosuch"),
      Err("[5]", "Address before square brackets isn`t defined"),
      Err("]5", "Undefined label )]5"),
  };
  for (const Row& row : rows) Check(f, row);
  // A code label's address is no data.
  TStringResolver r(&f);
  ASSERT_TRUE(r.SolveStringOfElements("main"));
  EXPECT_FALSE(r.ResultIsData);
}

TEST(ExprResolver, AssemblerModeKeepsDotsInNames) {
  FakeInterface f("prog.s");
  LoadSampleProgram(f);
  const Row rows[] = {
      Ok("label.1", 77, 4),
      Ok("label.1 + 1", 78),
      Err("s.f", "Undefined label s.f"),
  };
  for (const Row& row : rows) Check(f, row);
}

// Texts are read with checked conversions, floating values become integers
// by a range check, integer arithmetic runs in unsigned 64 bits, and the
// rewriting markers typed by a user fail with the evaluator's own texts.
TEST(ExprResolver, MendedEdges) {
  FakeInterface f;
  LoadSampleProgram(f);
  const std::string open(1, '\x0D'), close(1, '\x0E');
  const Row rows[] = {
      Err(open + "@99999999999999999999" + close + "5", "Unknown type"),
      Err(open + "@7" + close + "5", "Unknown type"),
      Err("5" + open, "Can`t find the ending curly bracket"),
      Err("\x18\x19\x19\x18" "5", "Reference to unexisting type"),
      Err("\x19\x18" "5", "Internal error is occurred during the type conversion"),
      Err("\x18" "5", "Internal error is occurred during the type conversion"),
      Ok("\x08" "x", 4),
      Err("^*^*^^", "Missing an address in the string"),
      Err("x\x0F", "Undefined label x\x0F"),
      Err("99999999999999999999", "Undefined label 99999999999999999999"),
      Float("1.0e30 + 0", 1e30f, uint64_t(1) << 63),
      Ok("(quad)1.8e19", 18000000000000000000u),
      Ok("(quad)-1.5", 0xFFFFFFFFFFFFFFFFu),
      Ok("(int)1.0e30", 0, 4),
      Ok("0x8000000000000000 / -1", uint64_t(1) << 63, 8, true),
      Ok("1 << 65", 2),
      Ok("1 >> 64", 1),
      Ok("-1 >> 63", 1),
      Ok("(char)-1 + (char)-1", 2, 1, true),
  };
  for (const Row& row : rows) Check(f, row);
}

// Bitfields read only their bits (up to 64 of them beginning inside a byte,
// over 9 bytes), signed ones sign-extended; an x87 extended value reads as
// a double, or is refused with its reason where a double cannot hold it, as
// is a floating type of a size the evaluator has no form for.
TEST(ExprResolver, BitfieldsExtendedValuesAndMemberArrays) {
  FakeInterface f;
  LoadSampleProgram(f);
  const std::string outOfRange = "The long double value is out of the range of a double";
  const Row rows[] = {
      Ok("t.c", 5, 1, false, 0x500),
      Ok("t.w", 0xFEDCBA9876543210u, 8, false, 0x500),
      Ok("t.t", 9, 1, true, 0x508),
      Ok("t.a", 5, 4, false, 0x50C),
      Ok("t.b", 7, 4, true, 0x50C),
      Ok("t.b * 2", 14, 8, true),
      Ok("(char)t.w", 0x10, 1),
      Float("ld", 1.25f, 1, 12),
      Float("ld * 2", 2.5f, 2, 12),
      Err("ldhuge", outOfRange),
      Err("ldhuge + 1", outOfRange),
      Err("ldtiny", outOfRange),
      Err("q", "Can`t read a floating point value of 16 bytes"),
      Ok("pp.ptrs[1]->f", 7, 4, false, 0x140),
      Ok("pp.ptrs[1]->self->f", 7, 4, false, 0x140),
      Ok("&pp.ptrs[1]", 0x584, 4),
  };
  for (const Row& row : rows) Check(f, row);
  TStringResolver w(&f);
  ASSERT_TRUE(w.SolveStringOfElements("t.w"));
  EXPECT_EQ(w.ResultBitOffset, 3u);
  EXPECT_EQ(w.ResultBitSize, 64u);
}

// Doubles in the x87 form and back: exact both ways, the double's smallest
// denormal and largest value included; x87 values a double cannot hold are
// refused.
TEST(ExprResolver, ExtendedForm) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double value;
    uint64_t significand;
    uint16_t top;
  } rows[] = {
      {1.25, 0xA000000000000000u, 0x3FFF},
      {-2.5, 0xA000000000000000u, 0xC000},
      {0.0, 0, 0},
      {-0.0, 0, 0x8000},
      {4.9406564584124654e-324, uint64_t(1) << 63, 16383 - 1074},
      {std::numeric_limits<double>::max(), 0xFFFFFFFFFFFFF800u, 0x43FE},
      {-inf, uint64_t(1) << 63, 0xFFFF},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.value);
    uint64_t significand = 0;
    uint16_t top = 0;
    qvdbg_expr::DoubleToExtended(row.value, &significand, &top);
    EXPECT_EQ(significand, row.significand);
    EXPECT_EQ(top, row.top);
    double back = 1;
    ASSERT_TRUE(qvdbg_expr::ExtendedToDouble(significand, top, &back));
    EXPECT_EQ(back, row.value);
    EXPECT_EQ(std::signbit(back), std::signbit(row.value));
  }
  double value = 0;
  EXPECT_FALSE(qvdbg_expr::ExtendedToDouble(uint64_t(1) << 63, 0x43FF, &value));  // 2^1024
  EXPECT_FALSE(qvdbg_expr::ExtendedToDouble(uint64_t(1) << 63, 16383 - 1076, &value));
  ASSERT_TRUE(qvdbg_expr::ExtendedToDouble(0xC000000000000000u, 0x7FFF, &value));
  EXPECT_TRUE(std::isnan(value));
  ASSERT_TRUE(qvdbg_expr::ExtendedToDouble(0x4000000000000000u, 0x3FFF, &value));  // no integer bit
  EXPECT_TRUE(std::isnan(value));
}

TEST(ExprResolver, DeepNestingEndsCleanly) {
  FakeInterface f;
  LoadSampleProgram(f);
  const int depth = 4000;
  TStringResolver parens(&f);
  ASSERT_TRUE(parens.SolveStringOfElements(std::string(depth, '(') + "1" + std::string(depth, ')')));
  EXPECT_EQ(parens.ResultValue, 1u);
  std::string indices;
  for (int k = 0; k < depth; ++k) indices += "a[";
  indices += "0" + std::string(depth, ']');
  TStringResolver nested(&f);
  // a[0] is 10 and a[10] an unwritten 0: the values alternate, 4000 levels end on 0.
  ASSERT_TRUE(nested.SolveStringOfElements(indices)) << nested.ResolverError.substr(0, 80);
  EXPECT_EQ(nested.ResultValue, 0u);
}

}  // namespace
}  // namespace expr_test
