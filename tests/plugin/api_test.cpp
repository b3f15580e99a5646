// The project functions of the IDE plug-in: the open projects and the
// current one, their lists, saving and building through them, and the
// settings file with its list of open projects.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <map>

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
  EXPECT_NE(makefile.find("\n\t'../bin/qv-ld' '" + dir + "a.o' '../bin/../lib/QVp5300000002/soft_breakpoints.o'  --output="),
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
