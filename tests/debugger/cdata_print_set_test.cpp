// Print and set on C data whose values pass through typedefs, const and
// volatile, bitfields, arrays inside structures, array sizes and long double
// (tests/fixtures/debugger/cdata.c), members reached through pointers with
// "." and inside anonymous structures and unions, enumerations of every
// size and sign, _Bool, floating values cast to 64-bit integers, arrays
// as values, pointer offsets of narrow signed types, and structures and
// unions printed and set whole, checked against gdb reading and writing the
// same image. The
// source is built five times, as 32-bit images: DWARF 4 by gcc, whose
// bitfields carry DW_AT_bit_offset, and by clang tuned for lldb, whose
// bitfields carry DW_AT_data_bit_offset; DWARF 5 by gcc, whose abbreviations
// hold constants (DW_FORM_implicit_const), and by clang; and DWARF 2 by gcc.
//
// Print rows: qv-dbg's value (format 1) against gdb's `output` of the same
// expression, or against the evaluator's own rule where it is not C's. Set
// rows run in order in qv-dbg and in gdb (on a copy of the image, --write);
// after each, the bytes of the image's data sections that the set changed
// must be the same in both, and no others changed, so a set that spills onto
// a neighbour, or writes the wrong bytes, fails at that row.
#if __has_include("dbg_image.h")
#include <cstring>
#include <fstream>
#include <sstream>

#include "dbg_image.h"
#include "dwarf_test_support.h"
#include "gdb_batch.h"
#include "qv_test_support.h"
#include "qvdbg_interface.h"

