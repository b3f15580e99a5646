// Expressions, print and set on images loaded in-process: the C-compiler
// fixture (three units, initialised data) and a qv-as image. Each table row
// is an expression through ProcessStringByResolver and what it gives: value
// and sign (format 1 text), size, float flag and value, address, register
// flag, or the failure text. Values of rows that follow C come from a host
// build of the fixture's own initialisers; addresses from nm.
#if __has_include("dbg_image.h")
#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "dbg_image.h"
#include "memory_budget.h"
#include "qv_test_support.h"
#include "qvdbg_interface.h"

namespace {

using namespace std::string_literals;

constexpr uint64_t kAny = ~uint64_t(0);

std::string fixture(const std::string& name) { return std::string(QV_FIXTURES_DIR) + "/debugger/" + name; }

// One evaluation of an expression through the interface.
struct Result {
  bool ok = false;
  std::string text;
  uint64_t address = 0;
  int size = 0;
  bool isRegister = false, isFloat = false, isDouble = false, addressable = false;
};

Result Evaluate(TInterface& iface, const std::string& expression, int format = 1) {
  Result r;
  r.ok = iface.ProcessStringByResolver(expression, &r.text, &r.address, &r.size, &r.isRegister, format,
                                       &r.isFloat, &r.isDouble, &r.addressable);
  return r;
}

struct Row {
  std::string expr;
  bool fails = false;
  std::string error;  // the failure text
  std::string host;   // set: the value is this C expression's on the host
  uint64_t value = 0;
  bool negative = false;
  int size = 8;
  bool isFloat = false;
  double floatValue = 0;
  std::string symbol;  // set: the address is this symbol's plus `offset`
  uint64_t offset = 0;
  bool isRegister = false;
};

Row Host(std::string e, int size, std::string host = "") {
  Row r;
  r.expr = e;
  r.host = host.empty() ? e : host;
  r.size = size;
  return r;
}
Row Value(std::string e, uint64_t v, int size = 8, bool negative = false) {
  Row r;
  r.expr = std::move(e);
  r.value = v;
  r.size = size;
  r.negative = negative;
  return r;
}
Row Float(std::string e, double f, int size = 8) {
  Row r = Value(std::move(e), 0, size);
  r.isFloat = true;
  r.floatValue = f;
  return r;
}
Row At(Row r, std::string symbol, uint64_t offset = 0) {
  r.symbol = std::move(symbol);
  r.offset = offset;
  return r;
}
Row Err(std::string e, std::string error) {
  Row r;
  r.expr = std::move(e);
  r.fails = true;
  r.error = std::move(error);
  return r;
}

// The C-compiler fixture linked into one image, with its symbols (nm) and
// the host's values of the C rows.
class CImage {
 public:
  explicit CImage(const std::vector<Row>& rows) {
    dir_ = qv_test::makeTempDir("qvdbg_print_");
    std::string copy = "cd '" + dir_ + "' && cp '" + fixture("units_a.c") + "' '" + fixture("units_b.c") +
                       "' '" + fixture("values.c") + "' . && ";
    std::string image = copy + "gcc -m32 -gdwarf-4 -O0 -c units_a.c units_b.c values.c && " +
                        "ld -m elf_i386 -e 0 -o image units_a.o units_b.o values.o && echo built";
    built_ = qv_test::run(image + " 2>&1").find("built") != std::string::npos;
    std::istringstream nm(qv_test::run("nm '" + dir_ + "image'"));
    for (std::string line; std::getline(nm, line);) {
      std::istringstream words(line);
      std::string address, kind, name;
      if (words >> address >> kind >> name) symbols_[name] = std::stoull(address, nullptr, 16);
    }
    hostBuilt_ = BuildHost(rows);
  }
  bool built() const { return built_ && hostBuilt_; }
  std::string path() const { return dir_ + "image"; }
  uint64_t symbol(const std::string& name) const {
    auto it = symbols_.find(name);
    return it == symbols_.end() ? kAny : it->second;
  }
  // The host's value of a C row: magnitude and sign.
  bool host(const std::string& expr, uint64_t* value, bool* negative) const {
    auto it = hostValues_.find(expr);
    if (it == hostValues_.end()) return false;
    *negative = it->second < 0;
    *value = *negative ? uint64_t(0) - uint64_t(it->second) : uint64_t(it->second);
    return true;
  }

 private:
  // A host program over the same initialisers prints each C row's value. It
  // is a native program (the machine may not run 32-bit ones): no row reads a
  // pointer's or a long's width, and int, char and float are the same as on
  // i386, which the asserts hold it to.
  bool BuildHost(const std::vector<Row>& rows) {
    std::ofstream out(dir_ + "host.c");
    out << "#include <stdio.h>\n#include \"units_a.c\"\n#include \"values.c\"\n"
        << "_Static_assert(sizeof(int) == 4 && sizeof(short) == 2 && sizeof(float) == 4 && (char)-1 < 0,"
           " \"i386 widths\");\n"
        << "int main(void) {\n";
    std::vector<std::string> exprs;
    for (const Row& r : rows)
      if (!r.host.empty()) {
        out << "  printf(\"%lld\\n\", (long long)(" << r.host << "));\n";
        exprs.push_back(r.host);
      }
    out << "  return 0;\n}\n";
    out.close();
    std::istringstream values(
        qv_test::run("cd '" + dir_ + "' && gcc -w -o host host.c 2>&1 && ./host"));
    for (const std::string& e : exprs) {
      long long v = 0;
      if (!(values >> v)) return false;
      hostValues_[e] = v;
    }
    return true;
  }

