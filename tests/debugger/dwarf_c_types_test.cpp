// C types against gdb's on one 32-bit image of seven units (tests/fixtures/
// debugger/c_types, two of them generated here): a structure tag that two
// units define with other members; the same tag only declared in the unit
// linked first, whose pointer takes the first unit's definition, and a tag
// that no unit defines; one tag defined again inside one unit, at file
// scope and in a function, in two functions, as a struct and as a union,
// in two sibling blocks; pointers at and above 0x80000000; scalars
// indexed, which C refuses; an anonymous structure of 100 anonymous
// structures of 100 doubles, and 300 variables of one structure of 4,038
// members before a double. Built by gcc at DWARF 2, 4 and 5 and by clang
// at DWARF 4 and 5, -O0.
//
// Each row is read where the fixture marks its place ("@NAME" in a
// comment, the first address of its line; none: anywhere): qv-dbg jumps
// there, and gdb, which runs no 32-bit program, reads the expression with
// each variable bound to the symbol that the block of that address finds
// (gdb_at_place.py). Sets run in both, in order (gdb on a copy of the
// image, --write), and must leave the same bytes around the object.
#if __has_include("dbg_image.h")
#include <map>
#include <sstream>

#include "dbg_image.h"
#include "dwarf_test_support.h"
#include "gdb_batch.h"
#include "qv_test_support.h"
#include "qvdbg_interface.h"
#include "qvdbg_string_resolver.h"

