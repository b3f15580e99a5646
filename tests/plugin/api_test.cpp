// The project functions of the IDE plug-in: the open projects and the
// current one, their lists, saving and building through them (what a save
// may replace, devices on a private tmpfs), and the settings file with its
// list of open projects.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <vector>

#include "memory_budget.h"
#include "plugin_test_support.h"
#include "qvplugin_api.h"

using plugin_test::fixture;
using plugin_test::writeFile;
using qv_test::readFile;

namespace {

// Each test starts with no project open and its own settings file.
class ProjectApi : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = qv_test::makeTempDir("plugin_api_");
    settings = dir + "QV.log";
    ConfigFile = settings.c_str();
  }
  void TearDown() override {
    ProjDeInitAll();
    ConfigFile = nullptr;
    ConfigFileInformation = TGlobalSettings();
  }
  TProject* newProject(const std::string& name = "") {
    std::string text;
    ProjInitNew(text);
    if (!name.empty()) *GetName() = name;
    return Project;
  }

  std::string dir;
  std::string settings;
};

const char* const kDefaultSettings =
    "Geany qv-dbg plugin v1.4.2\nqv-as\n../bin/\nqv-lcc\n \nTRUE\nIncludes#;\n\nFuncModel\nFALSE\nLibs#;\n\n"
    "qv-ld\nqv-ploader\nFALSE\nQVp5300000002\nTRUE\nTRUE\n@Projects@\n";

TEST_F(ProjectApi, NewAndOpenedProjects) {
  std::string text;
  EXPECT_FALSE(ProjIsInizialized());
  EXPECT_FALSE(ProjInitNew(text));
  EXPECT_EQ(text, "Can`t open specified file.");
  TProject* first = Project;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(*GetName(), "Add new project here");

  EXPECT_TRUE(ProjInitOpen(text, (dir + "missing.proj").c_str()));
  EXPECT_EQ(text, "Cannot open file.");
  EXPECT_TRUE(ProjInitOpen(text, fixture("v2_no_libs.proj").c_str()));
  EXPECT_EQ(text, "This DO-Durized file is damaged.");
  EXPECT_TRUE(ProjInitOpen(text, nullptr));
  EXPECT_EQ(Project, first);
  EXPECT_EQ(PList.size(), 1u);

  EXPECT_FALSE(ProjInitOpen(text, fixture("v2.proj").c_str()));
  EXPECT_EQ(text, "Can`t open specified file.");  // a success keeps the project's first text
  EXPECT_EQ(*GetName(), fixture("v2.proj"));
  EXPECT_EQ(PList.size(), 2u);
}

TEST_F(ProjectApi, ChoosingTheCurrentProject) {
  TProject* a = newProject("/w/p/demo.proj");
  TProject* b = newProject("/w/q/demo.proj");
  EXPECT_TRUE(SetPointerByName("C:\\w\\p\\demo.proj") == false);
  EXPECT_TRUE(SetPointerByName("\\w\\p\\demo.proj"));
  EXPECT_EQ(Project, a);
  EXPECT_FALSE(SetPointerByName("/w/Q/demo.proj"));
  EXPECT_FALSE(SetPointerByName(nullptr));
  EXPECT_EQ(Project, a);

  TProject stranger;
  SetPointer(&stranger);  // not an open project: ignored
  EXPECT_EQ(Project, a);
  SetPointer(b);
  EXPECT_EQ(Project, b);
  SetPointer(nullptr);
  EXPECT_FALSE(ProjIsInizialized());
  EXPECT_EQ(GetName(), nullptr);
}

TEST_F(ProjectApi, ClosingTheCurrentProjectKeepsItsNamesake) {
  TProject* first = newProject();
  TProject* second = newProject();  // both "Add new project here"
  first->Lists[psFiles] = {"/w/p/edited.s"};
  SetPointer(second);
  ProjDeInit();
  ASSERT_EQ(PList.size(), 1u);
  EXPECT_EQ(PList.front().get(), first);
  EXPECT_EQ(Project, first);
  EXPECT_EQ(first->Lists[psFiles], TextList{"/w/p/edited.s"});
  ProjDeInit();
  EXPECT_TRUE(PList.empty());
  EXPECT_EQ(Project, nullptr);
  ProjDeInit();  // nothing current: nothing happens
}

