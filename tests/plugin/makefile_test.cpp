// Makefile generation: the rules and commands, the settings in effect,
// quoting of names and options, and the names and options that are
// refused.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "plugin_test_support.h"
#include "qvplugin_api.h"
#include "qvplugin_project.h"

using plugin_test::writeFile;
using qv_test::readFile;
using namespace std::string_literals;

namespace {

// Gives each test a new project in its own temporary folder. The global settings outlive a test,
// so they are reset both before and after it, and a test may change them freely.
class Makefile : public ::testing::Test {
 protected:
  void SetUp() override {
    RestorGlobalSettingsToDefault();
    ConfigFileInformation.ProcessorType = "QVp5200000001";
    dir = qv_test::makeTempDir("plugin_make_");
    project.FileName = dir + "demo.proj";
  }
  void TearDown() override { RestorGlobalSettingsToDefault(); }

  // Fills the four slots that replace the global settings once IsDefault is FALSE.
  void useProjectSettings(const char* processor, const char* kind, const char* tools) {
    project.Lists[psIsDefault] = {"FALSE"};
    project.Lists[psProcessorType] = {processor};
    project.Lists[psCompileType] = {kind};
    project.Lists[psBinStr] = {tools};
  }
  // Generates and reads back the makefile. The folder is taken from FileName after the run,
  // because generation may rewrite that name (backslashes become slashes). A failure is recorded
  // but does not stop the test.
  std::string make() {
    EXPECT_TRUE(project.GenerateMakeFile()) << project.ErrorText;
    return readFile(TProject::Prep_Folder(project.FileName) + "/makefile");
  }
  // The line of the makefile that begins with `start`.
  std::string line(const std::string& text, const std::string& start) {
    // The match needs a newline in front, so the first line of the makefile cannot be found this
    // way; tests that check the image rule cut it from the start of the text instead. With the
    // newline at 10 and the next at 25, the result is the 14 characters from 11 to 24.
    size_t at = text.find("\n" + start);
    if (at == std::string::npos) return "<none>";
    size_t end = text.find('\n', at + 1);
    return text.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
  }

