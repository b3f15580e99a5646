// Places in code of a C program (tests/fixtures/debugger/code_places.c),
// built by gcc and clang at DWARF 4 and 5 with function sections, linked
// with ld --gc-sections, basic_block on every .loc. A command that takes a
// place in code finds a function, never the variable of that name that is
// nearer in scope (the static ef_1 of ef_0); names still find the
// variable. The function the linker removed, unused_fn, names nothing and
// has no lines, nor do its locals answer at the addresses it had. Every
// expected address is gdb's, which reads the image without running it.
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
    {"gcc_dwarf4", "gcc", "-gdwarf-4 -O0"},
    {"gcc_dwarf5", "gcc", "-gdwarf-5 -O0"},
    {"clang_dwarf4", "clang", "-gdwarf-4 -O0"},
    {"clang_dwarf5", "clang", "-gdwarf-5 -O0"},
};

// Lines of the fixture: the body of ef_1, and the two of unused_fn's body.
constexpr unsigned kEf1Body = 15, kUnusedBody[] = {21, 22};

std::string Hex(uint64_t value) {
  std::ostringstream text;
  text << std::hex << std::uppercase << value;
  return text.str();
}

// The first "0x..." after `marker` in gdb's answer `text`, in upper case
// without its prefix; empty when there is none.
std::string AddressAfter(const std::string& text, const std::string& marker) {
  const size_t at = text.find(marker);
  if (at == std::string::npos) return "";
  return Hex(std::stoull(text.substr(text.find("0x", at)), nullptr, 16));
}

// gdb in batch mode on `image`: the output of each of `commands`.
std::vector<std::string> Gdb(const std::string& image, const std::vector<std::string>& commands) {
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

class CCodePlacesTest : public ::testing::TestWithParam<Variant> {
 protected:
  void SetUp() override {
    const Variant& v = GetParam();
    const std::string dir = qv_test::makeTempDir(std::string("qvdbg_places_") + v.name + "_");
    const std::string compile = std::string(v.compiler) + " -m32 " + v.flags;
    ASSERT_NE(qv_test::run("cd '" + dir + "' && cp '" + std::string(QV_FIXTURES_DIR) +
                           "/debugger/code_places.c' f.c && " + compile +
                           " -ffunction-sections -falign-functions=16 -S f.c && "
                           "sed -i 's/^\\(\\s*\\.loc\\s[^#]*\\)/\\1 basic_block /' f.s && " +
                           compile + " -c f.s && ld -m elf_i386 -e main_fn --gc-sections -o image f.o 2>&1 && "
                           "echo built")
                  .find("built"),
              std::string::npos);
    image = dir + "image";
    const std::vector<std::string> answers =
        Gdb(image, {"info address ef_0", "info address ef_1", "info scope ef_0",
                    "info line " + std::to_string(kEf1Body), "info address unused_fn",
                    "info line " + std::to_string(kUnusedBody[0]),
                    "info line " + std::to_string(kUnusedBody[1])});
    ASSERT_EQ(answers.size(), 7u);
    ef0 = AddressAfter(answers[0], "at address");
    ef1 = AddressAfter(answers[1], "at address");
    staticEf1 = AddressAfter(answers[2], "Symbol ef_1 is in static storage at address");
    ef1Body = AddressAfter(answers[3], "starts at address");
    ASSERT_FALSE(ef0.empty() || ef1.empty() || staticEf1.empty() || ef1Body.empty());
    // gdb knows nothing of the removed function, nor code on its lines.
    ASSERT_EQ(answers[4], "No symbol \"unused_fn\" in current context.\n");
    for (size_t i = 5; i < 7; ++i) ASSERT_NE(answers[i].find("but contains no code"), std::string::npos);
  }
  std::string image, ef0, ef1, staticEf1, ef1Body;
};

TEST_P(CCodePlacesTest, APlaceInCodeNamesAFunction) {
  dbg_test::LoadedInterface dbg(image);
  ASSERT_TRUE(dbg.loaded()) << dbg.output();
  ASSERT_EQ(dbg.Run("j ef_0"), "Jump to  0x" + ef0 + "\n");
  const struct {
    const char* command;
    std::string output;
  } cases[] = {
      // In ef_0 its static answers for the name ...
      {"info symbol ef_1", "ef_1 found in 0x" + staticEf1 + " of .data section\n"},
      // ... and the function, where a command takes a place in code.
      {"b ef_1", "Set breakpoint at ef_1(0x" + ef1 + ")\n"},
      {"b *ef_1", "Set breakpoint at *ef_1(0x" + ef1 + ")\n"},
      {"j *ef_1", "Jump to 0x" + ef1 + "\n"},
      {"j ef_0", "Jump to  0x" + ef0 + "\n"},
      {"j ef_1", "Jump to  0x" + ef1 + "\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(dbg.Run(c.command), c.output) << c.command;
}

TEST_P(CCodePlacesTest, CodeTheLinkerRemovedNamesNothing) {
  dbg_test::LoadedInterface dbg(image);
  ASSERT_TRUE(dbg.loaded()) << dbg.output();
  const std::string kept = std::to_string(kEf1Body);
  const std::string unused[] = {std::to_string(kUnusedBody[0]), std::to_string(kUnusedBody[1])};
  const struct {
    const char* what;
    std::string command, output;
  } cases[] = {
      {"the function", "info symbol unused_fn", "Can`t find unused_fn label\n"},
      {"its first line", "j " + unused[0], "Can`t find any command at line № " + unused[0] + " f.c\n"},
      {"its last line", "b " + unused[1], "Can`t find any command at line № " + unused[1] + " f.c\n"},
      {"its address", "info address *0x0",
       "There is no label located at *0x0 of the .text section\n"
       "There is no label located at *0x0 of the .data section\n"},
      {"a line of a function kept", "j " + kept, "Jump to  0x" + ef1Body + "\n"},
      // Where the removed function's code was, it holds no local.
      {"to its old addresses", "j *0x8", "Jump to 0x8\n"},
      {"its local there", "info symbol z", "Can`t find z label\n"},
      {"its parameter there", "info symbol y", "Can`t find y label\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(dbg.Run(c.command), c.output) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Variants, CCodePlacesTest, ::testing::ValuesIn(kVariants),
                         [](const ::testing::TestParamInfo<Variant>& info) { return std::string(info.param.name); });

}  // namespace