  std::string dir_;
  bool built_ = false, hostBuilt_ = false;
  std::map<std::string, uint64_t> symbols_;
  std::map<std::string, long long> hostValues_;
};

void CheckRow(TInterface& iface, const Row& row, const CImage* image) {
  SCOPED_TRACE("expression: \"" + row.expr + "\"");
  Result r = Evaluate(iface, row.expr);
  if (row.fails) {
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, row.error);
    return;
  }
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(r.size, row.size);
  EXPECT_EQ(r.isFloat, row.isFloat);
  EXPECT_EQ(r.isRegister, row.isRegister);
  if (row.isFloat) {
    EXPECT_DOUBLE_EQ(std::stod(r.text), row.floatValue) << r.text;
  } else {
    uint64_t value = row.value;
    bool negative = row.negative;
    if (!row.host.empty()) {
      ASSERT_TRUE(image->host(row.host, &value, &negative));
    }
    std::string expected = (negative ? "-" : "") + std::to_string(value);
    EXPECT_EQ(r.text, expected);
  }
  if (!row.symbol.empty()) {
    EXPECT_EQ(r.address, image->symbol(row.symbol) + row.offset);
  }
}

// Rows of the C image. Where C and the evaluator agree, the host gives the
// value; the rest are the evaluator's own rules (literals are 8 bytes,
// "<" binds tighter than ">", "%" takes the sign of either operand).
std::vector<Row> CRows() {
  return {
      Value("300", 300),
      Host("(char)300", 1),
      Host("(char)255", 1),
      Value("-1", 1, 8, true),
      Value("~0", 1, 8, true),
      Value("7 / -2", 3, 8, true),
      Value("-7 % 2", 1, 8, true),
      Value("7 % -2", 1, 8, true),  // C gives 1
      Float("1.5 + 1", 2.5),
      Err("1.5 & 1", "Invalid type for & operation"),
      Err("1.0 / 0", "Division by zero"),
      Value("3 > 2 < 1", 1),  // C gives 0
      Host("i < x > y", 8),
      At(Host("x", 4), "x"),
      At(Host("g", 4), "g"),
      Host("y + 1", 8),
      At(Host("a", 4, "a[0]"), "a"),
      At(Host("a[2]", 4), "a", 8),
      At(Host("m[1][2]", 4), "m", 24),
      At(Host("m[i][i - 1]", 4), "m", 36),
      At(Host("p[2]", 1), "text", 2),
      Host("*p", 1),
      At(Value("a[-1]", 255, 4), "a", uint64_t(0) - 4),  // the word before a: c and its padding
      Host("a[i]", 4),
      Err("a[]", "Quotes are empty"),
      Err("a[1", "Can`t find the end quote."),
      At(Host("s.f", 4), "s"),
      At(Host("ps->f", 4), "s"),
      Host("head.value", 4),
      Host("head.next->value", 4),
      Host("u.i", 4),
      Float("u.f", 3.14159, 4),
      Float("dbl", 2.5),
      Float("ratio", 1.5),  // a static of the selected file's unit
      Float("fl[1]", -2.25, 4),
      Float("1.5e-3 + x", 5.0015),
      // long long is 8 bytes by the debug information and by name; a double
      // keeps its range.
      At(Host("big", 8), "big"),
      Value("ubig", 0xFEDCBA9876543210u),
      Host("sizeof(long long)", 8),
      Host("sizeof(unsigned long long)", 8),
      Host("(long long)x * 1000000000", 8),
      Float("tiny", 3.8e-226),
      Host("*&x", 4),
      Err("&5", "The pointer doesn`t exist"),
      Err("*x", "Can`t do the dereference operation with this type"),
      Host("sizeof x", 8, "sizeof x"),
      Host("sizeof(int)", 8),
      Host("sizeof (x + c)", 8, "sizeof(x)"),
      Host("(int)2.7", 4),
      Host("(int)(char)c", 4),
      Host("(unsigned int)y", 4),
      Host("sizeof_x", 4),
      Host("((x))", 4),
      Err("s.-f", "Internal error. Unknown command -"),
      Err("x.5", "Undefined label x.5"),
      Err("unsigned int x", "Undefined label unsigned:@:intx"),
      Err("x =5", "Internal error. Wrong relations between arguments"),
      Err("x +", "Invalid operation +"),
      Err("=x", "Unknown operation: ="),
      Err("", ""),
      Err("()", ""),
      Err("nosuch", "Undefined label nosuch"),
      // Mends: checked reads of typed marker text, floating values to
      // integers by a range check, unsigned 64-bit arithmetic, markers as
      // plain text.
      Err("\x0D@99999999999999999999\x0E" "5", "Unknown type"),
      Value("(QV_Quad)1.8e19", 18000000000000000000u),
      Value("(int)1.0e30", 0, 4),
      Value("0x8000000000000000 / -1", uint64_t(1) << 63, 8, true),
      Value("1 << 65", 2),
      Err("^*^*^^", "Missing an address in the string"),
  };
}

// Pointer rows: their values are addresses of the image.
struct PointerRow {
  std::string expr, symbol;
  uint64_t offset;
};

class CImageTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { image = new CImage(CRows()); }
  static void TearDownTestSuite() {
    delete image;
    image = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(image->built()) << "the C compiler or the linker failed";
    loaded = std::make_unique<dbg_test::LoadedInterface>(image->path());
    ASSERT_TRUE(loaded->loaded()) << loaded->output();
  }
  TInterface& iface() { return **loaded; }
  // What one console command prints.
  std::string Console(const std::string& line) {
    loaded->clear();
    loaded->run(line);
    return loaded->output();
  }
  uint64_t Word(uint64_t byteAddress) { return iface().Bridge.PrintMem(uint32_t(byteAddress / 8)); }

  static CImage* image;
  std::unique_ptr<dbg_test::LoadedInterface> loaded;
};
CImage* CImageTest::image = nullptr;