  std::string dir;
  TProject project;
};

TEST_F(Makefile, GlobalSettingsExampleByteForByte) {
  project.Lists[psIsDefault] = {"TRUE"};
  project.Lists[psFiles] = {dir + "a.asm", dir + "m.c"};
  const std::string D = dir;
  // The .asm file goes to the assembler and the .c file to the compiler, and the C source also
  // brings in crt0.o as the first object. The folder stands after the bar as an order-only
  // prerequisite: it must exist before linking, but its timestamp, which changes whenever a file
  // is added, does not cause a relink.
  const std::string expected =
      D + "demo.imagebin : ../bin/../lib/QVp5200000001/crt0.o " + D + "a.o " + D + "m.o | " + D +
      "\n"
      "\t'../bin/qv-ld' '../bin/../lib/QVp5200000001/crt0.o' '" +
      D + "a.o' '" + D + "m.o'  --output='" + D + "demo.imagebin'\n" + D +
      " :\n"
      "\tmkdir -p '" +
      D + "'\n" + D + "a.o : " + D +
      "a.asm\n"
      "\t'../bin/qv-as' '" +
      D + "a.asm'  --output='" + D + "a.o'\n" + D + "m.o : " + D +
      "m.c\n"
      "\t'../bin/qv-lcc-g3' '-lccdir=../bin/' '-g' '-target=qvp' '-Wa--arch=QVp5200000001'  -c '" +
      D + "m.c'  -o '" + D +
      "m.o'\n"
      "\n"
      "clean : \n"
      "\trm -f '" +
      D + "demo.imagebin' '" + D + "a.o' '" + D + "m.o' ";
  EXPECT_EQ(make(), expected);
  EXPECT_EQ(project.Lists[psObjectFiles], (TextList{"../bin/../lib/QVp5200000001/crt0.o", D + "a.o", D + "m.o"}));
  EXPECT_EQ(project.Lists[psPathToAssembler], TextList{"../bin/qv-as"});
  EXPECT_EQ(project.Lists[psPathToLinker], TextList{"../bin/qv-ld"});
  EXPECT_EQ(project.Lists[psPathToC89], TextList{"../bin/qv-lcc-g3"});
  EXPECT_EQ(project.Lists[psProjectPath], TextList{D});
  // The working slots are restored: a second run writes the same text.
  EXPECT_EQ(project.Lists[psFiles], (TextList{D + "a.asm", D + "m.c"}));
  // The generated options such as '-g' reach the command but must not stay in the slot, or the
  // second run would write them twice.
  EXPECT_TRUE(project.Lists[psC89Options].empty());
  EXPECT_EQ(make(), expected);
}

// Global includes and libraries are merged with the project's lists for the run only. Folder
// slashes are normalised for good: the tools folder gains one so that a tool name can be appended,
// the library folder loses its own, and a second run changes neither.
TEST_F(Makefile, GlobalIncludesLibsAndToolsFolderSlash) {
  ConfigFileInformation.BinFolder = "/opt/d6/bin";
  ConfigFileInformation.DebugBuild = false;
  ConfigFileInformation.ProcessorType = "QVp5300000002";
  ConfigFileInformation.Includes = {"/opt/d6/include"};
  ConfigFileInformation.Libs = {"/opt/d6/lib/libc.a"};
  project.Lists[psIsDefault] = {"TRUE"};
  project.Lists[psFiles] = {dir + "a.s"};
  project.Lists[psLibDir] = {"/opt/d6/lib/"};
  const std::string text = make();
  EXPECT_EQ(ConfigFileInformation.BinFolder, "/opt/d6/bin/");
  EXPECT_EQ(line(text, "\t'/opt/d6/bin/qv-ld'"),
            "\t'/opt/d6/bin/qv-ld' '" + dir +
                "a.o' --library-path='/opt/d6/lib' --library=:'/opt/d6/lib/libc.a' "
                " --output='" +
                dir + "demo.imagebin'");
  EXPECT_EQ(line(text, "\t'/opt/d6/bin/qv-as'"),
            "\t'/opt/d6/bin/qv-as' '" + dir + "a.s' --include-path='/opt/d6/include'  --output='" + dir + "a.o'");
  EXPECT_EQ(project.Lists[psLibDir], TextList{"/opt/d6/lib"});
  EXPECT_TRUE(project.Lists[psIncludeDir].empty());
  EXPECT_EQ(make(), text);
  EXPECT_EQ(ConfigFileInformation.BinFolder, "/opt/d6/bin/");
}

// A debug build for this processor takes crt0_dbg.o as its startup object and adds
// soft_breakpoints.o to the link. The blank in the tools folder shows the two ways of protecting a
// name: a backslash in rules, quotes in commands.
TEST_F(Makefile, ProjectSettingsH3DebugBuild) {
  useProjectSettings("QVp5300000002", "DBG", "/opt/d6 tools");
  project.Lists[psFiles] = {dir + "a.s", dir + "m.c"};
  project.Lists[psAsemblerOptions] = {"-v"};
  project.Lists[psLinkerOptions] = {"-M"};
  project.Lists[psC89Options] = {"-O2 -Wall"};
  project.Lists[psIncludeDir] = {dir + "inc"};
  const std::string text = make();
  const std::string B = "/opt/d6 tools/";
  EXPECT_EQ(project.Lists[psBinStr], TextList{B});
  EXPECT_EQ(text.substr(0, text.find('\n')), dir + "demo.imagebin : /opt/d6\\ tools/../lib/QVp5300000002/crt0_dbg.o " +
                                                 dir + "a.o " + dir + "m.o | " + dir);
  // The breakpoint object follows the linker options and appears only in the command; the image
  // rule checked above does not list it as a prerequisite.
  EXPECT_EQ(line(text, "\t'" + B + "qv-ld'"),
            "\t'" + B + "qv-ld' '" + B + "../lib/QVp5300000002/crt0_dbg.o' '" + dir + "a.o' '" + dir + "m.o' '-M' '" +
                B + "../lib/QVp5300000002/soft_breakpoints.o'  --output='" + dir + "demo.imagebin'");
  EXPECT_EQ(line(text, "\t'" + B + "qv-as'"),
            "\t'" + B + "qv-as' '" + dir + "a.s' --include-path='" + dir + "inc' '-v'  --output='" + dir + "a.o'");
  // The single entry "-O2 -Wall" becomes two arguments, placed before the generated options.
  EXPECT_EQ(line(text, "\t'" + B + "qv-lcc-h3'"), "\t'" + B + "qv-lcc-h3' '-lccdir=" + B +
                                                      "' '-O2' '-Wall' '-g' '-Wa--enable-hardware-debugging' "
                                                      "'-target=qvp-h3' '-Wa--arch=QVp5300000002'  -c '" +
                                                      dir + "m.c'  -I'" + dir + "inc'  -o '" + dir + "m.o'");
  EXPECT_EQ(project.Lists[psLinkerOptions], TextList{"-M"});
  EXPECT_EQ(make(), text);
}

TEST_F(Makefile, ProjectSettingsG3AndEmptySettingSlots) {
  useProjectSettings("QVp5200000001", "REL", "bin");
  project.Lists[psFiles] = {dir + "m.c"};
  std::string text = make();
  // The folder text "bin" contains no slash and gets none added, so it acts as a plain prefix:
  // "bin" plus "qv-lcc-g3" gives "binqv-lcc-g3". REL leaves out '-g'.
  EXPECT_EQ(line(text, "\t'binqv-lcc-g3'"),
            "\t'binqv-lcc-g3' '-lccdir=bin' '-target=qvp' '-Wa--arch=QVp5200000001'  -c '" + dir + "m.c'  -o '" + dir +
                "m.o'");
  // Empty slots read as empty texts: project settings, H3, no tools folder.
  for (int slot : {psIsDefault, psProcessorType, psCompileType, psBinStr}) project.Lists[slot].clear();
  text = make();
  EXPECT_EQ(line(text, "\t'qv-lcc-h3'"), "\t'qv-lcc-h3' '-lccdir=' '-target=qvp-h3' '-Wa--arch=QVp5300000002'  -c '" +
                                             dir + "m.c'  -o '" + dir + "m.o'");
  EXPECT_NE(text.find(" ../lib/QVp5300000002/crt0.o "), std::string::npos);
}

// Only the extension of the last path component decides. "/w/x.s/m.c" is C source despite its
// folder, while "foo.so" and "a.cfg" are not mistaken for .s and .c and go to the linker as they
// are. Empty names and the .h and .inc files give no object. Built objects land in the project
// folder, wherever their source lies.
TEST_F(Makefile, ClassificationByTheLastExtension) {
  project.Lists[psIsDefault] = {"TRUE"};
  project.Lists[psFiles] = {"",           "/w/x.s/m.c", "/w/p/foo.so", "/w/p/a.cfg",  "/w/p/x.h",
                            "/w/p/x.inc", "/w/p/lib.a", "n.asm",       "\\w\\q\\k.s", "/w/p/README"};
  make();
  const std::string D = dir;
  EXPECT_EQ(project.Lists[psObjectFiles], (TextList{"../bin/../lib/QVp5200000001/crt0.o", D + "m.o", "/w/p/foo.so",
                                                    "/w/p/a.cfg", "/w/p/lib.a", D + "n.o", D + "k.o", "/w/p/README"}));
  project.Lists[psFiles] = {"/w/p/a.s", "/w/p/b.asm"};  // no C source, no startup object
  make();
  EXPECT_EQ(project.Lists[psObjectFiles], (TextList{D + "a.o", D + "b.o"}));
}

TEST_F(Makefile, ImageNamedAfterTheLastComponent) {
  // The folder has to exist beforehand, since generation fails on a missing one.
  ASSERT_EQ(mkdir((dir + "my.d").c_str(), 0755), 0);
  // The only dot is in the folder name, so cutting at the last dot of the whole path would give
  // "my.imagebin". The backslash has to count as a separator first.
  project.FileName = dir + "my.d\\demo";
  project.Lists[psIsDefault] = {"TRUE"};
  project.Lists[psFiles] = {dir + "a.s"};
  const std::string text = make();
  EXPECT_EQ(project.FileName, dir + "my.d/demo");
  EXPECT_EQ(text.substr(0, text.find(" : ")), dir + "my.d/demo.imagebin");
}

// A colon ends the target list in a make rule, so a drive letter there is either rewritten to
// /cygdrive/C or escaped as C\:. Inside a quoted command word it needs neither, and the tool
// receives the path as the user gave it.
TEST_F(Makefile, CygwinFormOnlyInRules) {
  ConfigFileInformation.CygwinPaths = true;
  project.Lists[psIsDefault] = {"TRUE"};
  project.Lists[psFiles] = {"C:/w/p/a.s"};
  std::string text = make();
  EXPECT_EQ(line(text, dir + "a.o :"), dir + "a.o : /cygdrive/C/w/p/a.s");
  EXPECT_EQ(line(text, "\t'../bin/qv-as'"), "\t'../bin/qv-as' 'C:/w/p/a.s'  --output='" + dir + "a.o'");
  ConfigFileInformation.CygwinPaths = false;
  text = make();
  EXPECT_EQ(line(text, dir + "a.o :"), dir + "a.o : C\\:/w/p/a.s");
  EXPECT_EQ(TProject::MakeCygWinHappy("C:/w/a.o"), "/cygdrive/C/w/a.o");
  EXPECT_EQ(TProject::MakeCygWinHappy("/w/a.o"), "/w/a.o");
}

// Names pass through two readers. Rules are read by make alone, so blanks, #, colons and wildcards
// get backslashes; commands are read by make and then by the shell, so they get single quotes. A
// dollar is doubled in both places because make expands it everywhere.
TEST_F(Makefile, NamesAndOptionsAreQuoted) {
  const std::string folder = dir + "p 'q' \"d\" $x $(touch pwned) #1/";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  const std::string sources[] = {folder + "s 'it' $HOME.s", folder + "c*[?]:.s"};
  for (const std::string& source : sources) writeFile(source, "");
  project.FileName = folder + "demo.proj";
  project.Lists[psIsDefault] = {"TRUE"};
  project.Lists[psFiles] = {sources[0], sources[1]};
  project.Lists[psAsemblerOptions] = {"-v $(touch pwned)", "`touch pwned`"};
  const std::string text = make();
  // The # stays bare here because make passes it on to the shell in a command line, and the quotes
  // protect it there.
  const std::string quoted = dir + "p '\\''q'\\'' \"d\" $$x $$(touch pwned) #1/";
  const std::string target = dir + "p\\ 'q'\\ \"d\"\\ $$x\\ $$(touch\\ pwned)\\ \\#1/";
  EXPECT_EQ(line(text, target + "s\\ 'it'\\ $$HOME.o :"),
            target + "s\\ 'it'\\ $$HOME.o : " + target + "s\\ 'it'\\ $$HOME.s");
  // Splitting at blanks comes before quoting, so "$(touch pwned)" turns into two harmless words,
  // '$$(touch' and 'pwned)', and no substitution is left to run.
  EXPECT_EQ(line(text, "\t'../bin/qv-as' '" + quoted + "s"),
            "\t'../bin/qv-as' '" + quoted +
                "s '\\''it'\\'' $$HOME.s' '-v' '$$(touch' 'pwned)' '`touch' 'pwned`'  --output='" + quoted +
                "s '\\''it'\\'' $$HOME.o'");
  EXPECT_EQ(line(text, target + "c\\*\\[\\?]\\:.o :"), target + "c\\*\\[\\?]\\:.o : " + target + "c\\*\\[\\?]\\:.s");

  // make reads the rules back as the names they were made from, and the
  // shell gets each name and option word as one argument.
  const std::string plan = qv_test::run("cd " + dir + " && cd p* && make -n 2>&1 && make -n clean 2>&1");
  // This is the quoted form after make has read it: each $$ is back to one $, while the shell
  // quoting is untouched. With -n make prints the commands instead of running them, so this text
  // can be compared directly.
  const std::string shell = dir + "p '\\''q'\\'' \"d\" $x $(touch pwned) #1/";
  EXPECT_NE(plan.find("'../bin/qv-as' '" + shell +
                      "s '\\''it'\\'' $HOME.s' '-v' '$(touch' 'pwned)' '`touch' 'pwned`'  "
                      "--output='" +
                      shell + "s '\\''it'\\'' $HOME.o'\n"),
            std::string::npos)
      << plan;
  EXPECT_NE(plan.find("--output='" + shell + "c*[?]:.o'\n"), std::string::npos) << plan;
  EXPECT_NE(
      plan.find("rm -f '" + shell + "demo.imagebin' '" + shell + "s '\\''it'\\'' $HOME.o' '" + shell + "c*[?]:.o' "),
      std::string::npos)
      << plan;
  EXPECT_EQ(qv_test::run("find " + dir + " -name pwned"), "");
}

TEST_F(Makefile, RefusedNamesWriteNothing) {
  project.Lists[psIsDefault] = {"TRUE"};
  // These characters have a meaning of their own in a rule: % makes a pattern, ; starts a command,
  // = makes an assignment, | begins the order-only part, and a closing parenthesis at the end
  // names an archive member. The last two cases clash because objects are named after the source
  // without folder or extension, so both sources would build a.o in the project folder.
  const std::pair<TextList, std::string> cases[] = {
      {{dir + "a\nb.s"}, "Cannot write makefile: unusable name '" + dir + "a\nb.s'."},
      {{dir + "a\rb.s"}, "Cannot write makefile: unusable name '" + dir + "a\rb.s'."},
      {{dir + "a\tb.s"}, "Cannot write makefile: unusable name '" + dir + "a\tb.s'."},
      {{dir + "100%.s"}, "Cannot write makefile: unusable name '" + dir + "100%.s'."},
      {{"/w/a;b.o"}, "Cannot write makefile: unusable name '/w/a;b.o'."},
      {{"/w/a=b.o"}, "Cannot write makefile: unusable name '/w/a=b.o'."},
      {{"/w/a|b.a"}, "Cannot write makefile: unusable name '/w/a|b.a'."},
      {{"/w/p/lib(m)"}, "Cannot write makefile: unusable name '/w/p/lib(m)'."},  // member m of archive lib
      {{"/w/p/a.s", "/w/q/a.s"}, "Cannot write makefile: '/w/p/a.s' and '/w/q/a.s' give one object."},
      {{"/w/p/a.s", "/w/p/a.c"}, "Cannot write makefile: '/w/p/a.s' and '/w/p/a.c' give one object."},
  };
  for (const auto& c : cases) {
    project.Lists[psFiles] = c.first;
    EXPECT_FALSE(project.GenerateMakeFile()) << c.second;
    EXPECT_EQ(project.ErrorText, c.second);
    EXPECT_FALSE(project.ErrorFlag);
    EXPECT_EQ(project.Lists[psFiles], c.first);
    // The listing includes hidden files, so a leftover temporary file would show up too.
    EXPECT_EQ(qv_test::run("ls -A '" + dir + "'"), "");
  }
  project.Lists[psFiles] = {"/w/p/a.s"};
  project.Lists[psIncludeDir] = {"/w/inc\n"};
  EXPECT_FALSE(project.GenerateMakeFile());
  EXPECT_EQ(project.ErrorText, "Cannot write makefile: unusable name '/w/inc\n'.");
  project.Lists[psIncludeDir].clear();
  // An option is split into words at blanks; no word can carry a NUL, which
  // would end make's reading of the line.
  for (int slot : {psAsemblerOptions, psLinkerOptions, psC89Options}) {
    // The s suffix keeps the whole four-character text; as a plain C string it would end at the
    // NUL and pass as "-D". The message must name the bad entry, not the valid "-v" before it.
    const TextList options = {"-v", "-D\0x"s};
    project.Lists[slot] = options;
    EXPECT_FALSE(project.GenerateMakeFile()) << slot;
    EXPECT_EQ(project.ErrorText, "Cannot write makefile: unusable option '-D\0x'."s);
    EXPECT_EQ(project.Lists[slot], options);
    project.Lists[slot].clear();
  }
  EXPECT_EQ(qv_test::run("ls -A '" + dir + "'"), "");
  project.Lists[psIncludeDir] = {"/w/inc=1;x|y%"};  // fine inside a command word
  EXPECT_TRUE(project.GenerateMakeFile()) << project.ErrorText;
  // Parentheses are refused only where the name ends with one, as in "/w/p/lib(m)" above.
  project.Lists[psFiles] = {"/w/p/a.s", "/w/p/lib(m).a", "/w/p(1)/b.o"};  // no member of an archive
  EXPECT_TRUE(project.GenerateMakeFile()) << project.ErrorText;

  TProject unnamed;
  EXPECT_FALSE(unnamed.GenerateMakeFile());
  EXPECT_EQ(unnamed.ErrorText, "Cannot write makefile.");
  // Only an absolute project name is accepted, so relative and empty ones fail even with a usable
  // source list.
  for (const char* name : {"demo.proj", "p/demo.proj", ""}) {
    TProject relative;
    relative.FileName = name;
    relative.Lists[psFiles] = {"/w/p/a.s"};
    EXPECT_FALSE(relative.GenerateMakeFile()) << name;
    EXPECT_EQ(relative.ErrorText, "Cannot write makefile.");
  }
}

TEST_F(Makefile, MissingFolderOrFailedWriteKeepsTheOldMakefile) {
  project.Lists[psIsDefault] = {"TRUE"};
  project.Lists[psFiles] = {dir + "a.s"};
  project.Lists[psObjectFiles] = {"before"};
  writeFile(dir + "makefile", "old rules");
  // The limit of 16 bytes is too small for the new text but not for the nine bytes already there.
  // The lambda returns false only if generation fails with exactly this message.
  EXPECT_TRUE(plugin_test::failsWithFileSizeLimit(
      16, [&] { return project.GenerateMakeFile() || project.ErrorText != "Cannot write makefile."; }));
  EXPECT_EQ(readFile(dir + "makefile"), "old rules");
  // Nothing but the old makefile may remain, so a partly written file has to be removed on
  // failure.
  EXPECT_EQ(qv_test::run("ls -A " + dir), "makefile\n");

  project.FileName = dir + "missing/demo.proj";
  EXPECT_FALSE(project.GenerateMakeFile());
  EXPECT_EQ(project.ErrorText, "Cannot write makefile.");
  // The object list is filled in during generation, so a failed run has to put the earlier value
  // back.
  EXPECT_EQ(project.Lists[psObjectFiles], TextList{"before"});
  EXPECT_EQ(project.Lists[psFiles], TextList{dir + "a.s"});
}

}  // namespace
