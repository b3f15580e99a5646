// A project made through the plug-in functions, built by its generated
// makefile with the real qv-as and qv-ld: names full of shell and make
// syntax build, rebuild nothing the second time, clean up, and run nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "plugin_test_support.h"
#include "qvplugin_api.h"

using qv_test::readFile;

namespace {

#if defined(QV_LD_PATH) && defined(QV_AS_PATH)

// Inside single quotes the shell expands nothing, so only the quote itself needs care: it closes
// the string, adds an escaped quote and opens it again, turning it's into 'it'\''s'.
std::string shellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// The exit status of `command` and its output.
int runStatus(const std::string& command, std::string& output) {
  // Standard error joins the output, and the echo puts the exit status behind everything the
  // command printed. Searching from the end finds that marker even if the command printed
  // "status=" itself.
  output = qv_test::run(command + " 2>&1; echo \"status=$?\"");
  size_t at = output.rfind("status=");
  int status = at == std::string::npos ? -1 : std::stoi(output.substr(at + 7));
  output.erase(at);
  return status;
}

TEST(BuildEndToEnd, GeneratedMakefileBuildsTheImage) {
  const std::string dir = qv_test::makeTempDir("plugin_e2e_");
  // The name mixes both quote kinds, blanks, a variable, a # that starts a comment in make, and a
  // command substitution that would create a file named pwned if a shell ever ran it.
  const std::string folder = dir + "p 'q' \"d\" $x $(touch pwned) #1/";
  const std::string tools = dir + "tools/";
  const std::string source = folder + "s 'it' $HOME.s";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(tools.c_str(), 0755), 0);
  // The project takes a single tools folder, so links bring both programs together in one.
  ASSERT_EQ(symlink(QV_AS_PATH, (tools + "qv-as").c_str()), 0);
  ASSERT_EQ(symlink(QV_LD_PATH, (tools + "qv-ld").c_str()), 0);
  plugin_test::writeFile(source, readFile(std::string(QV_FIXTURES_DIR) + "/../../examples/sum.s"));

  const std::string settings = dir + "QV.log";
  // ConfigFile points into this local string, so it is set back to null before the test ends.
  ConfigFile = settings.c_str();
  std::string text;
  ProjInitNew(text);
  ProjDefineHeadder("Files#")->assign({source});
  // FALSE makes the project's own processor, build kind and tools folder count instead of the
  // global settings.
  ProjDefineHeadder("IsDefault#")->assign({"FALSE"});
  ProjDefineHeadder("ProcessorType#")->assign({"QVp5200000001"});
  ProjDefineHeadder("CompileType#")->assign({"REL"});
  ProjDefineHeadder("BinStr#")->assign({tools});
  ASSERT_TRUE(ProjSave((folder + "demo").c_str())) << Project->ErrorText;
  ASSERT_TRUE(ProjMake()) << Project->ErrorText;
  ProjDeInitAll();
  ConfigFile = nullptr;

  const std::string image = folder + "demo.imagebin";
  const std::string object = folder + "s 'it' $HOME.o";
  std::string output;
  ASSERT_EQ(runStatus("cd " + shellQuote(dir) + " && make -C " + shellQuote(folder), output), 0) << output;
  ASSERT_TRUE(exists(image)) << output;
  EXPECT_TRUE(exists(object));
  const std::string header = qv_test::run("readelf -h " + shellQuote(image));
  EXPECT_NE(header.find("EXEC"), std::string::npos) << header;
  EXPECT_NE(header.find("0x8200"), std::string::npos) << header;

  // With -q make runs no command and returns 0 only if everything is up to date.
  EXPECT_EQ(runStatus("make -q -C " + shellQuote(folder), output), 0) << "second make would rebuild:\n" << output;
  EXPECT_EQ(runStatus("make -C " + shellQuote(folder), output), 0);
  // make echoes the commands it runs, and both tool names contain "qv-".
  EXPECT_EQ(output.find("qv-"), std::string::npos) << output;

  EXPECT_EQ(runStatus("make -C " + shellQuote(folder) + " clean", output), 0) << output;
  EXPECT_FALSE(exists(image));
  EXPECT_FALSE(exists(object));
  EXPECT_TRUE(exists(source));
  // The match is on whole names, so the folder that merely contains the word does not count.
  EXPECT_EQ(qv_test::run("find " + shellQuote(dir) + " -name pwned"), "");
}

#else

TEST(BuildEndToEnd, GeneratedMakefileBuildsTheImage) { GTEST_SKIP() << "qv-as or qv-ld not built"; }

#endif

}  // namespace