TEST_F(CImageTest, ExpressionTable) {
  for (const Row& row : CRows()) CheckRow(iface(), row, image);
}

TEST_F(CImageTest, PointerValuesAreImageAddresses) {
  const PointerRow rows[] = {
      {"p", "text", 0},       {"p + 1", "text", 1}, {"ip + 1", "a", 4},
      {"1 + ip", "a", 4},     {"&x", "x", 0},       {"s.self", "s", 0},
      {"head.next", "head", 0}, {"&m[1][2]", "m", 24}, {"a + 1", "a", 4},
  };
  for (const PointerRow& row : rows) {
    SCOPED_TRACE(row.expr);
    Result r = Evaluate(iface(), row.expr);
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.text, std::to_string(image->symbol(row.symbol) + row.offset));
  }
  Result diff = Evaluate(iface(), "iq - ip");
  ASSERT_TRUE(diff.ok) << diff.text;
  EXPECT_EQ(diff.text, "8");  // a byte difference, as the evaluator counts
}

TEST_F(CImageTest, FormatsOfOneValue) {
  const struct {
    std::string expr;
    int format;
    std::string text;
  } rows[] = {
      {"g", 0, "0x0000002a"}, {"g", 1, "42"},        {"g", 2, "052"},
      {"g", 3, "*"},          {"y", 0, "-0x00000003"}, {"(char)300", 0, "0x2c"},
      {"300", 0, "0x000000000000012c"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.expr + " in format " + std::to_string(row.format));
    Result r = Evaluate(iface(), row.expr, row.format);
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.text, row.text);
  }
  Result d = Evaluate(iface(), "dbl");
  EXPECT_TRUE(d.isFloat && d.isDouble);
  Result f = Evaluate(iface(), "fl[0]");
  EXPECT_TRUE(f.isFloat);
  EXPECT_FALSE(f.isDouble);
}

// Registers read all 8 bytes and show unsigned, as "QV_Quad".
TEST_F(CImageTest, RegistersAreWholeUnsignedWords) {
  iface().Bridge.SetReg(0xFFFFFFFFFFFFFFFEu, 3);
  Result r = Evaluate(iface(), "#3");
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(r.text, "18446744073709551614");
  EXPECT_EQ(r.size, 8);
  EXPECT_TRUE(r.isRegister);
  EXPECT_EQ(r.address, 3u);
  // Register -3 as written is none of the model's: refused, not read as 0.
  loaded->clear();
  EXPECT_FALSE(Evaluate(iface(), "-#3").ok);
  EXPECT_EQ(loaded->output(), "Wrong register #4294967293: the registers are #0 to #31\n");
  EXPECT_EQ(Evaluate(iface(), "#3 + 2").text, "0");
}

TEST_F(CImageTest, DeepNestingFailsOrEndsCleanly) {
  const int depth = 4000;
  Result parens = Evaluate(iface(), std::string(depth, '(') + "1" + std::string(depth, ')'));
  EXPECT_TRUE(parens.ok);
  std::string indices;
  for (int k = 0; k < depth; ++k) indices += "a[";
  indices += "0" + std::string(depth, ']');
  // a[0] is 10 and a[10] lies past the data: whatever it reads, it ends.
  Result nested = Evaluate(iface(), indices);
  EXPECT_TRUE(nested.ok || nested.text == "Expression is nested too deeply") << nested.text;
}


// ---------------------------------------------------------------------------
// print