TEST_F(ProjectApi, ListsOfTheCurrentProject) {
  std::string out = "unchanged";
  GetFiles(out);
  EXPECT_EQ(out, "unchanged");
  EXPECT_EQ(ProjDefineHeadder("Files#"), nullptr);
  std::string path = "a\\b";
  CheckSlach(path);
  EXPECT_EQ(path, "a\\b");

  newProject();
  TextList* libs = ProjDefineHeadder("Libs#");
  ASSERT_EQ(libs, &Project->Lists[psLibs]);
  EXPECT_EQ(*libs, TextList{""});
  EXPECT_EQ(ProjDefineHeadder("Nope#"), nullptr);
  EXPECT_EQ(ProjDefineHeadder(nullptr), nullptr);
  ProjDefineHeadder("Files#")->assign({"a.c", "", "b.c"});
  GetFiles(out);
  EXPECT_EQ(out, "a.c,b.c");
  Project->Lists[psLinkerOptions] = {"-M"};
  GetLinkerOptions(out);
  EXPECT_EQ(out, "-M");
  CheckSlach(path);
  EXPECT_EQ(path, "a/b");
}

TEST_F(ProjectApi, SavingAndBuilding) {
  EXPECT_FALSE(ProjSave((dir + "x").c_str()));
  EXPECT_FALSE(ProjMake());
  newProject();
  EXPECT_FALSE(ProjSave(nullptr));  // never given a file
  EXPECT_FALSE(ProjMake());
  EXPECT_EQ(qv_test::run("ls -A " + dir), "");
  ProjDefineHeadder("Files#")->assign({dir + "a.s"});
  ProjDefineHeadder("IsDefault#")->assign({"TRUE"});
  ASSERT_TRUE(ProjSave((dir + "demo").c_str()));
  EXPECT_EQ(*GetName(), dir + "demo.proj");
  EXPECT_TRUE(ProjSave(nullptr));
  RestorGlobalSettingsToDefault();
  EXPECT_TRUE(ProjMake()) << Project->ErrorText;
  std::string objects;
  GetObjectFiles(objects);
  EXPECT_EQ(objects, dir + "a.o");
  EXPECT_NE(readFile(dir + "makefile").find("'../bin/qv-as'"), std::string::npos);

  // Slots opened for editing hold one empty element: no empty name reaches
  // a command.
  for (const char* key : {"IncludeDir#", "LibDir#", "Libs#"}) ProjDefineHeadder(key);
  ProjDefineHeadder("Files#")->push_front("");
  EXPECT_TRUE(ProjMake()) << Project->ErrorText;
  const std::string makefile = readFile(dir + "makefile");
  EXPECT_EQ(makefile.find("''"), std::string::npos) << makefile;
  EXPECT_NE(
      makefile.find("\n\t'../bin/qv-ld' '" + dir + "a.o' '../bin/../lib/QVp5300000002/soft_breakpoints.o'  --output="),
      std::string::npos)
      << makefile;
}

TEST_F(ProjectApi, SettingsWrittenWithTheSavedProjects) {
  EXPECT_FALSE(OpenResentProj());  // no settings file yet: one new project
  EXPECT_EQ(PList.size(), 1u);
  EXPECT_EQ(ConfigFileInformation.BinFolder, "../bin/");
  ProjSave((dir + "demo").c_str());
  newProject();
  ProjDeInitAll();
  EXPECT_EQ(readFile(settings), kDefaultSettings + dir + "demo.proj\n@END@");
  EXPECT_TRUE(PList.empty());
  EXPECT_EQ(Project, nullptr);

  // The next session opens the listed project and makes it current.
  EXPECT_TRUE(OpenResentProj());
  ASSERT_EQ(PList.size(), 1u);
  EXPECT_EQ(*GetName(), dir + "demo.proj");
}

TEST_F(ProjectApi, OlderSettingsReadAndWrittenBackCurrent) {
  std::string text = readFile(fixture("settings_v14.log"));
  const std::string project = fixture("v2.proj");
  text.replace(text.find("@END@"), 0, project + "\n" + dir + "gone.proj\n");
  // Written on Windows: every line ends in CR LF.
  for (size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 2) text.insert(at, "\r");
  writeFile(settings, text);
  EXPECT_TRUE(OpenResentProj());
  const TGlobalSettings& s = ConfigFileInformation;
  EXPECT_EQ(s.AssemblerName, "qv-as-old");
  EXPECT_EQ(s.BinFolder, "/opt/d6/bin/");
  EXPECT_EQ(s.SettingText, " ");
  EXPECT_FALSE(s.DebugBuild);
  EXPECT_EQ(s.Includes, (TextList{"/opt/d6/inc", "/usr/d6/inc"}));
  EXPECT_EQ(s.UseJtag, 1);
  EXPECT_TRUE(s.CygwinPaths);
  EXPECT_EQ(s.Libs, TextList{"/opt/d6/libc.a"});
  EXPECT_TRUE(s.SettingFlagB);
  EXPECT_EQ(s.ProcessorType, "QVp5200000001");
  EXPECT_FALSE(s.SettingFlagA);
  EXPECT_TRUE(s.SettingFlagC);
  ASSERT_EQ(PList.size(), 1u);  // the gone project is dropped
  EXPECT_EQ(*GetName(), project);

  ProjDeInitAll();
  EXPECT_EQ(
      readFile(settings),
      "Geany qv-dbg plugin v1.4.2\nqv-as-old\n/opt/d6/bin/\nqv-lcc\n \nFALSE\nIncludes#/opt/d6/inc,/usr/d6/inc;\n\n"
      "JTAG\nTRUE\nLibs#/opt/d6/libc.a;\n\nqv-ld\nqv-ploader\nTRUE\nQVp5200000001\nFALSE\nTRUE\n@Projects@\n" +
          project + "\n@END@");
}

