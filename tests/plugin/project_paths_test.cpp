// Path operations of projects: folders and components, the relative form
// stored in project files and its way back, and the ".proj" name.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "qv_test_support.h"
#include "qvplugin_project.h"

namespace {

// Each pair is checked in both directions: absolute must turn into stored, and stored back into
// absolute.
struct RelativeCase {
  const char* absolute;
  const char* stored;
};

// With the project in /w/p, "/w/lib/x.a" shares only /w, so one ".." leaves p and "lib/x.a"
// follows. "/x/y/z.c" shares nothing and climbs two levels to the root.
TEST(ProjectPaths, RelativeFormAndBackAgainstTheProjectFolder) {
  const RelativeCase cases[] = {
      {"/w/p/src/a.c", "///src/a.c"},
      {"/w/p/a.c", "///a.c"},
      {"/w/lib/x.a", "///../lib/x.a"},
      {"/x/y/z.c", "///../../x/y/z.c"},
      {"/a.c", "/a.c"},        // no folder in common to start from
      {"a.c", "a.c"},          // no folder at all
      {"d/x/y.c", "d/x/y.c"},  // another root
      {"", ""},
  };
  TProject project;
  // The folder is taken from FileName alone; neither the project nor the files have to exist.
  project.FileName = "/w/p/demo.proj";
  for (const RelativeCase& c : cases) {
    std::string path = c.absolute;
    project.PrepPathAsRelateve(path);
    EXPECT_EQ(path, c.stored) << c.absolute;
    project.RestorePathFromRelateve(path);
    EXPECT_EQ(path, c.absolute) << c.stored;
  }
}

// Input that is not in the plain form: backslashes, a final '/', a path converted already, and
// stored paths with nothing left to name or too many steps up.
TEST(ProjectPaths, ConversionEdges) {
  TProject project;
  project.FileName = "\\w\\p\\demo.proj";
  std::string path = "\\w\\p\\src\\a.c";  // '\' reads as '/'
  project.PrepPathAsRelateve(path);
  EXPECT_EQ(path, "///src/a.c");
  path = "/w/p/inc/";  // a folder loses its final '/'
  project.PrepPathAsRelateve(path);
  EXPECT_EQ(path, "///inc");
  path = "///keep";  // already relative
  project.PrepPathAsRelateve(path);
  EXPECT_EQ(path, "///keep");

  // The mark with nothing behind it restores to an empty path, not to the project's folder.
  path = "///";
  project.RestorePathFromRelateve(path);
  EXPECT_EQ(path, "");
  project.FileName = "/demo.proj";  // climbing past the root stops there
  path = "///../../x.c";
  project.RestorePathFromRelateve(path);
  EXPECT_EQ(path, "/x.c");
  path = "///..";
  project.RestorePathFromRelateve(path);
  EXPECT_EQ(path, "/");
}

TEST(ProjectPaths, ConversionTimeGrowsWithThePathsLength) {
  const size_t n = 300000;  // components: a conversion of quadratic time would take minutes
  // deep becomes "/d/d/.../" and ups "/../..", with n parts each.
  std::string deep = "/", ups;
  for (size_t i = 0; i < n; ++i) {
    deep += "d/";
    ups += "/..";
  }
  struct Case {
    std::string projectFile;
    std::string absolute;
    std::string stored;
  };
  // The three cases stress different work: a long common beginning, a climb of n levels, and a
  // descent of n levels. substr(1) drops the first '/' of deep because "///" already supplies it.
  const Case cases[] = {
      {deep + "demo.proj", deep + "src/a.c", "///src/a.c"},
      {deep + "demo.proj", "/e/x.c", "//" + ups + "/e/x.c"},
      {"/w/p/demo.proj", "/w/p" + deep + "x.c", "///" + deep.substr(1) + "x.c"},
  };
  const auto start = std::chrono::steady_clock::now();
  for (const Case& c : cases) {
    TProject project;
    project.FileName = c.projectFile;
    std::string path = c.absolute;
    project.PrepPathAsRelateve(path);
    EXPECT_EQ(path, c.stored);
    project.RestorePathFromRelateve(path);
    EXPECT_EQ(path, c.absolute);
  }
  // A stored path climbing far past the root, in a project file.
  const std::string dir = qv_test::makeTempDir("plugin_deep_");
  // The project lies only a few folders deep, so nearly all of these steps up fall beyond the root
  // and must be ignored cheaply.
  std::string climb = "///";
  for (size_t i = 0; i < n; ++i) climb += "../";
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before the project opens it. The text may stop after Files.
  std::ofstream(dir + "deep.proj")
      << "DO-Durized;\n\nLanguage#DO-Durized-V2;\n\nIncludeDir#;\n\nLibDir#;\n\nLibs#;\n\nFiles#" << climb
      << "x.c;\n\n";
  TProject project((dir + "deep.proj").c_str());
  EXPECT_FALSE(project.ErrorFlag) << project.ErrorText;
  EXPECT_EQ(project.Lists[psFiles], TextList{"/x.c"});
  // The limit covers the conversions and the file read together, on a clock that setting the
  // system time doesn't move.
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 5.0);
}