TEST_F(CImageTest, PrintCommand) {
  const uint64_t g = image->symbol("g");
  char address[32];
  std::snprintf(address, sizeof address, "%05llX", static_cast<unsigned long long>(g));
  const std::string at = address;
  iface().Bridge.SetReg(5, 7);
  iface().Bridge.SetReg(0x10, 8);
  iface().Bridge.SetReg(0xFFFFFFFFFFFFFFFFu, 9);
  const struct {
    std::string line, output;
  } rows[] = {
      {"p g", " g = 0x0000002a\n"},
      {"print y", " y = -0x00000003\n"},
      {"p g:g", at + ":  0000002A\n"},
      {"p g@3", at + ":  0000002A 00000005 FFFFFFFD\n"},
      {"p g : i", at + ":  0000002A 00000005 FFFFFFFD 00000002\n"},
      {"p #7:#9", "#7   :  0000000000000005 0000000000000010 FFFFFFFFFFFFFFFF\n"},
      {"p #7@2", "#7   :  0000000000000005 0000000000000010\n"},
      {"p g:#7", "Types of parameters does not match\n"},
      {"p x:g", "First argument should be smaller then the second\n"},
      {"p g:x@2", "You can`t use ':' and '@' at the same argument\n"},
      {"p g:x:y", "Wrong address\n"},
      {"p nosuch", "Can`t find \"nosuch\" label\nUnidentified address\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    EXPECT_EQ(Console(row.line), row.output);
  }
  // A block of floats in scientific form; the element size then reads 20.
  char flAddress[32];
  std::snprintf(flAddress, sizeof flAddress, "%05llX", static_cast<unsigned long long>(image->symbol("fl")));
  EXPECT_EQ(Console("p fl[0]@3"),
            std::string(flAddress) + ":  +1.5000000000E+00 -2.2500000000E+00 +3.0000000000E+00\n");
  EXPECT_EQ(iface().DataPrintingType, 20);
  // Lines of WordsPerLine (4) words.
  char mAddress[32], mNext[32];
  std::snprintf(mAddress, sizeof mAddress, "%05llX", static_cast<unsigned long long>(image->symbol("m")));
  std::snprintf(mNext, sizeof mNext, "%05llX", static_cast<unsigned long long>(image->symbol("m") + 32));
  EXPECT_EQ(Console("p m[0][0]@10"),
            std::string(mAddress) + ":  00000000 00000001 00000002 00000003 0000000A 0000000B 0000000C 0000000D\n" +
                mNext + ":  00000014 00000015\n");
}

TEST_F(CImageTest, PrintStringAndPlPrint) {
  EXPECT_EQ(Console("ps text[0]@8"), "\nhello\n");
  EXPECT_EQ(Console("ps *p@3"), "\nhel\n");
  std::string expr = "g";
  EXPECT_STREQ(iface().PlPrint(&expr, 0), "0x0000002a");
  EXPECT_FALSE(IsTextSectionLable);
  EXPECT_FALSE(PlPrintResultIsFloat);
  expr = "g@3";
  EXPECT_STREQ(iface().PlPrint(&expr, 1), "42\t5\t4294967293");
  expr = "dbl";
  EXPECT_STREQ(iface().PlPrint(&expr, 0), "+2.5000000000E+00");
  EXPECT_TRUE(PlPrintResultIsFloat);
  expr = "nosuch";
  EXPECT_STREQ(iface().PlPrint(&expr, 0), "Undefined label nosuch");
  expr = "g:#7";
  EXPECT_STREQ(iface().PlPrint(&expr, 0), "Types of parameters does not match");
  expr = "main";
  iface().PlPrint(&expr, 0);
  EXPECT_TRUE(IsTextSectionLable);  // a code label's address is no data
}

// ---------------------------------------------------------------------------
// set

TEST_F(CImageTest, SetMergesIntoTheWordsThatHoldIt) {
  const uint64_t od = image->symbol("od");
  ASSERT_EQ(od % 8, 0u);
  const uint64_t low = Word(od), high = Word(od + 8);
  EXPECT_EQ(low, 0x0807060504030201u);
  char expected[64];
  std::snprintf(expected, sizeof expected, "Set 0x%llx to 0x1234\n", static_cast<unsigned long long>(od + 7));
  EXPECT_EQ(Console("set od.h = 0x1234"), expected);
  // Byte 7 of the first word and byte 0 of the second, nothing else.
  EXPECT_EQ(Word(od), (low & 0x00FFFFFFFFFFFFFFu) | (uint64_t(0x34) << 56));
  EXPECT_EQ(Word(od + 8), (high & ~uint64_t(0xFF)) | 0x12);
}

TEST_F(CImageTest, SetCommand) {
  EXPECT_EQ(Console("set #5 = 0x5"), "Set #5 to 0x5\n");
  EXPECT_EQ(iface().Bridge.PrintReg(5), 5u);
  EXPECT_EQ(Console("s #6 = -1"), "Set #6 to 0xffffffffffffffff\n");
  char x[32];
  std::snprintf(x, sizeof x, "Set 0x%llx to ", static_cast<unsigned long long>(image->symbol("x")));
  EXPECT_EQ(Console("set x=7"), x + std::string("0x7\n"));
  EXPECT_EQ(Evaluate(iface(), "x").text, "7");
  EXPECT_EQ(Console("set x = y"), x + std::string("0xfffffffd\n"));
  EXPECT_EQ(Evaluate(iface(), "x").text, "-3");
  // Float to integer truncates; into a float or double, the value's bits.
  Console("set x = 2.7");
  EXPECT_EQ(Evaluate(iface(), "x").text, "2");
  Console("set fl[1] = 4");
  EXPECT_EQ(Evaluate(iface(), "fl[1]").text, "4");
  Console("set dbl = -0.5");
  EXPECT_EQ(Evaluate(iface(), "dbl").text, "-5.0000000000E-01");
  EXPECT_EQ(Console("set x == 5"), "Command is incorrect\n");
  EXPECT_EQ(Console("set x <= 5"), "Command is incorrect\n");
  EXPECT_EQ(Console("set x"), "Command is incorrect\n");
  EXPECT_EQ(Console("set nosuch = 5"), "Can`t find \"nosuch\" label\nCommand is incorrect\n");
  EXPECT_EQ(Console("set = 5"), "Command is incorrect\n");
  EXPECT_EQ(Evaluate(iface(), "x").text, "2");
}

// A byte address above 0x7FFFFFFF is an ordinary address: its own word is
// read, merged and written back, and nothing lands at address x 8.
TEST_F(CImageTest, SetAndPrintAboveTwoGigabytes) {
  const uint64_t high = 0x80000010;
  const uint64_t scaled = (high * 8) & 0xFFFFFFFFu;
  iface().Bridge.SetMem(0x1111111111111111u, uint32_t(high / 8));
  iface().Bridge.SetMem(0x2222222222222222u, uint32_t(scaled / 8));
  EXPECT_EQ(Console("set *(int*)0x80000010 = 0x1122"), "Set 0x80000010 to 0x1122\n");
  EXPECT_EQ(Word(high), 0x1111111100001122u);
  EXPECT_EQ(iface().Bridge.PrintMem(uint32_t(scaled / 8)), 0x2222222222222222u);
  EXPECT_EQ(Console("p *(int*)0x80000010"), " *(int*)0x80000010 = 0x00001122\n");
  EXPECT_EQ(Console("p *(int*)0x80000010@3"), "80000010:  00001122 11111111 FFFFFFFF\n");
  EXPECT_EQ(Console("p *(int*)0x8000000C:*(int*)0x80000010"), "8000000C:  FFFFFFFF 00001122\n");
  // A floating value in [2^63, 2^64) wraps as unsigned, not an undefined cast.
  EXPECT_EQ(Console("set *(QV_Quad*)0x80000010 = 1.8e19"), "Set 0x80000010 to 0xf9ccd8a1c5080000\n");
  EXPECT_EQ(Word(high), 18000000000000000000u);
}

TEST_F(CImageTest, PlSet) {
  char destination[] = "g", value[] = "g + 1";
  EXPECT_TRUE(iface().PlSet(destination, value));
  EXPECT_EQ(Evaluate(iface(), "g").text, "43");
  char bad[] = "nosuch";
  EXPECT_FALSE(iface().PlSet(destination, bad));
  EXPECT_FALSE(iface().PlSet(bad, value));
  EXPECT_EQ(Evaluate(iface(), "g").text, "43");
}

// ---------------------------------------------------------------------------
// The same through qv-dbg on a pseudo-terminal.

#if defined(QV_DBG_PATH)

TEST_F(CImageTest, ConsoleSession) {
  char g[16], od[16];
  std::snprintf(g, sizeof g, "%05llX", static_cast<unsigned long long>(image->symbol("g")));
  std::snprintf(od, sizeof od, "%llx", static_cast<unsigned long long>(image->symbol("od") + 7));
  const std::string text = dbg_test::session(
      image->path(), {"p g", "p g:g", "p g@3", "set #7 = 5", "set #9 = -1", "p #7:#9", "p fl[0]@3",
                      "ps text[0]@8", "set od.h = 0x1234", "p od.low[6]@3", "set #5 = 0x5",
                      "set x == 5", "p g:#7", "p x:g", "p nosuch", "q"});
  const std::string expected[] = {
      " g = 0x0000002a\n",
      std::string(g) + ":  0000002A\n",
      std::string(g) + ":  0000002A 00000005 FFFFFFFD\n",
      "Set #7 to 0x5\n",
      "#7   :  0000000000000005 0000000000000000 FFFFFFFFFFFFFFFF\n",
      ":  +1.5000000000E+00 -2.2500000000E+00 +3.0000000000E+00\n",
      "\nhello\n",
      "Set 0x" + std::string(od) + " to 0x1234\n",
      ":  07 34 12\n",
      "Set #5 to 0x5\n",
      "Command is incorrect\n",
      "Types of parameters does not match\n",
      "First argument should be smaller then the second\n",
      "Can`t find \"nosuch\" label\nUnidentified address\n",
  };
  size_t at = 0;
  for (const std::string& line : expected) {
    size_t found = text.find(line, at);
    EXPECT_NE(found, std::string::npos) << "missing, in order: " << line << "\n" << text;
    if (found != std::string::npos) at = found + line.size();
  }
}

#endif

// ---------------------------------------------------------------------------
// The qv-as image: assembler mode, registers written through the bridge.

#if DBG_IMAGE_TOOLS

class AsmImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ifstream in(std::string(QV_FIXTURES_DIR) + "/../../examples/sum.s");
    std::stringstream source;
    source << in.rdbuf();
    const std::string image = dbg_test::buildImage(source.str(), "sum");
    ASSERT_FALSE(image.empty());
    loaded = std::make_unique<dbg_test::LoadedInterface>(image);
    ASSERT_TRUE(loaded->loaded()) << loaded->output();
  }
  TInterface& iface() { return **loaded; }
  std::string Console(const std::string& line) {
    loaded->clear();
    loaded->run(line);
    return loaded->output();
  }
  // Expressions and their format 1 text, size and register flag.
  struct TextRow {
    std::string expr, text;
    int size;
    bool isRegister;
  };
  void CheckTexts(const std::vector<TextRow>& rows) {
    for (const TextRow& row : rows) {
      SCOPED_TRACE(row.expr);
      Result r = Evaluate(iface(), row.expr);
      ASSERT_TRUE(r.ok) << r.text;
      EXPECT_EQ(r.text, row.text);
      EXPECT_EQ(r.size, row.size);
      EXPECT_EQ(r.isRegister, row.isRegister);
    }
  }
  std::unique_ptr<dbg_test::LoadedInterface> loaded;
};