// A line of the settings file is read whole however long: a tools folder
// of 1500 characters is one value, and the fields after it stay in place.
TEST_F(ProjectApi, LongSettingsLinesAreReadWhole) {
  const std::string folder = "/" + std::string(1500, 'b') + "/";
  std::string text = kDefaultSettings;
  text.replace(text.find("../bin/"), 7, folder);
  writeFile(settings, text + fixture("v2.proj") + "\n@END@");
  EXPECT_TRUE(OpenResentProj());
  EXPECT_EQ(ConfigFileInformation.BinFolder, folder);
  EXPECT_EQ(ConfigFileInformation.CompilerName, "qv-lcc");
  EXPECT_EQ(ConfigFileInformation.ProcessorType, "QVp5300000002");
  EXPECT_EQ(PList.size(), 1u);
}

TEST_F(ProjectApi, BadSettingsFilesGiveDefaultsAndOneNewProject) {
  const std::string texts[] = {
      "",
      std::string("\x7f"
                  "ELF\0\0\x01",
                  7),
      "Geany qv-dbg plugin v2\nx\n",
      "Geany qv-dbg plugin v1.4.2\nqv-as\n",  // cut short
      std::string(kDefaultSettings).replace(0, 26, "Geany qv-dbg plugin v1.4.2 "),
      std::string(kDefaultSettings) + "\n",  // no project listed
  };
  for (const std::string& text : texts) {
    writeFile(settings, text);
    EXPECT_FALSE(OpenResentProj()) << text;
    EXPECT_EQ(PList.size(), 1u);
    EXPECT_TRUE(isUnnamed(*Project));
    PList.clear();
    Project = nullptr;
  }
  writeFile(settings, "Geany qv-dbg plugin v1.1\r\nqv-as\r\nBIN\r\n");
  EXPECT_FALSE(OpenResentProj());
  EXPECT_EQ(ConfigFileInformation.BinFolder, "BIN");  // what was read stays in effect
  EXPECT_EQ(ConfigFileInformation.LinkerName, "");
}

TEST_F(ProjectApi, UnwritableSettingsKeepTheOldFileAndReleaseProjects) {
  writeFile(settings, "old settings");
  RestorGlobalSettingsToDefault();
  const std::map<std::string, std::function<void()>> breakers = {
      {"include with ','", [] { ConfigFileInformation.Includes = {"/a,b"}; }},
      {"library with ';'", [] { ConfigFileInformation.Libs = {"/a;b"}; }},
      {"text with a line end", [] { ConfigFileInformation.BinFolder = "/opt\n"; }},
      {"project name with a line end", [this] { newProject(dir + "a\rb.proj"); }},
  };
  for (const auto& breaker : breakers) {
    RestorGlobalSettingsToDefault();
    newProject(dir + "ok.proj");
    breaker.second();
    ProjDeInitAll();
    EXPECT_EQ(readFile(settings), "old settings") << breaker.first;
    EXPECT_TRUE(PList.empty());
    EXPECT_EQ(Project, nullptr);
  }
  RestorGlobalSettingsToDefault();
  EXPECT_TRUE(plugin_test::failsWithFileSizeLimit(32, [] {
    ProjDeInitAll();
    return false;
  }));
  EXPECT_EQ(readFile(settings), "old settings");
  EXPECT_EQ(qv_test::run("ls -A " + dir), "QV.log\n");
}

// A project file made of records "KEY#values", each ended by ";" and an
// empty line, after the header.
std::string projectText(const std::vector<std::string>& records, const char* end = ";\n\n") {
  std::string text = "DO-Durized;\n\n";
  for (const std::string& record : records) text += record + end;
  return text;
}

// A NUL byte in the options of a project file reads back as it is, and no
// makefile is written with it (make would stop on it); the makefile there
// stays as it was.
TEST_F(ProjectApi, OptionsHoldingANulBuildNoMakefile) {
  using namespace std::string_literals;
  writeFile(dir + "makefile", "old rules");
  for (const std::string& options : {"AsemblerOptions#-v,-D\0x"s, "LinkerOptions#-M -D\0x"s}) {
    SCOPED_TRACE(options.substr(0, options.find('#')));
    writeFile(dir + "demo.proj", projectText({"Language#DO-Durized-V2", "IncludeDir#", "LibDir#", "Libs#",
                                              "Files#///a.s", options, "BinStr#/opt/d6/bin/", "IsDefault#FALSE"}));
    std::string text;
    ASSERT_FALSE(ProjInitOpen(text, (dir + "demo.proj").c_str())) << text;
    EXPECT_FALSE(ProjMake());
    const std::string option = options.substr(options.find_last_of(",#") + 1);
    EXPECT_EQ(Project->ErrorText, "Cannot write makefile: unusable option '" + option + "'.");
    EXPECT_EQ(readFile(dir + "makefile"), "old rules");
    ProjDeInit();
  }
}

