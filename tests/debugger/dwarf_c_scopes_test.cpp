// Same-named variables by C's scopes, named by qv-dbg as gdb finds them.
//
// tests/fixtures/debugger/scopes.c: a global and a static local of another
// function; blocks with their own variables, nested three deep and
// shadowing a parameter; a block's static that clang puts at function
// level; static locals of one name in two functions that gcc -O1 and -O2
// and clang -O1 inline, where the caller's own locals are out of sight.
// tests/fixtures/debugger/names.c: one name as global, parameter, function
// static, locals at three depths, block static, loop variable, a recursive
// function's parameter and an `extern` declaration in a block.
//
// At each line a fixture marks with "probe NAMES", qv-dbg jumps to the
// line's address and names each variable; there, with basic_block on every
// row, the pc has a line. At every other pc of the code, where the pc has
// no line of its own (every pc of a build without basic_block rows, and
// clang's rows of line 0), each name is looked up by the scopes that hold
// the pc alone. The answer is gdb's at that address: the first of gdb's
// `info scope *ADDR` (innermost block first), else, where no local scope
// declares the name, gdb's `p &NAME` outside any function. The images are
// 32-bit and only read: gdb runs them never.
#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "dbg_image.h"
#include "dwarf_test_support.h"
#include "qvdbg_interface.h"

namespace {

struct Variant {
  const char *name, *compiler, *flags;
  bool basicBlocks;  // every row of the line table begins a basic block
};
void PrintTo(const Variant& v, std::ostream* out) { *out << v.name; }

// A fixture and the number of its probes.
struct Fixture {
  const char* file;
  size_t probes;
};
const Fixture kFixtures[] = {{"scopes.c", 13}, {"names.c", 16}};

std::string FixturePath(const Fixture& f) { return std::string(QV_FIXTURES_DIR) + "/debugger/" + f.file; }

// A line of a fixture and the names looked up there.
struct Probe {
  unsigned line;
  std::vector<std::string> names;
};

std::vector<Probe> Probes(const Fixture& f) {
  std::vector<Probe> probes;
  std::istringstream source(qv_test::readFile(FixturePath(f)));
  unsigned number = 0;
  for (std::string line; std::getline(source, line);) {
    ++number;
    const size_t at = line.find("/* probe ");
    if (at == std::string::npos) continue;
    std::istringstream words(line.substr(at + 9, line.find("*/") - at - 9));
    Probe p{number, {}};
    for (std::string w; words >> w;) p.names.push_back(w);
    probes.push_back(p);
  }
  return probes;
}

// Every name a fixture probes, once each.
std::vector<std::string> ProbedNames(const std::vector<Probe>& probes) {
  std::vector<std::string> names;
  for (const Probe& p : probes)
    for (const std::string& name : p.names)
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  return names;
}

// The fixture compiled to assembly, basic_block added to every .loc (before
// any # comment) when the variant asks, assembled and linked as docs/c-images.md
// tells; the image's path, or empty when the build failed.
std::string BuildImage(const Fixture& f, const Variant& v) {
  const std::string dir = qv_test::makeTempDir(std::string("qvdbg_scopes_") + v.name + "_");
  const std::string compile = std::string(v.compiler) + " -m32 " + v.flags;
  const std::string mark =
      v.basicBlocks ? "sed -i 's/^\\(\\s*\\.loc\\s[^#]*\\)/\\1 basic_block /' f.s && " : "";
  const std::string built = qv_test::run("cd '" + dir + "' && cp '" + FixturePath(f) + "' f.c && " + compile +
                                         " -S f.c && " + mark + compile +
                                         " -c f.s && ld -m elf_i386 -e 0 -o image f.o 2>&1 && echo built");
  return built.find("built") != std::string::npos ? dir + "image" : std::string();
}

// gdb in batch mode on `image` running `commands` (each its own -ex: one
// that fails does not end the others); the output of each.
std::vector<std::string> GdbParts(const std::string& image, const std::vector<std::string>& commands) {
  std::string line = "gdb -nx -batch";
  for (const std::string& c : commands) line += " -ex 'echo @@\\n' -ex " + dbg_test::quote(c);
  std::istringstream text(qv_test::run(line + " " + dbg_test::quote(image) + " 2>&1"));
  std::vector<std::string> parts;
  for (std::string line; std::getline(text, line);) {
    if (line == "@@")
      parts.emplace_back();
    else if (!parts.empty())
      parts.back() += line + "\n";
  }
  return parts;
}

std::string Hex(uint64_t value, bool upper) {
  std::ostringstream text;
  text << std::hex << (upper ? std::uppercase : std::nouppercase) << value;
  return text.str();
}

// The DWARF numbers of the i386 registers gdb names.
int RegisterNumber(const std::string& name) {
  const char* names[] = {"eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi"};
  for (int i = 0; i < 8; ++i)
    if (name == names[i]) return i;
  return -1;
}

// What qv-dbg's `info symbol NAME` must print where gdb's `info scope`
// says `scope` and its `p &NAME` says `pointer`: the address of a static;
// a frame-base variable's register less its offset (the register path,
// as a 32-bit address); a refusal of a variable in a register, a location
// list or a computed place (the text up to the reason); not found.
std::string Expected(const std::string& name, const std::string& scope, const std::string& pointer,
                     TInterface& iface) {
  const std::string found = name + " found in 0x";
  std::istringstream lines(scope);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("Symbol " + name + " is ", 0) != 0) continue;
    const std::string what = line.substr(name.size() + 11);
    const size_t stat = what.find("static storage at address 0x");
    if (stat != std::string::npos)
      return found + Hex(std::stoull(what.substr(stat + 26), nullptr, 16), true) + " of .data section\n";
    const std::string frame = "a variable at frame base reg $";
    if (what.rfind(frame, 0) == 0) {
      const int reg = RegisterNumber(what.substr(frame.size(), 3));
      const size_t offset = what.find(" offset ");
      if (reg < 0 || offset == std::string::npos) return "unknown frame base: " + line;
      const size_t plus = what.find('+', offset);
      const int64_t total = std::stoll(what.substr(offset + 8)) + std::stoll(what.substr(plus + 1));
      const uint64_t address = (iface.Bridge.PrintReg(static_cast<uint32_t>(reg)) - static_cast<uint64_t>(total)) &
                               0xFFFFFFFFu;
      return found + Hex(address, true) + " of .data section\n";
    }
    return "Can`t read " + name + ": ";
  }
  const size_t at = pointer.find(") 0x");
  if (at != std::string::npos)
    return found + Hex(std::stoull(pointer.substr(at + 2), nullptr, 16), true) + " of .data section\n";
  return "Can`t find " + name + " label\n";
}