// qv-as writes no address range for its unit, so no unit holds the next
// paragraph and expressions read in C mode; its labels are no debug
// variables: data goes by address (examples/sum.s: table at 0x78).
TEST_F(AsmImageTest, Registers) {
  iface().Bridge.SetReg(0x1122334455667788u, 3);
  iface().Bridge.SetReg(0x40490FDBu, 5);
  CheckTexts({
      {"#3", "1234605616436508552", 8, true},
      {"#5 + 1", "1078530012", 8, false},
      {"(float)(#5+0)", "3.14159", 4, false},
      {"*(int*)0x78", "3", 4, false},
      {"*(int*)0x78 + *(int*)0x84", "14", 4, false},
  });
  EXPECT_EQ(Evaluate(iface(), "#3").address, 3u);
  EXPECT_TRUE(Evaluate(iface(), "(float)(#5+0)").isFloat);
  Result cast = Evaluate(iface(), "(float)#5");
  EXPECT_FALSE(cast.ok);
  EXPECT_EQ(cast.text, "Can`t do the dereference operation with this type");
}

TEST_F(AsmImageTest, PrintAndSet) {
  EXPECT_EQ(Console("set #7 = 42"), "Set #7 to 0x2a\n");
  EXPECT_EQ(iface().Bridge.PrintReg(7), 42u);
  EXPECT_EQ(Console("p #7"), " #7 = 0x000000000000002a\n");
  EXPECT_EQ(Console("p *(int*)0x78@4"), "00078:  00000003 00000005 00000007 0000000B\n");
  EXPECT_EQ(Console("set *(int*)0x84 = 0x10"), "Set 0x84 to 0x10\n");
  EXPECT_EQ(iface().Bridge.PrintMem(0x80 / 8), 0x0000001000000007u);
  EXPECT_EQ(Console("ps #7"), "\n*\n");
  // A value is no destination: 5 is the number, not the byte at 5.
  const uint64_t word0 = iface().Bridge.PrintMem(0), word15 = iface().Bridge.PrintMem(15);
  EXPECT_EQ(Console("set 5 = 1"), "Command is incorrect\n");
  EXPECT_EQ(Console("set 0x78 + 4 = 1"), "Command is incorrect\n");
  EXPECT_EQ(iface().Bridge.PrintMem(0), word0);
  EXPECT_EQ(iface().Bridge.PrintMem(15), word15);
}