namespace {

using gdb_test::GdbBytes;
using gdb_test::GdbNumber;
using gdb_test::HexAddress;

struct Variant {
  const char *name, *compiler, *flags;
};
// Test names show the variant's name.
void PrintTo(const Variant& v, std::ostream* out) { *out << v.name; }

const Variant kVariants[] = {
    {"gcc_dwarf4", "gcc", "-gdwarf-4"},     {"clang_dwarf4", "clang", "-gdwarf-4"},
    {"gcc_dwarf5", "gcc", "-gdwarf-5"},     {"clang_dwarf5", "clang", "-gdwarf-5"},
    {"gcc_dwarf2", "gcc", "-gdwarf-2"},
};

// The units in link order: the declarations first, clash_b.c before
// clash_a.c; the generated ones last.
const char* const kFixtureUnits[] = {"opaque", "clash_b", "clash_a", "tags", "pointers"};

// 10,100 distinct type entries for one variable; v.s20.m26 is 3.5.
std::string NestedSource() {
  std::ostringstream c;
  c << "struct {\n";
  for (int s = 0; s < 100; ++s) {
    c << "  struct {";
    for (int m = 0; m < 100; ++m) c << " double m" << m << ";";
    c << " } s" << s << ";\n";
  }
  c << "} v = {.s20 = {.m26 = 3.5}};\n";
  return c.str();
}

// 300 variables (in .bss) of one typedef'd structure of 4,038 members, 1.2 million
// unfolded, then dz between two neighbours.
std::string WideSource() {
  std::ostringstream c;
  c << "typedef struct {";
  for (int f = 0; f < 4038; ++f) c << " int f" << f << ";";
  c << " } wide;\n";
  for (int w = 0; w < 300; ++w) c << "wide w" << w << ";\n";
  c << "double dz_before = 1.5, dz = 3.5, dz_after = 7.5;\n";
  return c.str();
}

std::string Fixture(const std::string& unit) {
  return std::string(QV_FIXTURES_DIR) + "/debugger/c_types/" + unit + ".c";
}

// One build of the program, with the address of each place.
struct CImage {
  std::string dir, path, log;
  bool built = false;
  std::map<std::string, uint64_t> places;
  std::vector<dwarf_test::ImageSection> data;  // its data sections
};

// The places: "@NAME" in a comment, and the first address of its line.
void FindPlaces(CImage& image) {
  std::vector<std::string> names, commands;
  for (const char* unit : kFixtureUnits) {
    std::istringstream source(qv_test::readFile(Fixture(unit)));
    unsigned number = 0;
    for (std::string line; std::getline(source, line);) {
      ++number;
      const size_t at = line.find("/* @");
      if (at == std::string::npos) continue;
      names.push_back(line.substr(at + 4, line.find(' ', at + 4) - at - 4));
      commands.push_back("echo @@\\n");
      commands.push_back("info line " + std::string(unit) + ".c:" + std::to_string(number));
    }
  }
  const std::vector<std::string> lines = gdb_test::Parts(gdb_test::Gdb(image.path, commands));
  for (size_t i = 0; i < names.size() && i < lines.size(); ++i) {
    const size_t at = lines[i].find("starts at address 0x");
    if (at != std::string::npos) image.places[names[i]] = std::stoull(lines[i].substr(at + 18), nullptr, 16);
  }
}

CImage Build(const Variant& v) {
  CImage image;
  image.dir = qv_test::makeTempDir(std::string("qvdbg_ctypes_") + v.name + "_");
  image.path = image.dir + "image";
  std::ofstream(image.dir + "nested.c") << NestedSource();
  std::ofstream(image.dir + "wide.c") << WideSource();
  std::string command = "cd '" + image.dir + "'";
  std::string objects;
  for (const char* unit : kFixtureUnits) command += " && cp '" + Fixture(unit) + "' .";
  for (const char* unit : {"opaque", "clash_b", "clash_a", "tags", "pointers", "nested", "wide"}) {
    command += std::string(" && ") + v.compiler + " -m32 " + v.flags + " -O0 -c " + unit + ".c";
    objects += std::string(" ") + unit + ".o";
  }
  command += " && ld -m elf_i386 -e 0 -o image" + objects + " && echo built";
  image.log = qv_test::run(command + " 2>&1");
  image.built = image.log.find("built") != std::string::npos;
  if (!image.built) return image;
  FindPlaces(image);
  for (const dwarf_test::ImageSection& s : dwarf_test::readSections(image.path))
    if ((s.flags & SHF_ALLOC) && !(s.flags & SHF_EXECINSTR) && s.type == SHT_PROGBITS) image.data.push_back(s);
  return image;
}

// An expression where a place sees it; with a size, what it reads must be
// gdb's value of that size (of `gdb` at `gdbPlace`, when given); without,
// it is refused with `reason` where gdb refuses it too.
struct Row {
  std::string place, expr;
  int size = 0;
  std::string reason, gdbPlace, gdb;
};
Row Read(std::string place, std::string expr, int size) { return {place, expr, size, "", place, expr}; }
Row Refused(std::string place, std::string expr, std::string reason) {
  return {place, expr, 0, std::move(reason), place, expr};
}
// As rb, where clash_b.c sees it.
Row AsRb(std::string expr, int size, std::string gdb) {
  return {"use_opaque", std::move(expr), size, "", "use_b", std::move(gdb)};
}

const char kNotIndexable[] = "Can`t index a value that is neither an array nor a pointer";
const char kHidden[] = "Can`t read hidden: its type is declared, but no unit defines it";

std::vector<Row> Rows() {
  return {
      // The declaring unit's pointer takes the first unit's definition of
      // its tag, clash_b.c's, which rb has: gdb takes one by the order of
      // its own index (on gcc's builds clash_a.c's), and so reads rb.
      AsRb("pr->a", 4, "rb.a"), AsRb("pr->b", 2, "rb.b"), AsRb("pr->tag", 1, "rb.tag"), AsRb("pr->d", 8, "rb.d"),
      AsRb("&pr->a", 4, "&rb.a"), AsRb("&pr->d", 4, "&rb.d"), AsRb("sizeof(*pr)", 8, "sizeof(rb)"),
      AsRb("pr + 1", 4, "&rb + 1"), Read("use_opaque", "ph", 4),
      Refused("use_opaque", "ph->x", kHidden), Refused("use_opaque", "*ph", kHidden),
      // Each unit's variables have the unit's own layout of the tag.
      Read("use_b", "rb.a", 4), Read("use_b", "rb.b", 2), Read("use_b", "rb.tag", 1), Read("use_b", "rb.d", 8),
      Read("use_b", "&rb.a", 4), Read("use_b", "&rb.d", 4), Read("use_b", "sizeof(rb)", 8),
      Read("use_b", "sizeof(rb.b)", 8), Read("use_a", "ra.a", 4), Read("use_a", "ra.b", 4),
      Read("use_a", "&ra.b", 4), Read("use_a", "sizeof(ra)", 8), Read("use_b", "ra.b + rb.a", 4),
      // One unit, the tag defined again in each scope.
      Read("f0", "l0.a", 4), Read("f0", "&l0.a", 4), Read("f0", "l0.pad", 1), Read("f0", "sizeof(l0)", 8),
      Read("f0", "lg.a", 4), Read("f0", "&lg.a", 4), Read("f0", "lg.s", 2), Read("f0", "sizeof(lg)", 8),
      Read("f1", "l1.a", 4), Read("f1", "&l1.a", 4), Read("f1", "sizeof(l1)", 8), Read("f2", "u2.a", 4),
      Read("f2", "u2.b[1]", 1), Read("f2", "&u2.b[1]", 4), Read("f2", "sizeof(u2)", 8),
      Read("block0", "b0.a", 4), Read("block0", "&b0.a", 4), Read("block0", "b0.pad[2]", 4),
      Read("block0", "sizeof(b0)", 8), Read("block1", "b1.a", 4), Read("block1", "&b1.a", 4),
      Read("block1", "b1.d", 8), Read("block1", "sizeof(b1)", 8),
      // Pointers are unsigned: above 0x7FFFFFFF they are large, not negative.
      Read("", "pp", 4), Read("", "pc", 4), Read("", "pp > pq", 8), Read("", "pp < pq", 8),
      Read("", "pp == (int*)0xFFFFFFF0", 8), Read("", "pc > pq", 8), Read("", "pc >= pp", 8),
      Read("", "pp - 1", 4), Read("", "pc + 16", 4), Read("", "(long long)pp", 8),
      // A variable, member or element that is no array nor pointer has no
      // elements; one that is still indexes.
      Refused("", "gc[1]", kNotIndexable), Refused("", "gi[1]", kNotIndexable),
      Refused("", "gs.a[1]", kNotIndexable), Refused("", "gs.v[1][0]", kNotIndexable),
      Refused("", "m2[1][2][0]", kNotIndexable), Refused("", "&gi[0]", kNotIndexable),
      Read("", "gs.v[1]", 4), Read("", "m2[1][2]", 4), Read("", "&m2[1][2]", 4),
      // Types of thousands of entries are read whole.
      Read("", "v.s20.m26", 8), Read("", "sizeof(v.s20.m26)", 8), Read("", "sizeof(v)", 8),
      Read("", "&v.s99.m99", 4), Read("", "dz", 8), Read("", "sizeof(dz)", 8), Read("", "sizeof(w299)", 8),
      Read("", "&w299.f4037", 4), Read("", "&w150.f17", 4),
  };
}

// A set where a place sees it; an empty `reason` for one that is written,
// as gdb writes `gdb` at `gdbPlace` when that is given.
struct SetRow {
  std::string place, destination, value, reason, gdbPlace = "", gdb = "";
};

std::vector<SetRow> SetRows() {
  return {
      {"use_opaque", "pr->a", "77", "", "use_b", "rb.a"}, {"use_opaque", "pr->d", "1.25", "", "use_b", "rb.d"},
      {"use_b", "rb.a", "5", ""},         {"use_b", "rb.b", "-3", ""},
      {"use_a", "ra.b", "9", ""},         {"f0", "l0.a", "5", ""},
      {"f1", "l1.a", "6", ""},            {"f2", "u2.b[1]", "9", ""},
      {"block0", "b0.a", "10", ""},       {"block1", "b1.a", "11", ""},
      {"block1", "b1.d", "0.5", ""},      {"", "gll", "pp", ""},
      {"", "v.s20.m26", "4.5", ""},       {"", "dz", "6.25", ""},
      {"", "gc[1]", "3", kNotIndexable},
      {"", "gi[1]", "9", kNotIndexable},  {"", "gs.a[1]", "1", kNotIndexable},
  };
}

class CTypesTest : public ::testing::TestWithParam<Variant> {
 protected:
  static void SetUpTestSuite() { images = new std::map<std::string, CImage>; }
  static void TearDownTestSuite() {
    delete images;
    images = nullptr;
  }
  void SetUp() override {
    auto found = images->find(GetParam().name);
    if (found == images->end()) found = images->emplace(GetParam().name, Build(GetParam())).first;
    ASSERT_TRUE(image().built) << image().log;
    loaded = std::make_unique<dbg_test::LoadedInterface>(image().path);
    ASSERT_TRUE(loaded->loaded()) << loaded->output();
  }
  const CImage& image() const { return images->at(GetParam().name); }
  TInterface& iface() { return **loaded; }

