// The settings listing of whole scripts, through the listing tool: fixture
// scripts under tests/fixtures/qvld with their expected standard output
// (<name>.out) and diagnostics (<name>.err).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>

#include "qv_test_support.h"

namespace {

const std::string kFixtures = std::string(QV_FIXTURES_DIR) + "/qvld/";

struct ToolRun {
  std::string out;
  std::string err;
  int status;
};

// Runs the listing tool in the fixture directory, so that messages name the
// script as written.
ToolRun listing(const std::string& argument) {
  const std::string errFile = qv_test::makeTempDir("qvld_listing_") + "err";
  ToolRun run;
  const std::string command =
      "cd '" + kFixtures + "' && '" + QVLD_SCRIPT_LISTING_PATH + "' " + argument + " 2>'" + errFile + "'";
  FILE* pipe = popen(command.c_str(), "r");
  char chunk[4096];
  for (size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) run.out.append(chunk, n);
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.err = qv_test::readFile(errFile);
  return run;
}

TEST(ScriptListing, BuiltInScript) {
  ToolRun run = listing("--builtin");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, qv_test::readFile(kFixtures + "builtin.out"));
}

TEST(ScriptListing, FixtureScripts) {
  struct {
    const char* name;
    int status;
  } cases[] = {
      {"full", 0},
      {"stops_at_error", 1},
      {"warnings", 1},  // warnings are not counted; the open string at the end is an error
  };
  for (const auto& c : cases) {
    ToolRun run = listing(std::string(c.name) + ".ld");
    EXPECT_EQ(run.status, c.status) << c.name;
    EXPECT_EQ(run.out, qv_test::readFile(kFixtures + c.name + ".out")) << c.name;
    EXPECT_EQ(run.err, qv_test::readFile(kFixtures + c.name + ".err")) << c.name;
  }
}

TEST(ScriptListing, MissingScript) {
  ToolRun run = listing("nosuch.ld");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "qv-ld: fatal error: can't open script file 'nosuch.ld' for reading\n");
}

}  // namespace