// The model has registers #0 to #31: a number past them is refused, with
// that range, and nothing is read or written as if it were there. Numbers
// past 32 bits are refused whole, not read as their low bits (#4294967303
// is no #7).
TEST_F(AsmImageTest, RegistersPastTheModelsAreRefused) {
  auto wrong = [](uint64_t n) {
    return "Wrong register #" + std::to_string(n) + ": the registers are #0 to #31\n";
  };
  const struct {
    std::string line, output;
  } steps[] = {
      {"set #99 = 1", wrong(99) + "Command is incorrect\n"},
      {"set #32 = 1", wrong(32) + "Command is incorrect\n"},
      {"p #32", wrong(32) + "Unidentified address\n"},
      {"p #0@100000", wrong(99999)},
      {"p #30@3", wrong(32)},
      {"p #30:#33", wrong(33) + "Unidentified address\n"},
      {"set #31 = 7", "Set #31 to 0x7\n"},
      {"p #30@2", "#30  :  0000000000000000 0000000000000007\n"},
      {"set #7 = 9", "Set #7 to 0x9\n"},
      {"p #4294967303", wrong(4294967303u) + "Unidentified address\n"},
      {"set #4294967296 = 5", wrong(4294967296u) + "Command is incorrect\n"},
      {"set #4294967303 = 5", wrong(4294967303u) + "Command is incorrect\n"},
      {"p #7:#4294967303", wrong(4294967303u) + "Unidentified address\n"},
      {"p #4294967303@2", wrong(4294967303u) + "Unidentified address\n"},
      {"p #0@4294967297", wrong(4294967296u)},
      {"p #18446744073709551615", wrong(18446744073709551615u) + "Unidentified address\n"},
      {"p #0", " #0 = 0x0000000000000000\n"},
      {"p #7", " #7 = 0x0000000000000009\n"},
  };
  for (const auto& step : steps) EXPECT_EQ(Console(step.line), step.output) << step.line;
  std::string expr = "#0@40";
  EXPECT_STREQ(iface().PlPrint(&expr, 1), wrong(39).substr(0, wrong(39).size() - 1).c_str());
  // The IDE's print and set refuse them as they refuse #32.
  expr = "#32";
  const std::string refusal = iface().PlPrint(&expr, 1);
  loaded->clear();
  expr = "#4294967296";
  EXPECT_EQ(iface().PlPrint(&expr, 1), refusal);
  EXPECT_EQ(loaded->output(), wrong(4294967296u));
  std::string destination = "#4294967296", value = "5";
  loaded->clear();
  EXPECT_FALSE(iface().PlSet(&destination[0], &value[0]));
  EXPECT_EQ(loaded->output(), wrong(4294967296u));
  EXPECT_EQ(iface().Bridge.PrintReg(0), 0u);
}

// A NUL byte inside an operand refuses the line, as the rest of the operand
// would do ("5xyz" is no number), and nothing is set.
TEST_F(AsmImageTest, NulInsideAnOperandIsRefused) {
  const std::string refused = "The line holds a NUL character and is refused\n";
  EXPECT_EQ(Console("p 5xyz"), "Invalid digit x\nCan`t resolve \"5xyz\"\nUnidentified address\n");
  EXPECT_EQ(Console("p 5\0xyz"s), refused);
  EXPECT_EQ(Console("s #7 = 9\0zzz"s), refused);
  EXPECT_EQ(Console("set *(int*)0x78 = 1\0"s), refused);
  EXPECT_EQ(iface().Bridge.PrintReg(7), 0u);
  EXPECT_EQ(Console("p *(int*)0x78"), " *(int*)0x78 = 0x00000003\n");
}

// The IDE's texts are held to the console's line of 1023 characters: one
// more is refused whole, not evaluated cut short nor in time that grows
// with the square of its length.
TEST_F(AsmImageTest, IdeTextsAreHeldToTheConsolesLineLength) {
  const std::string refusal = "Expression is too long: at most 1023 characters";
  auto sumOfOnes = [](size_t ones) {
    std::string text = "1";
    for (size_t i = 1; i < ones; ++i) text += "+1";
    return text;
  };
  std::string longest = sumOfOnes(512);  // 1023 characters
  ASSERT_EQ(longest.size(), 1023u);
  EXPECT_STREQ(iface().PlPrint(&longest, 1), "512");
  const std::string refused[] = {longest + " ", sumOfOnes(513), std::string(100000, '(') + "1",
                                 std::string(64000, '(') + "1" + std::string(64000, ')')};
  for (std::string text : refused) EXPECT_EQ(iface().PlPrint(&text, 1), refusal) << text.size();

  std::string destination = "#7", value = longest;
  EXPECT_TRUE(iface().PlSet(&destination[0], &value[0]));
  EXPECT_EQ(iface().Bridge.PrintReg(7), 512u);
  const struct {
    std::string destination, value;
  } sets[] = {{"#7", longest + "+1"}, {std::string(1024, '#'), "1"}, {"#7" + std::string(1022, ' '), "1"}};
  for (const auto& row : sets) {
    destination = row.destination;
    value = row.value;
    loaded->clear();
    EXPECT_FALSE(iface().PlSet(&destination[0], &value[0]));
    EXPECT_EQ(loaded->output(), refusal + "\n");
  }
  EXPECT_EQ(iface().Bridge.PrintReg(7), 512u);
}