TEST_F(ProjectApi, DamagedProjectFilesKeepWhatTheyHold) {
  using Records = std::vector<std::string>;
  const Records intact = {
      "Language#DO-Durized-V2",
      "IncludeDir#///inc",
      "LibDir#/opt/d6/lib",
      "Libs#/opt/d6/libm.a",
      "Files#///src/a.s,m.c",
      "AsemblerOptions#-v",
      "LinkerOptions#-T,d6.ld",
      "C89Options#-O2",
      "ProcessorType#QVp5200000001",
      "CompileType#REL",
      "AsmStr#as",
      "CStr#c",
      "LinkStr#ld",
      "Crt0Str#crt0",
      "BinStr#/opt/d6/bin",
      "UploadStr#up",
      "UploadType#jtag",
      "DebTarget#sim",
      "IsDefault#FALSE",
  };
  const std::map<int, TextList> read = {
      {psIncludeDir, {dir + "inc"}},
      {psLibDir, {"/opt/d6/lib"}},
      {psLibs, {"/opt/d6/libm.a"}},
      {psFiles, {dir + "src/a.s", "m.c"}},
      {psAsemblerOptions, {"-v"}},
      {psLinkerOptions, {"-T", "d6.ld"}},
      {psC89Options, {"-O2"}},
      {psProcessorType, {"QVp5200000001"}},
      {psCompileType, {"REL"}},
      {psAsmStr, {"as"}},
      {psCStr, {"c"}},
      {psLinkStr, {"ld"}},
      {psCrt0Str, {"crt0"}},
      {psBinStr, {"/opt/d6/bin"}},
      {psUploadStr, {"up"}},
      {psUploadType, {"jtag"}},
      {psDebTarget, {"sim"}},
      {psIsDefault, {"FALSE"}},
  };
  auto without = [&](const char* key) {
    Records records = intact;
    records.erase(std::find_if(records.begin(), records.end(), [&](const auto& r) { return r.rfind(key, 0) == 0; }));
    return records;
  };
  auto swapped = [&](size_t a, size_t b) {
    Records records = intact;
    std::swap(records[a], records[b]);
    return records;
  };
  auto cutAt = [&](const char* text) {
    const std::string whole = projectText(intact);
    return whole.substr(0, whole.find(text));
  };
  Records reversed(intact.rbegin(), intact.rend());
  Records twice = intact;  // of two records of one key, the first counts
  twice.insert(twice.begin() + 1, "Files#x.s");
  twice.push_back("IsDefault#TRUE");
  Records unknown = intact;
  unknown.insert(unknown.begin() + 7, "Comment#made by hand");
  TextList empty = {""};
  struct Case {
    const char* what;
    std::string text;
    std::map<int, TextList> changed;  // slots read other than from the intact file
  };
  const Case cases[] = {
      {"intact", projectText(intact), {}},
      {"no assembler options", projectText(without("AsemblerOptions#")), {{psAsemblerOptions, empty}}},
      {"two option records swapped", projectText(swapped(5, 6)), {}},
      {"two path records swapped", projectText(swapped(1, 4)), {}},
      {"every record in reverse order", projectText(reversed), {}},
      {"records duplicated", projectText(twice), {{psFiles, {"x.s"}}}},
      {"a record of an unknown key", projectText(unknown), {}},
      {"no empty lines between records", projectText(intact, ";\n"), {}},
      {"CR LF line ends", projectText(intact, ";\r\n\r\n"), {}},
      {"ending after the linker options",
       cutAt("C89Options#"),
       {{psC89Options, empty},
        {psProcessorType, empty},
        {psCompileType, empty},
        {psAsmStr, empty},
        {psCStr, empty},
        {psLinkStr, empty},
        {psCrt0Str, empty},
        {psBinStr, empty},
        {psUploadStr, empty},
        {psUploadType, empty},
        {psDebTarget, empty},
        {psIsDefault, {"TRUE"}}}},
      {"ending inside a record",
       cutAt("bin;"),
       {{psBinStr, empty}, {psUploadStr, empty}, {psUploadType, empty}, {psDebTarget, empty}, {psIsDefault, {"TRUE"}}}},
  };
  for (const Case& c : cases) {
    const std::string path = dir + "damaged.proj";
    writeFile(path, c.text);
    std::string text;
    ASSERT_FALSE(ProjInitOpen(text, path.c_str())) << c.what << ": " << text;
    std::map<int, TextList> expected = read;
    for (const auto& slot : c.changed) expected[slot.first] = slot.second;
    for (const auto& slot : expected)
      EXPECT_EQ(Project->Lists[slot.first], slot.second) << c.what << ", slot " << slot.first;

    // What was read is what a save keeps.
    ASSERT_TRUE(ProjSave(nullptr)) << c.what;
    ProjDeInit();
    ASSERT_FALSE(ProjInitOpen(text, path.c_str())) << c.what << ": " << text;
    for (const auto& slot : expected)
      EXPECT_EQ(Project->Lists[slot.first], slot.second) << c.what << ", saved slot " << slot.first;
    ProjDeInit();
  }

  // Without a path record the file is no project: nothing opens to be saved.
  for (const std::string& text :
       {projectText(without("IncludeDir#")), projectText(without("Libs#")), cutAt("Files#")}) {
    writeFile(dir + "damaged.proj", text);
    std::string why;
    EXPECT_TRUE(ProjInitOpen(why, (dir + "damaged.proj").c_str())) << text;
    EXPECT_EQ(why, "This DO-Durized file is damaged.");
    EXPECT_EQ(Project, nullptr);
  }
}