  // gdb's address of a place; 0 for none.
  uint64_t Place(const std::string& place) {
    if (place.empty()) return 0;
    auto found = image().places.find(place);
    EXPECT_NE(found, image().places.end()) << "no place @" << place;
    return found == image().places.end() ? 0 : found->second;
  }
  // qv-dbg at the place: its next paragraph.
  void JumpTo(const std::string& place) {
    if (place.empty()) return;
    const std::string at = gdb_test::HexAddress(Place(place));
    std::string upper = at;
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    ASSERT_EQ(loaded->Run("j *0x" + at), "Jump to 0x" + upper + "\n");
  }
  std::vector<std::string> GdbAt(const std::vector<std::string>& commands, const std::string& image,
                                 bool write = false) {
    const std::string script = std::string(QV_FIXTURES_DIR) + "/../debugger/gdb_at_place.py";
    return gdb_test::Parts(gdb_test::Gdb(image, commands, write, {script}));
  }
  std::string At(const std::string& place) { return "0x" + HexAddress(Place(place)) + " "; }
  // The model's bytes from `address`.
  std::vector<uint8_t> ModelBytes(uint64_t address, size_t count) {
    std::vector<uint8_t> bytes;
    for (uint64_t a = address; a < address + count; ++a)
      bytes.push_back(uint8_t(iface().Bridge.PrintMem(uint32_t(a / 8)) >> (8 * (a % 8))));
    return bytes;
  }
  std::vector<std::vector<uint8_t>> DataBytes() {
    std::vector<std::vector<uint8_t>> sections;
    for (const dwarf_test::ImageSection& s : image().data) sections.push_back(ModelBytes(s.address, s.data.size()));
    return sections;
  }