// Get_Folder gives the text before the first '/' with a '/' put in front, so "/w" yields just "/".
// Get_Folder_FileName gives the last component the same way, but nothing when the path has no
// folder.
TEST(ProjectPaths, FolderAndComponentOperations) {
  EXPECT_EQ(TProject::Prep_Folder("/w/p/demo.proj"), "/w/p");
  EXPECT_EQ(TProject::Prep_Folder("/w/p/"), "/w");
  EXPECT_EQ(TProject::Prep_Folder("demo.proj"), "");
  EXPECT_EQ(TProject::Get_Folder("C:/w"), "/C:");
  EXPECT_EQ(TProject::Get_Folder("/w"), "/");
  EXPECT_EQ(TProject::Get_Folder(""), "/");
  EXPECT_EQ(TProject::Get_Folder_FileName("/w/a.c"), "/a.c");
  EXPECT_EQ(TProject::Get_Folder_FileName("/w/p/"), "/p");
  EXPECT_EQ(TProject::Get_Folder_FileName("a.c"), "");

  // Rem_Folder shortens its argument and returns the part removed, from the front with false and
  // from the back with true. A component standing alone is cleared without being returned, so the
  // caller can't recover it from the result.
  std::string path = "w/p/src";
  EXPECT_EQ(TProject::Rem_Folder(path, false), "/w");
  EXPECT_EQ(path, "p/src");
  EXPECT_EQ(TProject::Rem_Folder(path, true), "/src");
  EXPECT_EQ(path, "p");
  EXPECT_EQ(TProject::Rem_Folder(path, true), "");
  EXPECT_EQ(path, "");
}

// Only the last extension is looked at: "demo.v2.proj" already ends in ".proj" and stays, while
// ".txt" is replaced.
TEST(ProjectPaths, ProjectExtensionReplacesOnlyInTheLastComponent) {
  const std::pair<const char*, const char*> cases[] = {
      {"/w/p/demo", "/w/p/demo.proj"},
      {"/w/p/demo.txt", "/w/p/demo.proj"},
      {"/w/p/demo.proj", "/w/p/demo.proj"},
      {"/w/my.d/demo", "/w/my.d/demo.proj"},
      {"/w/my.d/demo.v2.proj", "/w/my.d/demo.v2.proj"},
  };
  for (const auto& c : cases) EXPECT_EQ(withProjectExtension(c.first), c.second) << c.first;
  EXPECT_EQ(baseNameOf("/w/my.d/demo"), "demo");
  EXPECT_EQ(baseNameOf("/w/p/demo.proj"), "demo");
}

}  // namespace