// One lookup: `name` at `address` (of source line `line`, 0 where the pc
// has none of its own), gdb's `info scope` there and its `p &NAME`.
struct Lookup {
  unsigned line;
  uint64_t address;
  std::string name, scope, pointer;
};

// qv-dbg, after a jump to each lookup's address, names each as gdb does.
void ExpectGdbAnswers(const std::string& image, const std::vector<Lookup>& lookups) {
  dbg_test::LoadedInterface dbg(image);
  ASSERT_TRUE(dbg.loaded()) << dbg.output();
  for (const Lookup& l : lookups) {
    SCOPED_TRACE("line " + std::to_string(l.line) + " (0x" + Hex(l.address, false) + "): " + l.name + "\n" +
                 l.scope + l.pointer);
    ASSERT_EQ(dbg.Run("j *0x" + Hex(l.address, true)), "Jump to 0x" + Hex(l.address, true) + "\n");
    const std::string expected = Expected(l.name, l.scope, l.pointer, *dbg);
    const std::string out = dbg.Run("info symbol " + l.name);
    if (expected.back() == ' ') {  // a refusal: its reason, on one line
      EXPECT_EQ(out.rfind(expected, 0), 0u) << out;
      EXPECT_EQ(out.find('\n'), out.size() - 1) << out;
    } else {
      EXPECT_EQ(out, expected);
    }
  }
}

