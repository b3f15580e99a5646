// The expression evaluator against a fake debugger: each row is an
// expression and the value, sign, size and float flag it gives, or the
// failure text it ends with.
#include <gtest/gtest.h>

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

// The program's data, laid out as a C compiler would for:
//   int x = 5, y = -3, i = 2; char c = -1; int a[3] = {10, 20, 30};
//   int m[3][4] = {{0,1,2,3},{10,11,12,13},{20,21,22,23}};
//   char *p = "hello"; int *ip = a, *iq = &a[2];
//   struct S { int f; struct S *self; } s = {7, &s}, *ps = &s; double dbl = 2.5;
void Load(FakeInterface& f) {
  DataLableType i32 = Scalar(4, true), ch = Scalar(1, true);
  f.Var("x", 0x100, i32);
  f.Put(0x100, 5, 4);
  f.Var("y", 0x104, i32);
  f.Put(0x104, uint32_t(-3), 4);
  f.Var("c", 0x108, ch);
  f.Put(0x108, 0xFF, 1);
  f.Put(0x10C, 99, 4);  // the word before a
  f.Var("a", 0x110, ArrayOf(i32, 3));
  f.Put(0x110, 10, 4);
  f.Put(0x114, 20, 4);
  f.Put(0x118, 30, 4);
  f.Var("i", 0x160, i32);
  f.Put(0x160, 2, 4);
  f.Var("m", 0x200, ArrayOf(ArrayOf(i32, 4), 3));
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 4; ++k) f.Put(0x200 + 16 * r + 4 * k, 10 * r + k, 4);
  f.Var("p", 0x120, ch.FormPointer());
  f.Put(0x120, 0x300, 4);
  for (int k = 0; k < 6; ++k) f.Put(0x300 + k, uint8_t("hello"[k]), 1);
  f.Var("ip", 0x124, i32.FormPointer());
  f.Put(0x124, 0x110, 4);
  f.Var("iq", 0x128, i32.FormPointer());
  f.Put(0x128, 0x118, 4);
  f.Var("s", 0x140, f.Types["S"]);
  f.Put(0x140, 7, 4);
  f.Put(0x144, 0x140, 4);
  f.Var("ps", 0x148, f.Types["S"].FormPointer());
  f.Put(0x148, 0x140, 4);
  f.Var("dbl", 0x150, Scalar(8, true, true, true));
  f.PutDouble(0x150, 2.5);
  f.Var("sizeof_x", 0x158, i32);
  f.Put(0x158, 42, 4);
  f.Var("label.1", 0x15C, i32);
  f.Put(0x15C, 77, 4);
  f.CodeLabels["main"] = 0x400;
  f.Registers[3] = 0x1122334455667788u;
  f.Registers[5] = 0x40490FDBu;  // 3.14159274f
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
  Load(f);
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
  Load(f);
  const Row rows[] = {
      Float("1.5 + 1", 2.5f, 2),
      Float("2.5", 2.5f, 2),
      Float("1.5e-3 + x", 5.0015f, 5),
      Float("dbl", 2.5f, 2),
      Float("dbl * 2", 5.0f, 5),
      Float("-1.5 * 2", -3.0f, uint64_t(0) - 3),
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
  Load(f);
  const Row rows[] = {
      Ok("a", 10, 4, false, 0x110),
      Ok("a + 1", 11),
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
      Err("&5", "The pointer doesn`t exist"),
      Err("*x", "Can`t do the dereference operation with this type"),
      Err("s + 1", "Can`t convert one type to another"),
      Err("s.g", "The specified field isn`t found in structure of type"),
      Err("s.-f", "Internal error. Unknown command -"),
      Err("a[]", "Quotes are empty"),
      Err("a[1", "Can`t find the end quote."),
      Err("a[zz]", "Undefined label zz"),
      Err("x.5", "Undefined label x.5"),
  };
  for (const Row& row : rows) Check(f, row);
}

TEST(ExprResolver, Registers) {
  FakeInterface f;
  Load(f);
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
  Load(f);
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
  Load(f);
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
  Load(f);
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

TEST(ExprResolver, DeepNestingEndsCleanly) {
  FakeInterface f;
  Load(f);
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