TEST_F(ProjectApi, FailedSaveKeepsTheProjectAndItsName) {
  newProject();
  ProjDefineHeadder("Files#")->assign({dir + "src/a.s"});
  ASSERT_TRUE(ProjSave((dir + "demo").c_str()));
  const std::string saved = readFile(dir + "demo.proj");
  writeFile(dir + "plain", "");
  for (const std::string& elsewhere : {dir + "missing/demo", dir + "plain/demo", std::string("")}) {
    EXPECT_FALSE(ProjSave(elsewhere.c_str())) << elsewhere;
    EXPECT_EQ(Project->ErrorText, "Can`t write to the file.");
    EXPECT_EQ(*GetName(), dir + "demo.proj") << elsewhere;
    EXPECT_EQ(Project->Lists[psFiles], TextList{dir + "src/a.s"});
    EXPECT_EQ(Project->Lists[psProjectPath], TextList{dir});
  }
  // A plain save still goes to the project's own file, and the next
  // session finds it there.
  ProjDefineHeadder("Files#")->push_back(dir + "b.s");
  ASSERT_TRUE(ProjSave(nullptr));
  EXPECT_NE(readFile(dir + "demo.proj"), saved);
  ProjDeInitAll();
  EXPECT_TRUE(OpenResentProj());
  ASSERT_EQ(PList.size(), 1u);
  EXPECT_EQ(*GetName(), dir + "demo.proj");
  EXPECT_EQ(Project->Lists[psFiles], (TextList{dir + "src/a.s", dir + "b.s"}));
}