// gdb's `p &NAME` outside any function, for each name.
std::map<std::string, std::string> GlobalPointers(const std::string& image, const std::vector<std::string>& names) {
  std::vector<std::string> asks;
  for (const std::string& name : names) asks.push_back("p &" + name);
  const std::vector<std::string> answers = GdbParts(image, asks);
  std::map<std::string, std::string> pointers;
  for (size_t i = 0; i < names.size() && i < answers.size(); ++i) pointers[names[i]] = answers[i];
  return pointers;
}

class CScopesTest : public ::testing::TestWithParam<Variant> {};

TEST_P(CScopesTest, EachNameAsGdbFindsItAtTheLine) {
  const Variant& v = GetParam();
  for (const Fixture& f : kFixtures) {
    SCOPED_TRACE(f.file);
    const std::string image = BuildImage(f, v);
    ASSERT_FALSE(image.empty());
    const std::vector<Probe> probes = Probes(f);
    ASSERT_EQ(probes.size(), f.probes);
    std::vector<std::string> where;
    for (const Probe& p : probes) where.push_back("info line f.c:" + std::to_string(p.line));
    const std::vector<std::string> lines = GdbParts(image, where);
    ASSERT_EQ(lines.size(), probes.size());
    const std::map<std::string, std::string> pointers = GlobalPointers(image, ProbedNames(probes));

    std::vector<Lookup> lookups;
    std::vector<std::string> asks;
    for (size_t i = 0; i < probes.size(); ++i) {
      const size_t at = lines[i].find("starts at address 0x");
      if (at == std::string::npos) continue;  // no code of its own at this level
      const uint64_t address = std::stoull(lines[i].substr(at + 18), nullptr, 16);
      for (const std::string& name : probes[i].names) {
        lookups.push_back({probes[i].line, address, name, "", pointers.at(name)});
        asks.push_back("info scope *0x" + Hex(address, false));
      }
    }
    ASSERT_GE(lookups.size(), 6u);
    const std::vector<std::string> scopes = GdbParts(image, asks);
    ASSERT_EQ(scopes.size(), asks.size());
    for (size_t i = 0; i < lookups.size(); ++i) lookups[i].scope = scopes[i];
    ExpectGdbAnswers(image, lookups);
  }
}

const Variant kLineVariants[] = {
    {"gcc_dwarf4_O0", "gcc", "-gdwarf-4 -O0", true},     {"gcc_dwarf5_O0", "gcc", "-gdwarf-5 -O0", true},
    {"clang_dwarf4_O0", "clang", "-gdwarf-4 -O0", true}, {"clang_dwarf5_O0", "clang", "-gdwarf-5 -O0", true},
    {"gcc_dwarf4_O1", "gcc", "-gdwarf-4 -O1", true},     {"gcc_dwarf5_O2", "gcc", "-gdwarf-5 -O2", true},
    {"clang_dwarf4_O1", "clang", "-gdwarf-4 -O1", true},
};

INSTANTIATE_TEST_SUITE_P(Variants, CScopesTest, ::testing::ValuesIn(kLineVariants),
                         [](const ::testing::TestParamInfo<Variant>& info) { return std::string(info.param.name); });

// The address of every instruction of the image's code, as objdump reads it.
std::vector<uint64_t> InstructionAddresses(const std::string& image) {
  std::vector<uint64_t> pcs;
  std::istringstream text(qv_test::run("objdump -d --no-show-raw-insn " + dbg_test::quote(image)));
  for (std::string line; std::getline(text, line);) {
    const size_t colon = line.find(":\t");
    if (line.empty() || line[0] != ' ' || colon == std::string::npos) continue;
    pcs.push_back(std::stoull(line.substr(0, colon), nullptr, 16));
  }
  return pcs;
}

// The addresses at which a row of the line table, of a line other than 0,
// begins, as llvm-dwarfdump reads them.
std::set<uint64_t> LineAddresses(const std::string& image) {
  std::set<uint64_t> addresses;
  std::istringstream text(qv_test::run("llvm-dwarfdump --debug-line " + dbg_test::quote(image)));
  for (std::string line; std::getline(text, line);) {
    if (line.rfind("0x", 0) != 0 || line.find("end_sequence") != std::string::npos) continue;
    std::istringstream row(line);
    std::string address;
    uint64_t number = 0;
    if (row >> address >> number && number != 0) addresses.insert(std::stoull(address, nullptr, 16));
  }
  return addresses;
}

