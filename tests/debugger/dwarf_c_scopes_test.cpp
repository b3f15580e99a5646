// Same-named variables by C's scopes (tests/fixtures/debugger/scopes.c): a
// global and a static local of another function; blocks with their own
// variables, nested three deep and shadowing a parameter; a block's static
// that clang puts at function level; static locals of one name in two
// functions that gcc -O1 and -O2 and clang -O1 inline, where the caller's
// own locals are out of sight. At each line the
// fixture marks with "probe NAMES", qv-dbg jumps to the line's address and
// names each variable as gdb finds it at that address: the first of gdb's
// `info scope *ADDR` (innermost block first), else, where no local scope
// declares the name, gdb's `p &NAME` outside any function. The images are
// 32-bit and only read: gdb runs them never.
#include <sstream>

#include "dbg_image.h"
#include "dwarf_test_support.h"
#include "qvdbg_interface.h"

namespace {

struct Variant {
  const char *name, *compiler, *flags;
};
void PrintTo(const Variant& v, std::ostream* out) { *out << v.name; }

const Variant kVariants[] = {
    {"gcc_dwarf4_O0", "gcc", "-gdwarf-4 -O0"},     {"gcc_dwarf5_O0", "gcc", "-gdwarf-5 -O0"},
    {"clang_dwarf4_O0", "clang", "-gdwarf-4 -O0"}, {"clang_dwarf5_O0", "clang", "-gdwarf-5 -O0"},
    {"gcc_dwarf4_O1", "gcc", "-gdwarf-4 -O1"},     {"gcc_dwarf5_O2", "gcc", "-gdwarf-5 -O2"},
    {"clang_dwarf4_O1", "clang", "-gdwarf-4 -O1"},
};

std::string Fixture() { return std::string(QV_FIXTURES_DIR) + "/debugger/scopes.c"; }

// A line of the fixture and the names looked up there.
struct Probe {
  unsigned line;
  std::vector<std::string> names;
};

std::vector<Probe> Probes() {
  std::vector<Probe> probes;
  std::istringstream source(qv_test::readFile(Fixture()));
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

class CScopesTest : public ::testing::TestWithParam<Variant> {};

TEST_P(CScopesTest, EachNameAsGdbFindsItAtTheLine) {
  const Variant& v = GetParam();
  const std::string dir = qv_test::makeTempDir(std::string("qvdbg_scopes_") + v.name + "_");
  const std::string compile = std::string(v.compiler) + " -m32 " + v.flags;
  // Every row of the line table begins a basic block: every line is a
  // line record, as the register path's declaration test needs.
  ASSERT_NE(qv_test::run("cd '" + dir + "' && cp '" + Fixture() + "' . && " + compile +
                         " -S scopes.c && sed -i 's/^\\(\\s*\\.loc\\s[^#]*\\)/\\1 basic_block /' scopes.s && " +
                         compile + " -c scopes.s && ld -m elf_i386 -e 0 -o image scopes.o 2>&1 && echo built")
                .find("built"),
            std::string::npos);
  const std::string image = dir + "image";
  const std::vector<Probe> probes = Probes();
  ASSERT_EQ(probes.size(), 13u);

  std::vector<std::string> where;
  for (const Probe& p : probes) where.push_back("info line scopes.c:" + std::to_string(p.line));
  const std::vector<std::string> lines = GdbParts(image, where);
  ASSERT_EQ(lines.size(), probes.size());
  struct Row {
    unsigned line;
    uint64_t address;
    std::string name;
  };
  std::vector<Row> rows;
  std::vector<std::string> asks;
  for (size_t i = 0; i < probes.size(); ++i) {
    const size_t at = lines[i].find("starts at address 0x");
    if (at == std::string::npos) continue;  // no code of its own at this level
    const uint64_t address = std::stoull(lines[i].substr(at + 18), nullptr, 16);
    for (const std::string& name : probes[i].names) {
      rows.push_back({probes[i].line, address, name});
      asks.push_back("info scope *0x" + Hex(address, false));
      asks.push_back("p &" + name);
    }
  }
  ASSERT_GE(rows.size(), 6u);
  const std::vector<std::string> answers = GdbParts(image, asks);
  ASSERT_EQ(answers.size(), asks.size());

  dbg_test::LoadedInterface dbg(image);
  ASSERT_TRUE(dbg.loaded()) << dbg.output();
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& r = rows[i];
    SCOPED_TRACE("line " + std::to_string(r.line) + " (0x" + Hex(r.address, false) + "): " + r.name + "\n" +
                 answers[2 * i] + answers[2 * i + 1]);
    ASSERT_EQ(dbg.Run("j *0x" + Hex(r.address, true)), "Jump to 0x" + Hex(r.address, true) + "\n");
    const std::string expected = Expected(r.name, answers[2 * i], answers[2 * i + 1], *dbg);
    const std::string out = dbg.Run("info symbol " + r.name);
    if (expected.back() == ' ') {  // a refusal: its reason, on one line
      EXPECT_EQ(out.rfind(expected, 0), 0u) << out;
      EXPECT_EQ(out.find('\n'), out.size() - 1) << out;
    } else {
      EXPECT_EQ(out, expected);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Variants, CScopesTest, ::testing::ValuesIn(kVariants),
                         [](const ::testing::TestParamInfo<Variant>& info) { return std::string(info.param.name); });

}  // namespace