namespace {

using dwarf_test::ImageSection;
using gdb_test::Gdb;
using gdb_test::GdbBytes;
using gdb_test::GdbNumber;
using gdb_test::HexAddress;
using gdb_test::Parts;

// One build of the fixture, with its data sections as they are in the file.
struct CImage {
  std::string dir, path;
  bool built = false;
  std::vector<ImageSection> data;
};

// The builds: a name, the compiler and its debug flags.
struct Variant {
  const char *name, *compiler, *flags;
};
const Variant kVariants[] = {
    {"gcc", "gcc", "-gdwarf-4"},
    {"clang", "clang", "-gdwarf-4 -glldb"},
    {"gcc_dwarf5", "gcc", "-gdwarf-5"},
    {"gcc_dwarf2", "gcc", "-gdwarf-2"},
    {"clang_dwarf5", "clang", "-gdwarf-5"},
};

CImage Build(const Variant& variant) {
  CImage image;
  image.dir = qv_test::makeTempDir(std::string("qvdbg_cdata_") + variant.name + "_");
  image.path = image.dir + "image";
  const std::string fixture = std::string(QV_FIXTURES_DIR) + "/debugger/cdata.c";
  const std::string command = "cd '" + image.dir + "' && cp '" + fixture + "' . && " + variant.compiler +
                              " -m32 " + variant.flags + " -O0 -c cdata.c && " +
                              "ld -m elf_i386 -e 0 -o image cdata.o && echo built";
  image.built = qv_test::run(command + " 2>&1").find("built") != std::string::npos;
  for (const ImageSection& s : dwarf_test::readSections(image.path))
    if ((s.flags & SHF_ALLOC) && !(s.flags & SHF_EXECINSTR) && s.type == SHT_PROGBITS) image.data.push_back(s);
  return image;
}

struct Evaluated {
  bool ok = false;
  std::string text;
  uint64_t address = 0;
  int size = 0;
  bool isFloat = false, isDouble = false;
};

Evaluated Evaluate(TInterface& iface, const std::string& expression) {
  Evaluated e;
  bool isRegister = false, addressable = false;
  e.ok = iface.ProcessStringByResolver(expression, &e.text, &e.address, &e.size, &isRegister, 1, &e.isFloat,
                                       &e.isDouble, &addressable);
  return e;
}

// A print row: the expression, the size of its value, and what it must
// give: gdb's value of `gdb` (the expression itself when empty), or `own`,
// the evaluator's own answer where it differs from C, or the failure text.
struct PrintRow {
  std::string expr;
  int size = 0;
  std::string gdb, own, error;
};
PrintRow C(std::string expr, int size, std::string gdb = "") { return {std::move(expr), size, std::move(gdb), "", ""}; }
PrintRow Own(std::string expr, int size, std::string own) { return {std::move(expr), size, "", std::move(own), ""}; }
PrintRow Err(std::string expr, std::string error) { return {std::move(expr), 0, "", "", std::move(error)}; }

const char kNoMember[] = "The specified field isn`t found in structure of type";
const char kOtherType[] = "Can`t convert one type to another";

std::vector<PrintRow> PrintRows() {
  return {
      // Typedefs, chains of them, const and volatile: the named type's size,
      // signedness and floating kind, for values, pointer targets, element
      // strides and sizeof.
      C("gsh", 2), C("gsh_after", 2), C("gcsh", 2), C("greal", 8), C("gcd", 8), C("gvol", 4),
      C("gcvr", 8), C("*msg", 1), C("msg[4]", 1), C("*preal", 8), C("barr[1]", 1), C("barr[3]", 1),
      C("barr_after[0]", 1), C("harr[1]", 2), C("harr[2]", 2), C("sarr[2]", 2), C("gvec[2]", 4),
      C("gti.b", 2), C("sizeof(gcd)", 8), C("sizeof(gsh)", 8), C("sizeof gvol", 8), C("sizeof(gvec)", 8),
      C("gsh + 1", 8), C("(int)gsh", 4), C("-gsh", 2),
      // Bitfields, signed and unsigned, in bytes of their own and across
      // storage units.
      C("gbits.a", 4), C("gbits.b", 4), C("gbits.c", 4), C("gbits_after", 4), C("gbits.b + 1", 8),
      C("gbr.lo", 1), C("gbr.hi", 1), C("gbr.s", 1), C("gbr.wide", 8), C("gbr.tail", 4), C("gpk.c", 1),
      C("gpk.v", 4), C("gpk.w", 4), C("gpk_after", 4),
      // Arrays inside structures: indexed from the member's address; & of an
      // element is its address.
      C("gout.tag", 1), C("gout.arr[0].a", 4), C("gout.arr[1].a", 4), C("gout.arr[1].b", 2),
      C("&gout.arr[0]", 4), C("&gout.arr[1]", 4), C("gwa.v[1]", 4), C("&gwa.v[1]", 4), C("gwa.dv[1]", 8),
      C("&gwa.dv[1]", 4), C("pout->arr[1].a", 4), C("pout->arr[1].b", 2), C("gout.arr[1].a + gwa.v[2]", 4),
      // Array sizes; an array in an expression is its address.
      C("sizeof(arr1)", 8), C("sizeof(gwa.v)", 8), C("sizeof(s2d)", 8), C("sizeof(s2d[1])", 8),
      C("sizeof(gout.arr)", 8), C("sizeof(gout)", 8), C("s2d[1][2]", 2), C("arr1 + 1", 4),
      C("*(arr1 + 2)", 4), C("*arr1", 4), C("*(pi - 1)", 4), Own("pi - arr1", 4, "12"),
      Own("arr1 - pi", 4, "-12"),
      // long double: the x87 value in its 12-byte slot.
      C("gld", 12), C("glds.v", 12), C("gld * 2", 12), C("gld_after", 4),
      Err("ghuge", "The long double value is out of the range of a double"),
      // Where the evaluator is not C (the list of docs/qv-dbg.md).
      Own("guc + guc", 1, "144"), Own("gvol >> 28", 8, "13"), Own("-1 >> 60", 8, "15"),
      Own("gsh < gvol", 8, "1"), Own("(float)1 == 0", 8, "+1.0000000000E+00"), Own("gld > 1", 8, "+0.0000000000E+00"),
      Own("3 > 2 < 1", 8, "1"), Own("7 % -2", 8, "-1"),
      // Not taken: typedef names and struct tags in casts and sizeof.
      Err("sizeof(real)", "Undefined label real"), Err("(real)1", "Undefined label real"),
      // A member offset past 127.
      C("gfar.v", 4),
      // "." on a pointer to a structure or union is "->"; on anything else
      // it is refused.
      C("pout.tag", 1), C("pout.arr[1].a", 4), C("pout.arr[1].b", 2), C("pun.i", 4), C("pun.b[2]", 1),
      C("pnest.k", 1), C("pnest.q", 2), C("&pout.arr[1]", 4), C("pout.arr[0].a + pun.b[3]", 4),
      Err("gsh.x", kNoMember), Err("pi.x", kNoMember), Err("ppout.tag", kNoMember),
      Err("gout.arr.a", kNoMember), Err("msg.x", kNoMember),
      // Anonymous members, each at its own offset, nested; a named member is
      // not searched through.
      C("ganon.a", 4), C("ganon.b", 4), C("ganon.c", 4), C("ganon.d", 2), C("ganon.e", 2),
      C("&ganon.e", 4), C("ganon_after", 4), C("gnest.k", 1), C("gnest.m", 4), C("gnest.n", 2),
      C("gnest.o", 1), C("gnest.p", 1), C("gnest.q", 2), C("&gnest.q", 4), C("gmix.pt.q", 4),
      C("gmix.r", 4), C("gpt.x", 4), C("gpt.y", 4), Err("gmix.q", kNoMember), Err("ganon.x", kNoMember),
      // Enumerations at their own size and sign (gdb shows a number for
      // "e + 0"), in arrays, structures and bitfields, through a typedef;
      // sizeof and strides follow the size.
      C("es", 1, "es + 0"), C("eus", 1, "eus + 0"), C("em", 2, "em + 0"), C("gub", 4, "gub + 0"),
      C("gb64", 8, "gb64 + 0"), C("es_next", 1), C("es_next2", 2), C("em_next", 2),
      C("esarr[2]", 1, "esarr[2] + 0"), C("esarr[3]", 1, "esarr[3] + 0"), C("esarr_next", 1),
      C("gwe.e", 1, "gwe.e + 0"), C("gwe.f", 1, "gwe.f + 0"), C("gwe.s", 2), C("gebits.e", 1, "gebits.e + 0"),
      C("gebits.u", 4), C("ets", 1, "ets + 0"), C("sizeof(es)", 8), C("sizeof(em)", 8), C("sizeof(esarr)", 8),
      C("sizeof(gwe)", 8), C("es < 0", 8), C("gub > 0", 8), C("gb64 > 0", 8), C("eus > 100", 8),
      C("es + 1", 8), C("&esarr[3]", 4),
      // _Bool reads 0 or 1, also from a byte of 2 (gdb shows that 2).
      C("gbool", 1, "gbool + 0"), C("gbools[1]", 1, "gbools[1] + 0"), C("gbools[2]", 1, "gbools[2] + 0"),
      C("gboolbits.f", 1, "gboolbits.f + 0"), C("gboolbits.rest", 4), C("gbool_next", 1), C("sizeof(gbool)", 8),
      Own("gboolu.b", 1, "1"), C("gboolu.c", 1),
      // Floating values cast to 64-bit integers keep all their bits; out of
      // range is 0x8000000000000000 (gdb saturates).
      C("(long long)fbig", 8), C("(long long)fneg", 8), C("(unsigned long long)fbig", 8), C("(int)fbig", 4),
      C("(long long)dbig", 8), C("(long long)(fbig + 0.0)", 8), Own("(long long)fhuge", 8, "-9223372036854775808"),
      C("gll_min", 8), C("gull_max", 8), C("gll_min < 0", 8),
      // Arrays of arrays of structures.
      C("grid[1][1].a", 2), C("grid[2][0].b", 1), C("&grid[1][1]", 4), C("sizeof(grid)", 8),
      C("sizeof(grid[1])", 8), C("mat[2][1]", 4), C("*mat[1]", 4), C("sizeof(cube[1])", 8),
      C("mat[1] - mat[0]", 4, "16"),
      // A division by zero says so.
      Err("5 / 0", "Division by zero"), Err("5 % 0", "Division by zero"), Err("1.5 / 0", "Division by zero"),
      Err("arr1[1 / 0]", "Division by zero"),
      // A pointer plus or minus an integer of a narrow type steps by that
      // integer's own sign: signed char, char, short and signed enumerations
      // of 1 and 2 bytes back, an unsigned char on; read through too.
      C("pia4 + sidx", 4), C("sidx + pia4", 4), C("pia4 - sidx", 4), C("pia4 + cidx", 4),
      C("pia4 - shidx", 4), C("pia4 + shidx", 4), C("pia4 + es", 4), C("pia4 + em2", 4), C("pia4 - em2", 4),
      C("pia4 + ucidx", 4), C("pia4 - ucidx", 4), C("psh2 + sidx", 4), C("&ia[4] + sidx", 4),
      C("*(pia4 + sidx)", 4), C("*(pia4 + cidx)", 4), C("*(pia4 - shidx)", 4), C("*(pia4 + es)", 4),
      C("*(pia4 + em2)", 4), C("*(psh2 + sidx)", 2), C("pia4[sidx]", 4), C("pia4[em2]", 4),
      // A structure's value is its bytes: one that no object holds is refused.
      Err("(s12)5", kOtherType), Err("-y12", kOtherType), Err("y12 + 1", kOtherType),
      Err("pia4 + y12", kOtherType), Err("y12 + pia4", kOtherType), Err("pia4 - gh.in", kOtherType),
  };
}

// A set row: destination, value, the value the confirmation shows (empty:
// the destination's value as gdb shows it in hexadecimal after its set, for
// addresses), whether the destination is a bitfield (gdb takes no address
// of one), and for a structure or union set whole, its size: the
// confirmation then names the bytes and where they came from.
struct SetRow {
  std::string destination, value, shown;
  bool bitfield = false;
  int structure = 0;
};
SetRow Whole(std::string destination, std::string value, int size) {
  return {std::move(destination), std::move(value), "", false, size};
}

std::vector<SetRow> SetRows() {
  return {
      {"gsh", "-7", "fff9"},           {"gcsh", "300", "12c"},
      {"greal", "1.5", "3ff8000000000000"}, {"gcd", "0.5", "3fe0000000000000"},
      {"gvol", "0x12345678", "12345678"}, {"gcvr", "-2", "c000000000000000"},
      {"barr[1]", "9", "9"},             {"barr[3]", "0x1FF", "ff"},
      {"harr[1]", "0x4444", "4444"},     {"sarr[0]", "-2", "fffe"},
      {"gvec[2]", "5", "5"},             {"gti.b", "-3", "fffd"},
      {"*msg", "72", "48"},              {"msg[4]", "33", "21"},
      {"gbits.a", "6", "6", true},       {"gbits.b", "3", "3", true},
      {"gbits.b", "-16", "10", true},    {"gbits.c", "4000", "fa0", true},
      {"gbits.a", "13", "5", true},      {"gbits.c", "-1", "fff", true},
      {"gbr.hi", "9", "9", true},        {"gbr.s", "-2", "6", true},
      {"gbr.wide", "0x123456789A", "123456789a", true}, {"gbr.tail", "-50", "4e", true},
      {"gpk.v", "0xABCDE", "abcde", true}, {"gpk.w", "-1000", "c18", true},
      {"gout.arr[1].a", "-5", "fffffffb"}, {"gout.arr[1].b", "77", "4d"},
      {"gout.tag", "65", "41"},          {"pout->arr[0].b", "11", "b"},
      {"gwa.v[1]", "9", "9"},            {"gwa.dv[1]", "0.25", "3fd0000000000000"},
      {"arr1[4]", "-9", "fffffff7"},     {"s2d[1][0]", "1234", "4d2"},
      {"gld", "2.5", "4000a000000000000000"}, {"glds.v", "-0.125", "bffc8000000000000000"},
      {"gld", "-1536.5", "c009c010000000000000"},
      {"gfar.v", "-3", "fffffffd"},      {"pout.tag", "66", "42"},
      {"pout.arr[0].b", "-4", "fffc"},    {"pun.b[1]", "0xAA", "aa"},
      {"pun.i", "0x01020304", "1020304"}, {"pnest.q", "-9", "fff7"},
      {"ganon.b", "-2", "fffffffe"},     {"ganon.c", "2.5", "40200000"},
      {"ganon.e", "300", "12c"},         {"ganon.d", "-1", "ffff"},
      {"gnest.o", "65", "41"},           {"gnest.q", "1000", "3e8"},
      {"gnest.m", "-77", "ffffffb3"},    {"gnest.p", "80", "50"},
      {"gmix.pt.q", "-8", "fffffff8"},   {"gpt.y", "23", "17"},
      // Enumerations: their own bytes only.
      {"es", "1", "1"},                  {"es", "-2", "fe"},
      {"eus", "250", "fa"},              {"em", "-1", "ffff"},
      {"gub", "0xF1234567", "f1234567"}, {"gb64", "-1", "ffffffffffffffff"},
      {"esarr[1]", "-1", "ff"},          {"esarr[3]", "300", "2c"},
      {"gwe.e", "2", "2"},               {"gwe.f", "7", "7"},
      {"ets", "3", "3"},                 {"gebits.e", "-2", "e", true},
      // _Bool: 0 or 1 from any integer.
      {"gbool", "0", "0"},               {"gbool", "2", "1"},
      {"gbool", "256", "1"},             {"gbools[1]", "-1", "1"},
      {"gboolu.b", "0x200", "1"},        {"gboolbits.f", "2", "1", true},
      // A float into a 64-bit integer.
      {"gll", "fbig", "2540be400"},      {"gll", "fneg", "ffffffff4d2fa200"},
      // An array as the value: its address.
      {"pm", "arr1", ""},                {"pm", "mat[1]", ""},
      {"pm", "*mat", ""},                {"pcell", "grid[1]", ""},
      {"pcell", "*grid", ""},            {"ptrs[0]", "cube[1][1]", ""},
      {"ptrs[1]", "mat[2]", ""},         {"prow", "mat", ""},
      {"prow", "mat + 1", ""},           {"pm", "&mat[1][2]", ""},
      // Through offsets of narrow signed types: the element they name.
      {"*(pia4 + sidx)", "7", "7"},      {"*(pia4 - shidx)", "-8", "fffffff8"},
      {"*(pia4 + cidx)", "3", "3"},      {"*(pia4 + es)", "4", "4"},
      {"*(pia4 + em2)", "5", "5"},       {"*(psh2 + sidx)", "-6", "fffa"},
      {"pia4[sidx]", "9", "9"},
      // Structures and unions from one of the same type: every byte, padding
      // included; through a typedef, a member, an array element and a
      // pointer; one of another tag with the same members (gdb copies it).
      Whole("x12", "y12", 12),           Whole("x9", "y9", 9),
      Whole("x16", "y16", 16),           Whole("xu8", "yu8", 8),
      Whole("x12", "z12", 12),           Whole("ts12", "x12", 12),
      Whole("gh.in", "ts12", 12),        Whole("sa12[1]", "gh.in", 12),
      Whole("*py12", "sa12[0]", 12),     Whole("x12", "*py12", 12),
      Whole("an1", "an2", 8),            Whole("gout.arr[0]", "gti", 8),
      Whole("gti", "gout.arr[1]", 8),    Whole("x12", "x12", 12),
  };
}

const char kWholeArray[] = "An array can`t be set as a whole: set its elements";

class CDataTest : public ::testing::TestWithParam<std::string> {
 protected:
  static void SetUpTestSuite() {
    images = new std::map<std::string, CImage>;
    for (const Variant& variant : kVariants) (*images)[variant.name] = Build(variant);
  }
  static void TearDownTestSuite() {
    delete images;
    images = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(image().built) << "the C compiler or the linker failed";
    ASSERT_FALSE(image().data.empty());
    loaded = std::make_unique<dbg_test::LoadedInterface>(image().path);
    ASSERT_TRUE(loaded->loaded()) << loaded->output();
  }
  const CImage& image() const { return images->at(GetParam()); }
  TInterface& iface() { return **loaded; }
  // The model's bytes of one section.
  std::vector<uint8_t> ModelBytes(const ImageSection& s) {
    std::vector<uint8_t> bytes;
    for (uint64_t a = s.address; a < s.address + s.data.size(); ++a)
      bytes.push_back(uint8_t(iface().Bridge.PrintMem(uint32_t(a / 8)) >> (8 * (a % 8))));
    return bytes;
  }
  // gdb's commands that print every data section, each after a marker.
  std::vector<std::string> DumpCommands() const {
    std::vector<std::string> commands;
    for (const ImageSection& s : image().data) {
      commands.push_back("echo @@\\n");
      commands.push_back("x/" + std::to_string(s.data.size()) + "xb 0x" + HexAddress(s.address));
    }
    return commands;
  }