// A command that runs out of memory ends alone, with a message; the next
// one runs.
TEST_F(AsmImageTest, ACommandRunningOutOfMemoryEndsAloneNotTheSession) {
  iface().CmdWords = SplitCommandLine("set *(int*)0x20000000 = 1");
  iface().CmdArgCount = static_cast<int>(iface().CmdWords.size()) - 1;
  iface().LineHandled = false;
  loaded->clear();
  {
    memory_budget::AllocationFailure failure(0);
    iface().ProcessCmd();
  }
  EXPECT_EQ(loaded->output(), "Not enough memory for this command\n");
  EXPECT_TRUE(iface().LineHandled);
  EXPECT_EQ(Console("set *(int*)0x20000000 = 1"), "Set 0x20000000 to 0x1\n");
}

// A block is built in memory: at most 64 KiB of it, and the session goes on.
TEST_F(AsmImageTest, PrintRangesAreBounded) {
  const std::string wide = "Print range is too wide: at most 65536 bytes at once";
  EXPECT_EQ(Console("ps *(char*)0x1000@4294967295"), "\n" + wide + "\n");
  EXPECT_EQ(Console("p *(char*)0x0@65537"), wide + "\n");
  EXPECT_EQ(Console("p *(char*)0x0:*(char*)0x10000"), wide + "\n");
  EXPECT_EQ(Console("p *(int*)0xFFFFFFF8@4"), "Wrong address\n");  // past 32 bits
  std::string expr = "*(int*)0x0@100000";
  EXPECT_EQ(iface().PlPrint(&expr, 1), wide);
  // 65536 bytes: 2048 lines of 32.
  const std::string block = Console("p *(char*)0x0@65536");
  EXPECT_EQ(std::count(block.begin(), block.end(), '\n'), 2048);
  EXPECT_NE(block.find("\n0FFE0: "), std::string::npos);
  EXPECT_EQ(Console("p *(int*)0x78"), " *(int*)0x78 = 0x00000003\n");
}

// An address past 32 bits that a cast made is refused, not read or written
// at its low 32 bits; so is a value whose bytes would go on past the last
// address, at address 0. Nothing is written anywhere.
TEST_F(AsmImageTest, AddressesPast32BitsThroughACastAreRefused) {
  const uint64_t first = iface().Bridge.PrintMem(0), table = iface().Bridge.PrintMem(0x78 / 8);
  const std::string unread = "Wrong address\nUnidentified address\n", unset = "Wrong address\nCommand is incorrect\n";
  const struct {
    std::string line, output;
  } rows[] = {
      {"p *(int*)0x100000078", unread},
      {"p ((int*)0x100000078)[0]", unread},
      {"p *(char*)0x100000000", unread},
      {"p *(int*)-8", unread},
      {"p *(int*)0xFFFFFFFE", unread},
      {"p *(double*)0xFFFFFFFC", unread},
      {"p *(long long*)0xFFFFFFF9", unread},
      {"p *(int*)0x100000078@2", unread},
      {"set *(int*)0x100000078 = 9", unset},
      {"set *(char*)0x100000000 = 9", unset},
      {"set *(int*)0xFFFFFFFE = 9", unset},
      {"set *(double*)0xFFFFFFFC = 1.5", unset},
      {"set *(int*)0x78 = *(int*)0x100000078", unset},
      // The last bytes of the memory are an ordinary place.
      {"set *(int*)0xFFFFFFFC = 9", "Set 0xfffffffc to 0x9\n"},
      {"p *(int*)0xFFFFFFFC", " *(int*)0xFFFFFFFC = 0x00000009\n"},
      {"p *(char*)0xFFFFFFFF", " *(char*)0xFFFFFFFF = 0x00\n"},
  };
  for (const auto& row : rows) EXPECT_EQ(Console(row.line), row.output) << row.line;
  // The IDE's print and set: the read fails as a register past the model's
  // does, its reason on the console.
  std::string expr = "*(int*)0x100000078", destination = expr, value = "9";
  loaded->clear();
  EXPECT_STREQ(iface().PlPrint(&expr, 1), "Error occurred");
  EXPECT_FALSE(iface().PlSet(&destination[0], &value[0]));
  EXPECT_EQ(loaded->output(), "Wrong address\nWrong address\n");
  EXPECT_EQ(iface().Bridge.PrintMem(0), first);
  EXPECT_EQ(iface().Bridge.PrintMem(0x78 / 8), table);
}