class CScopesEveryPcTest : public ::testing::TestWithParam<Variant> {};

TEST_P(CScopesEveryPcTest, EachNameAsGdbFindsItWhereThePcHasNoLine) {
  const Variant& v = GetParam();
  for (const Fixture& f : kFixtures) {
    SCOPED_TRACE(f.file);
    const std::string image = BuildImage(f, v);
    ASSERT_FALSE(image.empty());
    const std::vector<std::string> names = ProbedNames(Probes(f));
    const std::map<std::string, std::string> pointers = GlobalPointers(image, names);
    const std::set<uint64_t> lines = v.basicBlocks ? LineAddresses(image) : std::set<uint64_t>();
    std::vector<uint64_t> pcs;
    std::vector<std::string> asks;
    for (uint64_t pc : InstructionAddresses(image)) {
      if (lines.count(pc) != 0) continue;
      pcs.push_back(pc);
      asks.push_back("info scope *0x" + Hex(pc, false));
    }
    ASSERT_GE(pcs.size(), 30u);
    const std::vector<std::string> scopes = GdbParts(image, asks);
    ASSERT_EQ(scopes.size(), pcs.size());
    std::vector<Lookup> lookups;
    for (size_t i = 0; i < pcs.size(); ++i)
      for (const std::string& name : names) lookups.push_back({0, pcs[i], name, scopes[i], pointers.at(name)});
    ExpectGdbAnswers(image, lookups);
  }
}

const Variant kPcVariants[] = {
    {"gcc_dwarf4_O0", "gcc", "-gdwarf-4 -O0", false},
    {"gcc_dwarf5_O0", "gcc", "-gdwarf-5 -O0", false},
    {"clang_dwarf4_O0", "clang", "-gdwarf-4 -O0", false},
    {"clang_dwarf5_O0", "clang", "-gdwarf-5 -O0", false},
    {"clang_dwarf4_O0_basic_blocks", "clang", "-gdwarf-4 -O0", true},
    {"gcc_dwarf4_O1", "gcc", "-gdwarf-4 -O1", false},
    {"gcc_dwarf5_O2", "gcc", "-gdwarf-5 -O2", false},
    {"clang_dwarf4_O1", "clang", "-gdwarf-4 -O1", false},
    {"clang_dwarf5_O2", "clang", "-gdwarf-5 -O2", false},
};

INSTANTIATE_TEST_SUITE_P(Variants, CScopesEveryPcTest, ::testing::ValuesIn(kPcVariants),
                         [](const ::testing::TestParamInfo<Variant>& info) { return std::string(info.param.name); });