  static std::map<std::string, CImage>* images;
  std::unique_ptr<dbg_test::LoadedInterface> loaded;
};
std::map<std::string, CImage>* CDataTest::images = nullptr;

TEST_P(CDataTest, PrintedValuesAreGdbs) {
  const std::vector<PrintRow> rows = PrintRows();
  std::vector<std::string> commands;
  for (const PrintRow& row : rows) {
    if (!row.own.empty() || !row.error.empty()) continue;
    commands.push_back("echo @@\\n");
    commands.push_back("output " + (row.gdb.empty() ? row.expr : row.gdb));
    commands.push_back("echo \\n");
  }
  const std::vector<std::string> gdb = Parts(Gdb(image().path, commands));
  ASSERT_EQ(gdb.size(), commands.size() / 3) << "gdb printed too little";
  size_t next = 0;
  for (const PrintRow& row : rows) {
    SCOPED_TRACE("p " + row.expr);
    const Evaluated r = Evaluate(iface(), row.expr);
    if (!row.error.empty()) {
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(r.text, row.error);
      continue;
    }
    const std::string expected = row.own.empty() && next < gdb.size() ? GdbNumber(gdb[next++]) : row.own;
    EXPECT_TRUE(r.ok) << r.text;
    if (!r.ok) continue;
    EXPECT_EQ(r.size, row.size);
    if (!row.own.empty()) {
      EXPECT_EQ(r.text, row.own);
      continue;
    }
    if (r.isFloat) {
      EXPECT_EQ(r.isDouble, row.size > 4);
      EXPECT_DOUBLE_EQ(std::stod(r.text), std::stod(expected)) << r.text;
    } else {
      EXPECT_EQ(r.text, expected);
    }
  }
}

TEST_P(CDataTest, SetWritesTheBytesGdbWrites) {
  const std::string copy = image().dir + "written_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed());
  ASSERT_EQ(qv_test::run("cp '" + image().path + "' '" + copy + "' && echo copied"), "copied\n");
  const std::vector<SetRow> rows = SetRows();
  std::vector<std::string> commands;
  for (const SetRow& row : rows) {
    commands.push_back("echo @@\\n");
    commands.push_back(row.bitfield ? "echo -" : "output &" + row.destination);
    commands.push_back("echo \\n");
    commands.push_back("set var " + row.destination + " = " + row.value);
    commands.push_back("echo @@\\n");
    commands.push_back(row.structure != 0 ? "output &" + row.value
                       : row.shown.empty() ? "output/x " + row.destination
                                           : "echo -");
    commands.push_back("echo \\n");
    for (const std::string& c : DumpCommands()) commands.push_back(c);
  }
  const std::vector<std::string> gdb = Parts(Gdb(copy, commands, true));
  const size_t sections = image().data.size(), parts = sections + 2;
  ASSERT_EQ(gdb.size(), rows.size() * parts) << "gdb did not run every set";
  std::vector<std::vector<uint8_t>> before, gdbBefore;
  for (const ImageSection& section : image().data) {
    before.push_back(ModelBytes(section));
    gdbBefore.push_back(section.data);
    ASSERT_EQ(before.back(), section.data) << section.name << " is not loaded as it is in the image";
  }
  for (size_t k = 0; k < rows.size(); ++k) {
    const SetRow& row = rows[k];
    SCOPED_TRACE("set " + row.destination + " = " + row.value);
    const std::string said = loaded->Run("set " + row.destination + " = " + row.value);
    const std::string shown =
        row.shown.empty() ? HexAddress(std::stoull(GdbNumber(gdb[k * parts + 1]))) : row.shown;
    if (row.structure != 0) {
      EXPECT_EQ(said, "Set 0x" + HexAddress(std::stoull(GdbNumber(gdb[k * parts]))) + " to the " +
                          std::to_string(row.structure) + " bytes at 0x" + shown + "\n");
    } else if (row.bitfield) {
      EXPECT_EQ(said.rfind("Set 0x", 0), 0u) << said;
      EXPECT_EQ(said.substr(said.find(" to ")), " to 0x" + shown + "\n");
    } else {
      EXPECT_EQ(said, "Set 0x" + HexAddress(std::stoull(GdbNumber(gdb[k * parts]))) + " to 0x" + shown + "\n");
    }
    // What this set changed, in both: a fault shows at its own row, not
    // again at every row after it.
    for (size_t s = 0; s < sections; ++s) {
      const ImageSection& section = image().data[s];
      const std::vector<uint8_t> expected = GdbBytes(gdb[k * parts + 2 + s]);
      const std::vector<uint8_t> actual = ModelBytes(section);
      ASSERT_EQ(expected.size(), actual.size()) << section.name;
      for (size_t b = 0; b < actual.size(); ++b) {
        const bool gdbWrote = expected[b] != gdbBefore[s][b], weWrote = actual[b] != before[s][b];
        EXPECT_TRUE(gdbWrote == weWrote && (!weWrote || actual[b] == expected[b]))
            << section.name << " byte at 0x" << HexAddress(section.address + b) << ": gdb "
            << (gdbWrote ? "wrote " + std::to_string(expected[b]) : "left it") << ", qv-dbg "
            << (weWrote ? "wrote " + std::to_string(actual[b]) : "left it");
      }
      gdbBefore[s] = expected;
      before[s] = actual;
    }
  }
}

// What the console prints: the value's own size in its digits, a long
// double in the double's scientific form or the reason it is refused, a
// block of long doubles as the words they are made of, a structure or union
// as the block of its bytes that EXPR@1 prints (the IDE's text too); why a
// count of 0, a division by zero, an array as the destination and a value
// of another type set into a structure are refused.
TEST_P(CDataTest, ConsoleForms) {
  // The head of a block's line: its first item's address in 5 digits.
  auto head = [&](const std::string& item) {
    char text[32];
    std::snprintf(text, sizeof text, "%05llX", static_cast<unsigned long long>(Evaluate(iface(), item).address));
    return std::string(text);
  };
  const struct {
    std::string line, output;
  } rows[] = {
      {"p gsh", " gsh = -0x0005\n"},
      {"p barr[2]", " barr[2] = 0x03\n"},
      {"p gbits.b", " gbits.b = -0x00000007\n"},
      {"p gbr.wide", " gbr.wide = 0x000000abcdef0123\n"},
      {"p gld", " gld = +1.2500000000E+00\n"},
      {"p greal", " greal = +2.5000000000E+00\n"},
      {"p ghuge", "The long double value is out of the range of a double\nUnidentified address\n"},
      {"set ghuge = 1.5", "The long double value is out of the range of a double\nCommand is incorrect\n"},
      {"p es", " es = -0x03\n"},
      {"p gub", " gub = 0xf0000000\n"},
      {"p esarr[1]@3", head("esarr[1]") + ":  05 FD 05\n"},
      {"p gboolu.b", " gboolu.b = 0x01\n"},
      {"p (long long)fbig", " (long long)fbig = 0x00000002540be400\n"},
      {"p arr1[0]@0", "The count after '@' should be at least 1\n"},
      {"p 5 / 0", "Division by zero\nUnidentified address\n"},
      {"p arr1[1 % 0]", "Division by zero\nUnidentified address\n"},
      {"set gll = 1 / 0", "Division by zero\nCommand is incorrect\n"},
      {"set mat[0] = mat[1]", kWholeArray + std::string("\nCommand is incorrect\n")},
      {"set grid = 0", kWholeArray + std::string("\nCommand is incorrect\n")},
      {"p y12", head("y12") + ":  FFFFFFFF FFFFFFFE FFFFFFFD\n"},
      {"p y12@1", head("y12") + ":  FFFFFFFF FFFFFFFE FFFFFFFD\n"},
      {"p *py12", head("y12") + ":  FFFFFFFF FFFFFFFE FFFFFFFD\n"},
      {"p gh.in", head("gh.in") + ":  0000000B 0000000C 0000000D\n"},
      {"p sa12[1]", head("sa12[1]") + ":  00000018 00000019 0000001A\n"},
      {"p x12@2", head("x12") + ":  0000000A 00000014 0000001E FFFFFFFF FFFFFFFE FFFFFFFD\n"},
      {"p y9", head("y9") + ":  09 08 07 06 05 04 03 02 01\n"},
      {"p y16", head("y16") + ":  C012000000000000 0000FFFAFFFFFFFB\n"},
      {"p yu8", head("yu8") + ":  0000FFFDFFFEFFFF\n"},
      // A member of what is no structure or union (an array, a pointer to
      // a pointer, a scalar), or one the structure lacks.
      {"p gout.arr.a", kNoMember + std::string("\nUnidentified address\n")},
      {"p ppout.tag", kNoMember + std::string("\nUnidentified address\n")},
      {"p gsh.x", kNoMember + std::string("\nUnidentified address\n")},
      {"p gout.nope", kNoMember + std::string("\nUnidentified address\n")},
      {"p (s12)5", kOtherType + std::string("\nUnidentified address\n")},
      {"p y12 * 2", kOtherType + std::string("\nUnidentified address\n")},
      // A structure whose bytes would go on past the last address.
      {"p *(s12*)0xFFFFFFF8", "Wrong address\n"},
      {"set *(s12*)0xFFFFFFF8 = y12", "Wrong address\nCommand is incorrect\n"},
      {"set *(s12*)0x100000000 = y12", "Wrong address\nCommand is incorrect\n"},
      {"set x12 = 5", kOtherType + std::string("\nCommand is incorrect\n")},
      {"set x12 = (s12)5", kOtherType + std::string("\nCommand is incorrect\n")},
      {"set xu8 = yu8", "Set 0x" + HexAddress(Evaluate(iface(), "xu8").address) + " to the 8 bytes at 0x" +
                            HexAddress(Evaluate(iface(), "yu8").address) + "\n"},
  };
  for (const auto& row : rows) EXPECT_EQ(loaded->Run(row.line), row.output) << row.line;
  // The IDE's text of a structure is the block's, element by element.
  for (int format : {0, 1}) {
    std::string whole = "y12", block = "y12@1";
    const std::string text = iface().PlPrint(&whole, format);
    EXPECT_EQ(text, iface().PlPrint(&block, format));
    EXPECT_EQ(text, format == 0 ? "0xffffffff\t0xfffffffe\t0xfffffffd" : "4294967295\t4294967294\t4294967293");
  }
  std::string huge = "ghuge", none = "arr1[0]@0", byZero = "5/0", member = "ppout.tag";
  EXPECT_STREQ(iface().PlPrint(&member, 0), kNoMember);
  EXPECT_STREQ(iface().PlPrint(&huge, 0), "The long double value is out of the range of a double");
  EXPECT_STREQ(iface().PlPrint(&none, 0), "The count after '@' should be at least 1");
  EXPECT_STREQ(iface().PlPrint(&byZero, 0), "Division by zero");
  ASSERT_TRUE(Evaluate(iface(), "gld").ok);
  EXPECT_EQ(loaded->Run("p gld@1"), head("gld") + ":  00000000 A0000000 00003FFF\n");
}

// A set that is refused changes no byte.
TEST_P(CDataTest, RefusedSetsChangeNothing) {
  std::vector<std::vector<uint8_t>> before;
  for (const ImageSection& section : image().data) before.push_back(ModelBytes(section));
  for (const char* line : {"set mat[0] = mat[1]", "set mat = 5", "set cube[1] = cube[0]", "set grid[1] = pcell",
                           "set ghuge = 1.5", "set gll = 1 / 0", "set esarr = 1",
                           // A structure or union from a value of another type:
                           // an integer, a floating value, a pointer, an array, a
                           // structure of another size, or of the same size with
                           // other members.
                           "set x12 = 5", "set x12 = 1.5", "set xu8 = 7", "set x12 = pia4", "set x12 = sa12",
                           "set x12 = (s12)5", "set x12 = x9", "set x12 = gh", "set x16 = y12", "set xu8 = x12",
                           "set x12 = w12", "set an1 = gpt", "set gout.arr[0] = gpt"}) {
    SCOPED_TRACE(line);
    EXPECT_NE(loaded->Run(line).find("Command is incorrect\n"), std::string::npos);
    for (size_t s = 0; s < before.size(); ++s) EXPECT_EQ(ModelBytes(image().data[s]), before[s]);
  }
}

// A _Bool takes C's conversion, from floating values too: 1 for any value
// but 0 (gdb cuts 0.5 to 0 first).
TEST_P(CDataTest, BoolStoresZeroOrOne) {
  const Evaluated place = Evaluate(iface(), "&gbool");
  ASSERT_TRUE(place.ok) << place.text;
  const uint64_t address = std::stoull(place.text);
  const struct {
    const char* value;
    uint8_t stored;
  } rows[] = {{"0.5", 1}, {"0.0", 0}, {"-0.25", 1}, {"1.0e30", 1}, {"0x100", 1}, {"0", 0}, {"fneg", 1}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.value);
    EXPECT_EQ(loaded->Run(std::string("set gbool = ") + row.value),
              "Set 0x" + HexAddress(address) + " to 0x" + std::to_string(row.stored) + "\n");
    EXPECT_EQ(uint8_t(iface().Bridge.PrintMem(uint32_t(address / 8)) >> (8 * (address % 8))), row.stored);
    EXPECT_EQ(loaded->Run("p gbool_next"), " gbool_next = 0x44\n");
  }
}