TEST_F(ProjectApi, SavingThroughALinkWritesTheLinkedFile) {
  ASSERT_EQ(mkdir((dir + "real").c_str(), 0755), 0);
  writeFile(dir + "real/demo.proj", readFile(fixture("v2.proj")));
  ASSERT_EQ(chmod((dir + "real/demo.proj").c_str(), 0640), 0);
  ASSERT_EQ(symlink("real/demo.proj", (dir + "hop.proj").c_str()), 0);  // relative, two links
  ASSERT_EQ(symlink((dir + "hop.proj").c_str(), (dir + "demo.proj").c_str()), 0);
  std::string text;
  ASSERT_FALSE(ProjInitOpen(text, (dir + "demo.proj").c_str())) << text;
  ProjDefineHeadder("LinkerOptions#")->assign({"-M", "-v"});
  ASSERT_TRUE(ProjSave(nullptr)) << Project->ErrorText;

  struct stat st;
  for (const char* link : {"demo.proj", "hop.proj"}) {
    ASSERT_EQ(lstat((dir + link).c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << link;
  }
  ASSERT_EQ(stat((dir + "real/demo.proj").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_NE(readFile(dir + "real/demo.proj").find("\nLinkerOptions#-M,-v;\n"), std::string::npos);
  EXPECT_EQ(qv_test::run("ls -A " + dir + "real"), "demo.proj\n");

  // A link in a loop is no file to write.
  ASSERT_EQ(symlink("loop.proj", (dir + "loop.proj").c_str()), 0);
  EXPECT_FALSE(ProjSave((dir + "loop").c_str()));
  EXPECT_EQ(*GetName(), dir + "demo.proj");
}

// The three saves of the project manager, each a temporary renamed onto
// its file in `folder`: the settings file (ProjDeInitAll, which gives no
// result: -1), a project (ProjSave) and its makefile (ProjMake).
struct Save {
  const char* what;
  const char* file;
  std::function<int(const std::string& folder)> run;
};

const std::vector<Save>& saves() {
  static const std::vector<Save> all = {
      {"settings", "QV.log",
       [](const std::string& folder) {
         static std::string path;
         path = folder + "QV.log";
         const char* kept = ConfigFile;
         ConfigFile = path.c_str();
         std::string ignored;
         ProjInitNew(ignored);
         ProjDeInitAll();
         ConfigFile = kept;
         return -1;
       }},
      {"project", "demo.proj",
       [](const std::string& folder) {
         std::string text;
         ProjInitNew(text);
         ProjDefineHeadder("Files#")->assign({folder + "a.s"});
         const bool saved = ProjSave((folder + "demo").c_str());
         const bool kept = saved || (Project->ErrorText == "Can`t write to the file." && isUnnamed(*Project));
         ProjDeInit();
         return kept ? saved : 2;
       }},
      {"makefile", "makefile",
       [](const std::string& folder) {
         std::string text;
         ProjInitNew(text);
         *GetName() = folder + "demo.proj";
         ProjDefineHeadder("Files#")->assign({folder + "a.s"});
         ProjDefineHeadder("IsDefault#")->assign({"TRUE"});
         const bool made = ProjMake();
         const bool kept = made || Project->ErrorText == "Cannot write makefile.";
         ProjDeInit();
         return kept ? made : 2;
       }},
  };
  return all;
}

// Each save, to its file named directly and through a symbolic link, where
// `makeNode` made what is there (in a folder of its own under `base`). A
// regular file is replaced: the save succeeds and a new file stands there.
// Anything else is a failed save that leaves it as it was and no temporary
// beside it. What went otherwise, one line each; empty when all went well.
std::string saveFailures(const std::string& base, const std::function<bool(const std::string&)>& makeNode,
                         bool replaced) {
  std::string failures;
  int round = 0;
  for (const Save& save : saves()) {
    for (bool throughLink : {false, true}) {
      const std::string folder = base + std::to_string(round++) + "/";
      const std::string row = std::string(save.what) + (throughLink ? " through a link: " : ": ");
      const std::string node = folder + (throughLink ? "node" : save.file);
      struct stat before, after;
      if (mkdir(folder.c_str(), 0755) != 0 || !makeNode(node) || lstat(node.c_str(), &before) != 0 ||
          (throughLink && symlink("node", (folder + save.file).c_str()) != 0)) {
        failures += row + "cannot be set up\n";
        continue;
      }
      const int result = save.run(folder);
      if (result == 2) failures += row + "another failure or a changed project\n";
      if (result != -1 && result != 2 && (result == 1) != replaced) failures += row + "wrong result\n";
      const bool same = lstat(node.c_str(), &after) == 0 && after.st_ino == before.st_ino &&
                        after.st_mode == before.st_mode;
      if (replaced && (same || !S_ISREG(after.st_mode))) failures += row + "not replaced\n";
      if (!replaced && !same) failures += row + "replaced\n";
      const std::string entries = qv_test::run("ls -A '" + folder + "' | wc -l");
      if (entries != (throughLink ? "2\n" : "1\n")) failures += row + entries + " entries\n";
    }
  }
  return failures;
}

bool makeRegularFile(const std::string& path) {
  writeFile(path, "old");
  return true;
}
bool makeFifo(const std::string& path) { return mkfifo(path.c_str(), 0600) == 0; }
bool makeFolder(const std::string& path) { return mkdir(path.c_str(), 0755) == 0; }
// A character device node; 0:0 is the one a user namespace may make.
bool makeDevice(const std::string& path) { return mknod(path.c_str(), S_IFCHR | 0600, makedev(0, 0)) == 0; }

// A save replaces only a regular file (or a missing name): a FIFO, a folder
// or a socket, named directly or through a link, fails the save and stays.
TEST_F(ProjectApi, SavesReplaceOnlyRegularFiles) {
  EXPECT_EQ(saveFailures(dir + "regular", makeRegularFile, true), "");
  EXPECT_EQ(saveFailures(dir + "fifo", makeFifo, false), "");
  EXPECT_EQ(saveFailures(dir + "folder", makeFolder, false), "");
  EXPECT_EQ(saveFailures(dir + "socket", qv_test::makeSocketFile, false), "");
}

// The same for a device, on a tmpfs of a mount namespace of its own: the
// node is no one else's, and a save that went wrong would touch nothing of
// the machine's.
TEST_F(ProjectApi, SavesLeaveADeviceAlone) {
  const std::string tmpfs = qv_test::makeTempDir("plugin_device_");
  const std::string failures = plugin_test::inPrivateTmpfs(tmpfs, [&]() -> std::string {
    if (!makeDevice(tmpfs + "probe")) return "unavailable: no device node on a private tmpfs here";
    return saveFailures(tmpfs + "regular", makeRegularFile, true) + saveFailures(tmpfs + "device", makeDevice, false);
  });
  if (failures.rfind("unavailable: ", 0) == 0) GTEST_SKIP() << failures;
  EXPECT_EQ(failures, "");
}

TEST_F(ProjectApi, NamesUpToTheFileNameLimitSave) {
  newProject();
  ProjDefineHeadder("Files#")->assign({dir + "a.s"});
  // 250 bytes with ".proj": the temporary's name is cut to fit, in one of
  // the two wide names inside a two-byte character.
  std::string wide;
  for (int i = 0; i < 122; ++i) wide += "\xc3\xa9";
  for (const std::string& name : {std::string(245, 'n'), "x" + wide, wide + "y"}) {
    ASSERT_TRUE(ProjSave((dir + name).c_str())) << name.size();
    EXPECT_EQ(*GetName(), dir + name + ".proj");
    EXPECT_EQ(qv_test::run("ls -A " + dir), name + ".proj\n");
    EXPECT_TRUE(ProjSave(nullptr));  // replacing it too
    ASSERT_EQ(unlink((dir + name + ".proj").c_str()), 0);
  }
}

TEST_F(ProjectApi, NewProjectSavedAndReopenedBuildsAsBefore) {
  RestorGlobalSettingsToDefault();  // the global settings would build another way
  const std::string tools = dir + "tools/";
  for (bool touched : {false, true}) {
    newProject();
    ProjDefineHeadder("Files#")->assign({dir + "a.s", dir + "m.c"});
    ProjDefineHeadder("BinStr#")->assign({tools});
    ProjDefineHeadder("ProcessorType#")->assign({"QVp5200000001"});
    if (touched) ProjDefineHeadder("IsDefault#");  // opened for editing: one empty value
    ASSERT_TRUE(ProjSave((dir + "demo").c_str()));
    ASSERT_TRUE(ProjMake()) << Project->ErrorText;
    const std::string made = readFile(dir + "makefile");
    EXPECT_NE(made.find("'" + tools + "qv-as'"), std::string::npos) << made;
    ProjDeInitAll();

    EXPECT_TRUE(OpenResentProj());
    EXPECT_EQ(Project->Lists[psIsDefault], TextList{"FALSE"}) << touched;
    ASSERT_TRUE(ProjMake()) << Project->ErrorText;
    EXPECT_EQ(readFile(dir + "makefile"), made) << touched;
    ProjDeInitAll();
  }
}

TEST_F(ProjectApi, RunningOutOfMemoryFailsAndKeepsTheProject) {
  newProject();
  TextList files;
  for (int i = 0; i < 2000; ++i) files.push_back(dir + "src/part_" + std::to_string(i) + (i % 2 ? ".s" : ".c"));
  *ProjDefineHeadder("Files#") = files;
  ProjDefineHeadder("IncludeDir#")->assign({dir + "inc"});
  ProjDefineHeadder("LinkerOptions#")->assign({"-M"});
  ProjDefineHeadder("IsDefault#")->assign({"TRUE"});
  RestorGlobalSettingsToDefault();
  ASSERT_TRUE(ProjSave((dir + "demo").c_str()));
  writeFile(dir + "makefile", "old rules");
  const TProject before = *Project;
  const size_t open = PList.size();
  const std::string project = dir + "demo.proj", other = dir + "other", makefile = dir + "makefile";
  std::string text;

  struct Action {
    const char* what;
    std::function<bool()> run;
    std::function<std::string()> failure;  // the error text of a failed run
    std::string file;                      // a file the failed run leaves as it was
  };
  const Action actions[] = {
      {"open", [&] { return !ProjInitOpen(text, project.c_str()); }, [&] { return text; }, project},
      {"save", [&] { return ProjSave(nullptr); }, [&] { return Project->ErrorText; }, project},
      {"make", [&] { return ProjMake(); }, [&] { return Project->ErrorText; }, makefile},
      {"save as", [&] { return ProjSave(other.c_str()); }, [&] { return Project->ErrorText; }, other + ".proj"},
  };
  const std::map<std::string, std::string> failures = {
      {"open", "Cannot open file: not enough memory."},
      {"save as", "Can`t write to the file: not enough memory."},
      {"save", "Can`t write to the file: not enough memory."},
      {"make", "Cannot write makefile: not enough memory."},
  };
  for (const Action& action : actions) {
    // Each budget runs out at a later step of the work, until one suffices.
    for (size_t budget = 0;; budget += budget / 2 + 64) {
      const std::string file = readFile(action.file);
      bool done = false, ranOut = false;
      {
        memory_budget::AllocationFailure failure(budget);
        done = action.run();
        ranOut = failure.happened();
      }
      if (!ranOut) {
        EXPECT_TRUE(done) << action.what;
        break;
      }
      EXPECT_FALSE(done) << action.what << " within " << budget;
      EXPECT_EQ(action.failure(), failures.at(action.what)) << action.what << " within " << budget;
      EXPECT_EQ(readFile(action.file), file) << action.what << " within " << budget;
      EXPECT_EQ(PList.size(), open);
      EXPECT_EQ(Project->FileName, before.FileName) << action.what << " within " << budget;
      for (int slot :
           {psIncludeDir, psLibDir, psLibs, psFiles, psAsemblerOptions, psLinkerOptions, psC89Options, psIsDefault})
        EXPECT_EQ(Project->Lists[slot], before.Lists[slot]) << action.what << " within " << budget << ", slot " << slot;
    }
    if (PList.size() > open) ProjDeInit();  // the project the last open added
    SetPointer(PList.front().get());
  }
  EXPECT_NE(readFile(makefile).find("part_1999.o"), std::string::npos);

  // Settings that cannot be made are not written; the projects go all the same.
  writeFile(settings, "old settings");
  {
    memory_budget::AllocationFailure failure(0);
    ProjDeInitAll();
  }
  EXPECT_EQ(readFile(settings), "old settings");
  EXPECT_TRUE(PList.empty());
}

TEST_F(ProjectApi, HugeProjectFileIsRefused) {
  const std::string path = dir + "huge.proj";
  std::string text = "DO-Durized;\n\nLanguage#DO-Durized-V2;\n\nIncludeDir#;\n\nLibDir#;\n\nLibs#;\n\nFiles#";
  while (text.size() <= kMaxProjectFile) text += "a.o,";
  writeFile(path, text + "a.o;\n\n");
  std::string why;
  newProject(dir + "kept.proj");
  EXPECT_TRUE(ProjInitOpen(why, path.c_str()));
  EXPECT_EQ(why, "This DO-Durized file is too large.");
  EXPECT_EQ(PList.size(), 1u);
  EXPECT_EQ(*GetName(), dir + "kept.proj");

  // 100 MB: refused before a byte is read.
  ASSERT_EQ(truncate(path.c_str(), 100 << 20), 0);
  EXPECT_TRUE(ProjInitOpen(why, path.c_str()));
  EXPECT_EQ(why, "This DO-Durized file is too large.");
}

// Sets or clears environment variables for one scope.
class Environment {
 public:
  explicit Environment(const std::map<std::string, const char*>& values) {
    for (const auto& v : values) {
      const char* old = getenv(v.first.c_str());
      mOld[v.first] = old != nullptr ? std::make_unique<std::string>(old) : nullptr;
      if (v.second != nullptr)
        setenv(v.first.c_str(), v.second, 1);
      else
        unsetenv(v.first.c_str());
    }
  }
  ~Environment() {
    for (const auto& v : mOld)
      if (v.second != nullptr)
        setenv(v.first.c_str(), v.second->c_str(), 1);
      else
        unsetenv(v.first.c_str());
  }

 private:
  std::map<std::string, std::unique_ptr<std::string>> mOld;
};

TEST_F(ProjectApi, SettingsPathOverTheEnvironment) {
  struct Case {
    const char* appdata;
    const char* xdg;
    const char* home;
    const char* path;
  };
  const Case cases[] = {
      {"/ad", "/xdg", "/home/u", "/ad/geany/plugins/QV.log"},
      {"ad", "/xdg", "/home/u", "/xdg/geany/plugins/QV.log"},
      {nullptr, "xdg", "/home/u", "/home/u/.config/geany/plugins/QV.log"},
      {nullptr, nullptr, "/home/u", "/home/u/.config/geany/plugins/QV.log"},
      {"", "", "home", ""},
      {nullptr, nullptr, nullptr, ""},
  };
  ConfigFile = nullptr;
  for (const Case& c : cases) {
    Environment env({{"APPDATA", c.appdata}, {"XDG_CONFIG_HOME", c.xdg}, {"HOME", c.home}});
    EXPECT_EQ(qvplugin::settingsPath(), c.path) << c.path;
  }
  Environment env(std::map<std::string, const char*>{{"APPDATA", "/ad"}});
  ConfigFile = "/given/QV.log";
  EXPECT_EQ(qvplugin::settingsPath(), "/given/QV.log");
}

TEST_F(ProjectApi, SettingsFoldersAreMadePrivate) {
  ConfigFile = nullptr;
  Environment env({{"APPDATA", nullptr}, {"XDG_CONFIG_HOME", (dir + "cfg").c_str()}});
  newProject();
  ProjDeInitAll();
  struct stat st;
  ASSERT_EQ(stat((dir + "cfg/geany/plugins").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat((dir + "cfg").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(readFile(dir + "cfg/geany/plugins/QV.log").substr(0, 27), "Geany qv-dbg plugin v1.4.2\n");

  // No place for the settings: nothing written, projects released.
  Environment none({{"XDG_CONFIG_HOME", nullptr}, {"HOME", nullptr}});
  newProject();
  ProjDeInitAll();
  EXPECT_TRUE(PList.empty());
}

}  // namespace