// A refused value says why, once, before "Unidentified address" (a set
// before "Command is incorrect"): the evaluator's reason, or what the name
// and address lookups have said on the way. The IDE's Print returns it.
TEST_F(AsmImageTest, RefusedValuesSayWhy) {
  const std::string unidentified = "Unidentified address\n", incorrect = "Command is incorrect\n";
  const struct {
    std::string line, output;
  } rows[] = {
      {"p 1.5 & 1", "Invalid type for & operation\n" + unidentified},
      {"p ~1.5", "Invalid type for ~ operation\n" + unidentified},
      {"p &5", "The pointer doesn`t exist\n" + unidentified},
      {"p *5", "Can`t do the dereference operation with this type\n" + unidentified},
      {"p (5", "Can`t find the end quote.\n" + unidentified},
      {"p 1 +", "Invalid operation +\n" + unidentified},
      {"p 1 = 2", "Internal error. Wrong relations between arguments\n" + unidentified},
      {"p *(int*)0x78@(1 +)", "Invalid operation +\n" + unidentified},
      {"p 5 / 0", "Division by zero\n" + unidentified},
      // Said by the lookups, and not again.
      {"p #RETV", "Can`t find \"RETV\" label\n" + unidentified},
      {"p nosuch + 1", "Can`t find \"nosuch\" label\n" + unidentified},
      {"p *(int*)0xFFFFFFFE", "Wrong address\n" + unidentified},
      // No reason to give.
      {"p ()", unidentified},
      {"set #7 = 1.5 & 1", "Invalid type for & operation\n" + incorrect},
      {"set ~1.5 = 2", "Invalid type for ~ operation\n" + incorrect},
      {"wa &5", "The pointer doesn`t exist\n" + unidentified},
      {"di 1 +", "Displaying:  1 +\n"},
  };
  for (const auto& row : rows) EXPECT_EQ(Console(row.line), row.output) << row.line;
  EXPECT_NE(Console("n").find("\nInvalid operation +\n" + unidentified), std::string::npos);
  for (std::string expr : {"1.5 & 1", "&5", "(5", "1 +"}) {
    const std::string said = Console("p " + expr);
    EXPECT_EQ(iface().PlPrint(&expr, 1) + ("\n" + unidentified), said) << expr;
  }
}

// A parenthesised group keeps its value and its kind: an infinity or a NaN
// is a value, never read back as a name, and a floating value stays one
// ((1.5 + 3.5) / 2 is 2.5); a set converts it as it converts any floating
// value (out of range or NaN: 0x8000000000000000). (sum.s: table 3, 5, 7,
// 11 at 0x78.)
TEST_F(AsmImageTest, ParenthesesKeepTheirValue) {
  const struct {
    std::string line, output;
  } rows[] = {
      {"p (1.0e39)", " (1.0e39) = +INF\n"},
      {"p ((1.0e39))", " ((1.0e39)) = +INF\n"},
      {"p (-1.0e39)", " (-1.0e39) = -INF\n"},
      {"p -(1.0e39)", " -(1.0e39) = -INF\n"},
      {"p (1.0e39) > 1", " (1.0e39) > 1 = +1.0000000000E+00\n"},
      {"p (1.5 + 3.5) / 2", " (1.5 + 3.5) / 2 = +2.5000000000E+00\n"},
      {"p (5.0)", " (5.0) = +5.0000000000E+00\n"},
      {"p (2.123456789)", " (2.123456789) = +2.1234600000E+00\n"},
      {"p (int)(7.5)", " (int)(7.5) = 0x00000007\n"},
      {"set #7 = 1.0e39", "Set #7 to 0x8000000000000000\n"},
      {"set #7 = (1.0e39)", "Set #7 to 0x8000000000000000\n"},
      {"set #7 = (1.0e39 - 1.0e39)", "Set #7 to 0x8000000000000000\n"},
      {"set #7 = (1.0e38)", "Set #7 to 0x8000000000000000\n"},
      {"set #7 = (2.5) * 2", "Set #7 to 0x5\n"},
      {"set *(int*)0x88 = (7.5)", "Set 0x88 to 0x7\n"},
      // An index is a group too: a floating one is the integer it converts
      // to, its sign kept; one past any memory is refused, not wrapped.
      {"p ((int*)0x78)[1.5]", " ((int*)0x78)[1.5] = 0x00000005\n"},
      {"p ((int*)0x80)[-1.5]", " ((int*)0x80)[-1.5] = 0x00000005\n"},
      {"p ((int*)0x78)[(1.0e39)]", "Wrong address\nUnidentified address\n"},
      {"p ((int*)0x78)[1.0e39 - 1.0e39]", "Wrong address\nUnidentified address\n"},
      {"p ((int*)0x78)[0x4000000000000000]", "Wrong address\nUnidentified address\n"},
  };
  for (const auto& row : rows) EXPECT_EQ(Console(row.line), row.output) << row.line;
  // NaN, with the sign the arithmetic gave it, as without parentheses.
  const std::string nan = Console("p 1.0e39 - 1.0e39");
  EXPECT_NE(nan.find("NAN\n"), std::string::npos) << nan;
  EXPECT_EQ(Console("p (1.0e39 - 1.0e39)"), " (" + nan.substr(1, nan.find(" = ") - 1) + ")" + nan.substr(nan.find(" = ")));
}

// Without debug information too, long long is 8 bytes, signed or not, and a
// double far from 1 prints so that its value shows.
TEST_F(AsmImageTest, LongLongAndTinyDoubles) {
  CheckTexts({
      {"sizeof(long long)", "8", 8, false},
      {"sizeof(unsigned long long)", "8", 8, false},
      {"sizeof(long long unsigned int)", "8", 8, false},
      {"sizeof(signed long long)", "8", 8, false},
      {"sizeof(long)", "4", 8, false},
      {"*(long long*)0x78", "21474836483", 8, false},  // 3, then 5
      {"*(unsigned long long*)0x80", "47244640263", 8, false},
      {"(long long)-1", "-1", 8, false},
      {"(unsigned long long)-1", "18446744073709551615", 8, false},
  });
  // 3.8e-226: far below a float's range.
  EXPECT_EQ(Console("set *(long long*)0x90 = 0x11220109c009bc11"), "Set 0x90 to 0x11220109c009bc11\n");
  EXPECT_EQ(Console("p *(double*)0x90"), " *(double*)0x90 = +3.8000000000E-226\n");
  EXPECT_EQ(Console("p *(double*)0x90@1"), "00090:  +3.8000000000E-226\n");
  std::string expr = "*(double*)0x90";
  EXPECT_STREQ(iface().PlPrint(&expr, 1), "+3.8000000000E-226");
}

#endif

}  // namespace
#endif