  static std::map<std::string, CImage>* images;
  std::unique_ptr<dbg_test::LoadedInterface> loaded;
};
std::map<std::string, CImage>* CTypesTest::images = nullptr;

TEST_P(CTypesTest, ValuesAreGdbs) {
  const std::vector<Row> rows = Rows();
  std::vector<std::string> commands;
  for (const Row& row : rows) {
    commands.push_back("echo @@\\n");
    commands.push_back("qv-output " + At(row.gdbPlace) + row.gdb);
  }
  const std::vector<std::string> gdb = GdbAt(commands, image().path);
  ASSERT_EQ(gdb.size(), rows.size()) << "gdb printed too little";
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE("@" + row.place + ": p " + row.expr + "; gdb: " + gdb[i]);
    JumpTo(row.place);
    TStringResolver resolver(&iface());
    const bool ok = resolver.SolveStringOfElements(row.expr);
    // The IDE's Print gives the same text: the value, or the reason.
    std::string ide = row.expr;
    const std::string printed = iface().PlPrint(&ide, 1);
    if (!row.reason.empty()) {
      EXPECT_TRUE(gdb[i].rfind("error: ", 0) == 0 || gdb[i] == "<incomplete type>\n");
      EXPECT_FALSE(ok);
      EXPECT_TRUE(resolver.ResolverRefused);
      EXPECT_EQ(resolver.ResolverError, row.reason);
      EXPECT_EQ(printed, row.reason);
      continue;
    }
    ASSERT_EQ(gdb[i].rfind("error: ", 0), std::string::npos);
    std::string text;
    uint64_t address = 0;
    int size = 0;
    bool isRegister = false, isFloat = false, isDouble = false, addressable = false;
    ASSERT_TRUE(iface().ProcessStringByResolver(row.expr, &text, &address, &size, &isRegister, 1, &isFloat,
                                                &isDouble, &addressable))
        << text;
    EXPECT_EQ(size, row.size);
    EXPECT_EQ(printed, text);
    if (isFloat)
      EXPECT_DOUBLE_EQ(std::stod(text), std::stod(gdb[i]));
    else
      EXPECT_EQ(text, GdbNumber(gdb[i]));
  }
}