// gcc's `extern` declaration in a block stands for the variable it
// declares, also one of another unit; one whose definition has no debug
// information (an assembly unit's) is refused, where gdb would take the
// ELF symbol that qv-dbg does not read.
TEST(CScopesExternTest, ADeclarationInABlockStandsForItsDefinition) {
  const std::string dir = qv_test::makeTempDir("qvdbg_extern_");
  std::ofstream(dir + "u1.c") << "int other = 21;\n";
  std::ofstream(dir + "u2.c") << "int use(int n)\n"
                                 "{\n"
                                 "  static int other = 3, bare = 4;\n"
                                 "  {\n"
                                 "    extern int other, bare;\n"
                                 "    return n + other + bare;\n"
                                 "  }\n"
                                 "}\n";
  std::ofstream(dir + "bare.s") << "  .data\n  .globl bare\nbare:\n  .long 9\n";
  for (const char* dwarf : {"-gdwarf-4", "-gdwarf-5"}) {
    SCOPED_TRACE(dwarf);
    const std::string cc = std::string("gcc -m32 -O0 ") + dwarf;
    ASSERT_NE(qv_test::run("cd '" + dir + "' && " + cc + " -c u1.c && " + cc +
                           " -S u2.c && sed -i 's/^\\(\\s*\\.loc\\s[^#]*\\)/\\1 basic_block /' u2.s && " +
                           cc + " -c u2.s && as --32 -o bare.o bare.s && "
                           "ld -m elf_i386 -e 0 -o image u2.o u1.o bare.o 2>&1 && echo built")
                  .find("built"),
              std::string::npos);
    const std::vector<std::string> gdb = GdbParts(dir + "image", {"info line u2.c:6", "p &other"});
    ASSERT_EQ(gdb.size(), 2u);
    const size_t at = gdb[0].find("starts at address 0x");
    ASSERT_NE(at, std::string::npos) << gdb[0];
    const uint64_t line6 = std::stoull(gdb[0].substr(at + 18), nullptr, 16);
    const size_t global = gdb[1].find(") 0x");
    ASSERT_NE(global, std::string::npos) << gdb[1];
    const uint64_t other = std::stoull(gdb[1].substr(global + 2), nullptr, 16);
    // gdb too names u1's other in the block.
    const std::vector<std::string> scope = GdbParts(dir + "image", {"info scope *0x" + Hex(line6, false)});
    ASSERT_EQ(scope.size(), 1u);
    EXPECT_NE(scope[0].find("Symbol other is static storage at address 0x" + Hex(other, false)), std::string::npos)
        << scope[0];

    dbg_test::LoadedInterface dbg(dir + "image");
    ASSERT_TRUE(dbg.loaded()) << dbg.output();
    ASSERT_EQ(dbg.Run("j *0x" + Hex(line6, true)), "Jump to 0x" + Hex(line6, true) + "\n");
    const struct {
      const char* command;
      std::string output;
    } cases[] = {
        {"info symbol other", "other found in 0x" + Hex(other, true) + " of .data section\n"},
        {"p other", " other = 0x00000015\n"},
        {"info symbol bare",
         "Can`t read bare: it is declared extern here, and its definition is not in the debug information\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(dbg.Run(c.command), c.output) << c.command;
  }
}

// A unit's static function is what its name means in that unit: another
// unit's variable of that name is out of sight there, while a parameter
// of that name still hides the function; in the other unit the variable
// answers.
TEST(CScopesFunctionNameTest, AUnitsOwnFunctionHidesAnotherUnitsVariable) {
  const std::string dir = qv_test::makeTempDir("qvdbg_fnname_");
  std::ofstream(dir + "u1.c") << "int val = 11;\n"
                                 "int sink;\n"
                                 "int first(int n) { return n + val; }\n";
  std::ofstream(dir + "u2.c") << "extern int sink;\n"
                                 "static int val(int x)\n"
                                 "{\n"
                                 "  return x + sink;\n"
                                 "}\n"
                                 "\n"
                                 "int use(int n)\n"
                                 "{\n"
                                 "  return val(n) + n;\n"
                                 "}\n";
  for (const char* cc : {"gcc -gdwarf-4", "gcc -gdwarf-5", "clang -gdwarf-4", "clang -gdwarf-5"}) {
    SCOPED_TRACE(cc);
    const std::string compile = std::string(cc) + " -m32 -O0 -c";
    ASSERT_NE(qv_test::run("cd '" + dir + "' && " + compile + " u1.c && " + compile +
                           " u2.c && ld -m elf_i386 -e 0 -o image u1.o u2.o 2>&1 && echo built")
                  .find("built"),
              std::string::npos);
    // The function and the variable, as nm reads them.
    uint64_t function = 0, variable = 0;
    std::istringstream nm(qv_test::run("nm '" + dir + "image'"));
    for (std::string address, kind, name; nm >> address >> kind >> name;)
      if (name == "val") (kind == "t" ? function : variable) = std::stoull(address, nullptr, 16);
    ASSERT_NE(function, 0u);
    ASSERT_NE(variable, 0u);
    const std::vector<std::string> gdb = GdbParts(dir + "image", {"info line u2.c:9", "info line u1.c:3"});
    ASSERT_EQ(gdb.size(), 2u);
    uint64_t lines[2];
    for (int i = 0; i < 2; ++i) {
      const size_t at = gdb[i].find("starts at address 0x");
      ASSERT_NE(at, std::string::npos) << gdb[i];
      lines[i] = std::stoull(gdb[i].substr(at + 18), nullptr, 16);
    }

    dbg_test::LoadedInterface dbg(dir + "image");
    ASSERT_TRUE(dbg.loaded()) << dbg.output();
    const std::string code = Hex(function, false);
    const struct {
      uint64_t at;
      const char* command;
      std::string output;
    } cases[] = {
        {lines[0], "info symbol val", "val found in 0x" + Hex(function, true) + " of .text section\n"},
        {lines[0], "p val", " val = 0x" + std::string(16 - code.size(), '0') + code + "\n"},
        {lines[1], "info symbol val", "val found in 0x" + Hex(variable, true) + " of .data section\n"},
        {lines[1], "p val", " val = 0x0000000b\n"},
    };
    for (const auto& c : cases) {
      ASSERT_EQ(dbg.Run("j *0x" + Hex(c.at, true)), "Jump to 0x" + Hex(c.at, true) + "\n");
      EXPECT_EQ(dbg.Run(c.command), c.output) << c.command;
    }
  }
}

// Two sibling blocks with a static of one name: clang files both at the
// function's level, where each block's line must still see its own (the
// one declared last at or before the line); gcc keeps the blocks.
TEST(CScopesSiblingStaticsTest, EachBlocksLineSeesItsOwnStatic) {
  const std::string dir = qv_test::makeTempDir("qvdbg_siblings_");
  std::ofstream(dir + "f.c") << "int sink;\n"
                                "int f(int x)\n"
                                "{\n"
                                "  if (x) {\n"
                                "    static int bs = 111;\n"
                                "    sink += bs;\n"
                                "  } else {\n"
                                "    static struct { char c; short s; } bs = {1, 222};\n"
                                "    sink += bs.s;\n"
                                "  }\n"
                                "  return sink;\n"
                                "}\n";
  for (const char* cc : {"clang -gdwarf-4", "clang -gdwarf-5", "gcc -gdwarf-4", "gcc -gdwarf-5"}) {
    SCOPED_TRACE(cc);
    const std::string compile = std::string(cc) + " -m32 -O0";
    ASSERT_NE(qv_test::run("cd '" + dir + "' && " + compile +
                           " -S f.c && sed -i 's/^\\(\\s*\\.loc\\s[^#]*\\)/\\1 basic_block /' f.s && " + compile +
                           " -c f.s && ld -m elf_i386 -e 0 -o image f.o 2>&1 && echo built")
                  .find("built"),
              std::string::npos);
    const std::vector<std::string> gdb = GdbParts(dir + "image", {"info line f.c:6", "info line f.c:9"});
    ASSERT_EQ(gdb.size(), 2u);
    uint64_t lines[2];
    for (int i = 0; i < 2; ++i) {
      const size_t at = gdb[i].find("starts at address 0x");
      ASSERT_NE(at, std::string::npos) << gdb[i];
      lines[i] = std::stoull(gdb[i].substr(at + 18), nullptr, 16);
    }
    dbg_test::LoadedInterface dbg(dir + "image");
    ASSERT_TRUE(dbg.loaded()) << dbg.output();
    const struct {
      uint64_t at;
      const char* command;
      const char* output;
    } cases[] = {
        {lines[0], "p bs", " bs = 0x0000006f\n"},
        {lines[0], "p sizeof(bs)", " sizeof(bs) = 0x0000000000000004\n"},
        {lines[1], "p bs.s", " bs.s = 0x00de\n"},
        {lines[1], "p sizeof(bs)", " sizeof(bs) = 0x0000000000000004\n"},
        {lines[1], "p bs.c", " bs.c = 0x01\n"},
    };
    for (const auto& c : cases) {
      ASSERT_EQ(dbg.Run("j *0x" + Hex(c.at, true)), "Jump to 0x" + Hex(c.at, true) + "\n");
      EXPECT_EQ(dbg.Run(c.command), c.output) << c.command;
    }
  }
}

}  // namespace