// Both DWARF forms of a bitfield give the same place: bits from a bit of a
// byte of the structure.
TEST_P(CDataTest, BitfieldsOfBothForms) {
  auto member = [&](const std::string& variable, const std::string& name) {
    auto it = iface().DwarfTree->DataLabelsByName.find(variable);
    EXPECT_NE(it, iface().DwarfTree->DataLabelsByName.end()) << variable;
    for (const DataLableType& m : it->second->Type->Members)
      if (m.Name == name) return m;
    ADD_FAILURE() << "no member " << name;
    return DataLableType();
  };
  const struct {
    const char *variable, *name;
    uint32_t offset, bitOffset, bitSize, size;
    bool isSigned;
  } rows[] = {
      {"gbits", "a", 0, 0, 3, 4, false},  {"gbits", "b", 0, 3, 5, 4, true},
      {"gbits", "c", 1, 0, 12, 4, false}, {"gbr", "hi", 0, 4, 4, 1, false},
      {"gbr", "s", 1, 0, 3, 1, true},     {"gbr", "wide", 1, 3, 40, 8, false},
      {"gbr", "tail", 6, 3, 7, 4, true},  {"gpk", "w", 3, 4, 12, 4, true},
      {"gout", "arr", 4, 0, 0, 16, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.variable) + "." + row.name);
    const DataLableType m = member(row.variable, row.name);
    EXPECT_EQ(m.Offset, row.offset);
    EXPECT_EQ(m.BitOffset, row.bitOffset);
    EXPECT_EQ(m.BitSize, row.bitSize);
    EXPECT_EQ(m.Size, row.size);
    EXPECT_EQ(m.IsSigned, row.isSigned);
  }
}

INSTANTIATE_TEST_SUITE_P(Compilers, CDataTest, ::testing::Values("gcc", "clang", "gcc_dwarf5", "gcc_dwarf2", "clang_dwarf5"));

}  // namespace
#endif