TEST_P(CTypesTest, SetsWriteWhatGdbWrites) {
  const std::string copy = image().dir + "written_" + GetParam().name;
  ASSERT_EQ(qv_test::run("cp '" + image().path + "' '" + copy + "' && echo copied"), "copied\n");
  const std::vector<SetRow> rows = SetRows();
  std::vector<std::string> commands;
  for (const SetRow& row : rows) {
    const std::string place = At(row.gdb.empty() ? row.place : row.gdbPlace);
    const std::string destination = row.gdb.empty() ? row.destination : row.gdb;
    for (const std::string& command : {"qv-output " + place + "&" + destination,
                                       "qv-set " + place + destination + " = " + row.value,
                                       "qv-bytes " + place + destination}) {
      commands.push_back("echo @@\\n");
      commands.push_back(command);
    }
  }
  const std::vector<std::string> gdb = GdbAt(commands, copy, true);
  ASSERT_EQ(gdb.size(), rows.size() * 3) << "gdb did not run every set";
  for (size_t k = 0; k < rows.size(); ++k) {
    const SetRow& row = rows[k];
    const std::string &gdbAddress = gdb[3 * k], &gdbSet = gdb[3 * k + 1], &gdbBytes = gdb[3 * k + 2];
    SCOPED_TRACE("@" + row.place + ": set " + row.destination + " = " + row.value + "; gdb: " + gdbAddress +
                 gdbSet);
    JumpTo(row.place);
    const std::vector<std::vector<uint8_t>> before = DataBytes();
    const std::string said = loaded->Run("set " + row.destination + " = " + row.value);
    if (!row.reason.empty()) {
      // Refused, with its reason, and no byte written.
      EXPECT_EQ(gdbAddress.rfind("error: ", 0), 0u);
      EXPECT_NE(said.find(row.reason), std::string::npos) << said;
      EXPECT_EQ(said.substr(said.find('\n') + 1), "Command is incorrect\n");
      EXPECT_EQ(DataBytes(), before);
      continue;
    }
    ASSERT_EQ(gdbSet, "");
    const uint64_t address = std::stoull(GdbNumber(gdbAddress));
    EXPECT_EQ(said.rfind("Set 0x" + HexAddress(address) + " to 0x", 0), 0u) << said;
    const std::vector<uint8_t> expected = GdbBytes(gdbBytes);
    ASSERT_GT(expected.size(), 16u);
    EXPECT_EQ(ModelBytes(address - 8, expected.size()), expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Variants, CTypesTest, ::testing::ValuesIn(kVariants),
                         [](const ::testing::TestParamInfo<Variant>& info) { return std::string(info.param.name); });

}  // namespace
#endif
