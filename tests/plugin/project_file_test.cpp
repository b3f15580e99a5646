// Project files: the record form, the reader of both versions with its
// failures, the writer and the refusals that keep files sound.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <sstream>

#include "plugin_test_support.h"
#include "qvplugin_project.h"

using plugin_test::fixture;
using plugin_test::writeFile;
using qv_test::readFile;

namespace {

// True when stat succeeds. Links are followed, and a failure of any kind, not just a missing file,
// counts as false.
bool FileStatExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// The expected texts put a comma after a non-empty value unless it is the last of the list. An
// empty value in the middle therefore vanishes, {"a", "", "b"} giving "a,b", while one at the end
// still shows as the comma before it, "a,".
TEST(ProjectRecords, WritingAList) {
  // The last two cases give the same text: a list of one empty value and a list of none can't be
  // told apart in a file. Reading that text gives one empty value.
  const std::pair<TextList, const char*> cases[] = {
      {{"a", "", "b"}, "Files#a,b;\n\n"},
      {{"a", ""}, "Files#a,;\n\n"},
      {{""}, "Files#;\n\n"},
      {{}, "Files#;\n\n"},
  };
  for (const auto& c : cases) {
    std::ostringstream out;
    TProject::FillFealdFromList(out, "Files#", c.first);
    EXPECT_EQ(out.str(), c.second);
  }
  // The string form joins by the same comma rule but has neither key nor closing ";" and blank
  // line.
  std::string joined;
  TProject::FillStringFromList(joined, {"a.c", "", "b.c"});
  EXPECT_EQ(joined, "a.c,b.c");
}

// Only the first '#' ends the key, so "x#y" comes back whole as a value, and CR LF line ends are
// accepted. "Files#a,;" gives "a" and an empty value, the reverse of what the writer does with a
// list ending in an empty one.
TEST(ProjectRecords, ReadingARecord) {
  const std::pair<const char*, TextList> cases[] = {
      {"Files#a,b;\n\n", {"a", "b", "old"}}, {"Files#;\n\n", {"", "old"}},       {"Files#a,;\n\n", {"a", "", "old"}},
      {"Files#x#y;\n\n", {"x#y", "old"}},    {"Files#a;\r\n\r\n", {"a", "old"}},
  };
  for (const auto& c : cases) {
    TProject project;
    TextList list = {"old"};  // values go ahead of what the list holds
    std::istringstream in(c.first);
    EXPECT_TRUE(project.GetRecord(in, "Files#", list)) << c.first;
    EXPECT_EQ(list, c.second) << c.first;
    EXPECT_FALSE(project.ErrorFlag);
  }
  // A record fails on another key, on a missing ';' and on an empty stream.
  for (const char* damaged : {"Libs#a;\n\n", "Files#a", ""}) {
    TProject project;
    TextList list;
    std::istringstream in(damaged);
    EXPECT_FALSE(project.GetRecord(in, "Files#", list)) << damaged;
    // A failed read still leaves one empty value in a list that was empty before, so the caller
    // finds the slot filled either way and has to look at the result or ErrorFlag.
    EXPECT_EQ(list, TextList{""});
    EXPECT_TRUE(project.ErrorFlag);
    EXPECT_EQ(project.ErrorText, "This DO-Durized file is damaged.");
  }
}

// DefineHeadder returns the address of a slot inside the project's own Lists, which is why
// pointers are compared. The character before the key need not be '#', and text may follow the
// closing one: "xLibs#more" still finds psLibs. Unknown, empty and null keys give a null pointer
// the caller must check.
TEST(ProjectRecords, SlotsByKey) {
  TProject project;
  EXPECT_EQ(project.DefineHeadder("#Files#"), &project.Lists[psFiles]);
  EXPECT_EQ(project.DefineHeadder("#IsDefault#"), &project.Lists[psIsDefault]);
  EXPECT_EQ(project.DefineHeadder("xLibs#more"), &project.Lists[psLibs]);
  EXPECT_EQ(project.DefineHeadder("#Nope#"), nullptr);
  EXPECT_EQ(project.DefineHeadder("#"), nullptr);
  EXPECT_EQ(project.DefineHeadder(""), nullptr);
  EXPECT_EQ(project.DefineHeadder(nullptr), nullptr);
}

// Both fixtures must give the same lists, so the line ends of the file have no influence on the
// values.
TEST(ProjectReader, Version2MakesPathsAbsolute) {
  for (const char* name : {"v2.proj", "v2_crlf.proj"}) {
    const std::string path = fixture(name);
    // fixture("") ends in '/', so names can be appended directly. The reader is expected to store
    // the project path with that final '/' too.
    const std::string folder = fixture("");
    TProject project(path.c_str());
    EXPECT_FALSE(project.ErrorFlag) << name << ": " << project.ErrorText;
    EXPECT_EQ(project.Lists[psIncludeDir], TextList{folder + "inc"}) << name;
    // Prep_Folder drops the last component even when a '/' follows it ("/w/p/" gives "/w"), so the
    // expected library folder lies beside the plugin folder, one level up.
    EXPECT_EQ(project.Lists[psLibDir], TextList{TProject::Prep_Folder(folder) + "/lib"}) << name;
    // "b.c" has no folder part and stays as it is; only the stored relative paths gain the
    // project's folder.
    EXPECT_EQ(project.Lists[psFiles], (TextList{folder + "src/a.s", folder + "m.c", "b.c"})) << name;
    EXPECT_EQ(project.Lists[psLibs].back(), "/opt/d6/libm.a");
    EXPECT_EQ(project.Lists[psC89Options], TextList{"-O2 -Wall"});
    EXPECT_EQ(project.Lists[psBinStr], TextList{"/opt/d6/bin"});
    EXPECT_EQ(project.Lists[psIsDefault], TextList{"FALSE"});
    EXPECT_EQ(project.Lists[psAsmStr], TextList{""});
    EXPECT_EQ(project.Lists[psProjectPath], TextList{folder});
    EXPECT_EQ(project.Lists[psLanguage], TextList{"DO-Durized-V2"});
  }
}

// The appended bytes contain a ';', which a reader going on past IsDefault could take for the end
// of one more record. The test holds the reader to stopping there.
TEST(ProjectReader, JunkAfterTheLastRecordIsIgnored) {
  const std::string dir = qv_test::makeTempDir("plugin_junk_");
  writeFile(dir + "junk.proj", readFile(fixture("v2.proj")) + "\x01\xff garbage; more\n");
  TProject project((dir + "junk.proj").c_str());
  EXPECT_FALSE(project.ErrorFlag) << project.ErrorText;
  EXPECT_EQ(project.Lists[psIsDefault], TextList{"FALSE"});
}

// A version 2 file may end after its Files record without being an error. The slots after it must
// then hold defaults rather than stay empty.
TEST(ProjectReader, Version2CutAfterFilesOpensWithDefaults) {
  TProject project(fixture("v2_cut_after_files.proj").c_str());
  EXPECT_FALSE(project.ErrorFlag);
  EXPECT_EQ(project.Lists[psFiles], TextList{fixture("a.s")});
  // The loop relies on the slot numbers from psAsemblerOptions to psIsDefault following one
  // another. psIsDefault itself is left out because its default is "TRUE", not an empty value.
  for (int slot = psAsemblerOptions; slot < psIsDefault; ++slot) EXPECT_EQ(project.Lists[slot], TextList{""}) << slot;
  EXPECT_EQ(project.Lists[psIsDefault], TextList{"TRUE"});
}

// For version 1 the project path comes from the file, not from the folder the fixture was opened
// in, and drive letters pass through unchanged.
TEST(ProjectReader, Version1KeepsPathsAsStored) {
  TProject project(fixture("v1.proj").c_str());
  EXPECT_FALSE(project.ErrorFlag) << project.ErrorText;
  EXPECT_EQ(project.Lists[psProjectPath], TextList{"C:/w/p/"});
  EXPECT_EQ(project.Lists[psPathToC89], TextList{"C:/d6/qv-lcc.exe"});
  EXPECT_EQ(project.Lists[psFiles], (TextList{"C:/w/p/a.asm", "C:/w/p/m.c"}));
  EXPECT_EQ(project.Lists[psC89Options], TextList{"-O1"});
  // This slot has no value at all here, unlike the "TRUE" given to a shortened version 2 file, so
  // code that takes its first value must check for an empty list.
  EXPECT_TRUE(project.Lists[psIsDefault].empty());
}

// The texts fail at successive stages: the opening mark, the language, then the records in their
// order. Each message must name the stage reached, so a check moved to another place shows up as a
// wrong message.
TEST(ProjectReader, Failures) {
  const std::string dir = qv_test::makeTempDir("plugin_reader_");
  // The literal "\x7f" is kept apart from "ELF" because E is a hex digit and would otherwise be
  // read as part of the escape.
  const std::pair<const char*, const char*> texts[] = {
      {"", "This is not an DO-Durized`s file."},
      {"\x7f"
       "ELF\x01\x02\x00;\x00\xff",
       "This is not an DO-Durized`s file."},
      {"DO-Durized;\n\n", "Specified unknown language."},
      {"DO-Durized;\n\nLanguage#C++;\n\n", "Specified unknown language."},
      {"DO-Durized;\n\nLanguage#QV-Assembler,DO-Durized-V2;\n\n", "More than one language is specified."},
      {"DO-Durized;\n\nLanguage#DO-Durized-V2;\n\nIncludeDir#;\n\nLibDir#;\n\nLibs#;\n\nFilez#a.s;\n\n",
       "This DO-Durized file is damaged."},
      {"DO-Durized;\n\nLanguage#QV-Assembler;\n\nProjectPath#/a/,/b/;\n\n",
       "More than one path of the project is specified."},
      {"DO-Durized;\n\nLanguage#QV-Assembler;\n\nProjectPath#/a/;\n\nPathToAssembler#;\n\nPathToLinker#x,y;\n\n",
       "More than one path to linker is specified."},
  };
  for (const auto& t : texts) {
    writeFile(dir + "bad.proj", t.first);
    TProject project((dir + "bad.proj").c_str());
    EXPECT_TRUE(project.ErrorFlag) << t.first;
    EXPECT_EQ(project.ErrorText, t.second) << t.first;
  }
  // A folder and a device must be refused just like a missing file. Reading /dev/zero to its end
  // would never finish, so the refusal has to come before the contents are read.
  const std::pair<std::string, const char*> files[] = {
      {fixture("v2_no_libs.proj"), "This DO-Durized file is damaged."},
      {fixture("v1_two_c89.proj"), "More than one path to C 89 is specified."},
      {dir + "missing.proj", "Cannot open file."},
      {dir, "Cannot open file."},
      {"/dev/zero", "Cannot open file."},
  };
  for (const auto& f : files) {
    TProject project(f.first.c_str());
    EXPECT_TRUE(project.ErrorFlag) << f.first;
    EXPECT_EQ(project.ErrorText, f.second) << f.first;
  }
  // A null path reports an open failure instead of being dereferenced.
  TProject none(nullptr);
  EXPECT_EQ(none.ErrorText, "Cannot open file.");
}

// Saving turns the paths into their stored form for the file while the lists in memory end up
// absolute. The test checks the lists, the exact text and what a second project reads from it.
TEST(ProjectWriter, SavesRelativePathsAndReadsThemBack) {
  const std::string dir = qv_test::makeTempDir("plugin_writer_");
  TProject project;
  // The empty value here is not written, so the list read back has three entries, not four.
  project.Lists[psFiles] = {dir + "src/a.s", "", "/elsewhere/b.c", "m.c"};
  project.Lists[psIncludeDir] = {dir + "inc/"};
  project.Lists[psAsemblerOptions] = {"a", "b"};
  project.Lists[psLinkerOptions] = {""};
  // The name lacks ".proj"; the writer adds it and keeps the full name in FileName. The checks
  // below read that file, so a failed save ends the test here.
  ASSERT_TRUE(project.WriteProjectToFile((dir + "demo").c_str())) << project.ErrorText;
  EXPECT_EQ(project.FileName, dir + "demo.proj");
  EXPECT_EQ(project.Lists[psProjectPath], TextList{dir});
  EXPECT_EQ(project.Lists[psFiles].front(), dir + "src/a.s");  // absolute again in memory

  // One "/.." is needed for each folder of dir. A dir of "/tmp/x/" has three slashes, one more
  // than its folders, so two steps are added and the stored path becomes "///../../elsewhere/b.c".
  std::string ups;
  for (size_t n = std::count(dir.begin(), dir.end(), '/') - 1; n > 0; --n) ups += "/..";
  // The whole text is compared because the order of the records and the blank line after each
  // belong to the format. The project path is set in memory but not stored, so a project folder
  // can be moved.
  EXPECT_EQ(readFile(dir + "demo.proj"),
            "DO-Durized;\n\nLanguage#DO-Durized-V2;\n\nIncludeDir#///inc;\n\nLibDir#;\n\nLibs#;\n\n"
            "Files#///src/a.s,//" +
                ups +
                "/elsewhere/b.c,m.c;\n\n"
                "AsemblerOptions#a,b;\n\nLinkerOptions#;\n\nC89Options#;\n\nProcessorType#;\n\nCompileType#;\n\n"
                "AsmStr#;\n\nCStr#;\n\nLinkStr#;\n\nCrt0Str#;\n\nBinStr#;\n\nUploadStr#;\n\nUploadType#;\n\n"
                "DebTarget#;\n\nIsDefault#FALSE;\n\n");

  TProject back((dir + "demo.proj").c_str());
  EXPECT_FALSE(back.ErrorFlag) << back.ErrorText;
  EXPECT_EQ(back.Lists[psFiles], (TextList{dir + "src/a.s", "/elsewhere/b.c", "m.c"}));
  EXPECT_EQ(back.Lists[psIncludeDir], TextList{dir + "inc"});
  EXPECT_EQ(back.Lists[psAsemblerOptions], (TextList{"a", "b"}));
  EXPECT_EQ(back.Lists[psLinkerOptions], TextList{""});
  EXPECT_EQ(back.Lists[psC89Options], TextList{""});
  EXPECT_EQ(back.Lists[psIsDefault], TextList{"FALSE"});  // the empty slot built with its own settings
}

// If the extension were sought in the whole path, the dot of "my.d" would be taken for its start
// and "my.d/demo" would be saved as "my.proj" one folder up.
TEST(ProjectWriter, DottedFolderKeepsTheProjectInPlace) {
  const std::string dir = qv_test::makeTempDir("plugin_dotted_");
  // The folder has to exist first, since saving into a missing one fails.
  ASSERT_EQ(mkdir((dir + "my.d").c_str(), 0755), 0);
  TProject project;
  project.Lists[psFiles] = {dir + "my.d/src/a.s"};
  ASSERT_TRUE(project.WriteProjectToFile((dir + "my.d/demo").c_str()));
  EXPECT_EQ(project.FileName, dir + "my.d/demo.proj");
  EXPECT_FALSE(FileStatExists(dir + "my.proj"));
  EXPECT_EQ(project.Lists[psFiles], TextList{dir + "my.d/src/a.s"});
  EXPECT_NE(readFile(dir + "my.d/demo.proj").find("Files#///src/a.s;"), std::string::npos);
}

// The 300 names with their commas come to 23589 characters even before they are made relative, so
// a fixed buffer of ten thousand would cut the record. The linker option behind it shows that the
// next record is still found at its place.
TEST(ProjectWriter, RecordsOverTenThousandCharactersRoundTrip) {
  const std::string dir = qv_test::makeTempDir("plugin_long_");
  TProject project;
  TextList files;
  for (int i = 0; i < 300; ++i) files.push_back("/opt/" + std::string(60, 'f') + "/source_" + std::to_string(i) + ".s");
  project.Lists[psFiles] = files;
  project.Lists[psLinkerOptions] = {"-M"};
  ASSERT_TRUE(project.WriteProjectToFile((dir + "big.proj").c_str()));
  TProject back((dir + "big.proj").c_str());
  EXPECT_FALSE(back.ErrorFlag) << back.ErrorText;
  EXPECT_EQ(back.Lists[psFiles], files);
  EXPECT_EQ(back.Lists[psLinkerOptions], TextList{"-M"});
}

// These characters separate values, records and lines and have no escaped form, so "a,b" would
// come back as two values. The whole save is refused instead.
TEST(ProjectWriter, RefusesValuesThatWouldSplitOnReading) {
  const std::string dir = qv_test::makeTempDir("plugin_refuse_");
  // The file exists beforehand so that the test can show a refusal leaves it untouched.
  writeFile(dir + "demo.proj", "old text");
  for (const char* value : {"a,b", "a;b", "a\nb", "a\rb"}) {
    TProject project;
    project.Lists[psCStr] = {value};
    EXPECT_FALSE(project.WriteProjectToFile((dir + "demo.proj").c_str())) << value;
    EXPECT_TRUE(project.ErrorFlag);
    EXPECT_EQ(project.ErrorText, std::string("Can`t save a value holding ',', ';' or a line end: ") + value);
    EXPECT_EQ(readFile(dir + "demo.proj"), "old text");
  }
}

// A project that was never given a name must not be saved under a placeholder. The name checked is
// relative, so a stray file would appear in the current folder.
TEST(ProjectWriter, UnnamedProjectIsNotSaved) {
  TProject project;
  EXPECT_FALSE(project.Save());
  EXPECT_TRUE(project.ErrorFlag);
  EXPECT_FALSE(FileStatExists("Add new project here.proj"));
  project.FileName.clear();
  EXPECT_FALSE(project.Save());
}

// The paths are relative while the text is made, so they must be restored on the failure path as
// well. Otherwise the open project would be left with "///a.s" in place of the full path.
TEST(ProjectWriter, MissingFolderFailsAndKeepsPathsAbsolute) {
  const std::string dir = qv_test::makeTempDir("plugin_nofolder_");
  TProject project;
  project.Lists[psFiles] = {dir + "missing/a.s"};
  EXPECT_FALSE(project.WriteProjectToFile((dir + "missing/demo.proj").c_str()));
  EXPECT_TRUE(project.ErrorFlag);
  EXPECT_EQ(project.ErrorText, "Can`t write to the file.");
  EXPECT_EQ(project.Lists[psFiles], TextList{dir + "missing/a.s"});
}

TEST(ProjectWriter, FailedWriteKeepsTheOldFile) {
  const std::string dir = qv_test::makeTempDir("plugin_fsize_");
  const std::string path = dir + "demo.proj";
  writeFile(path, "old text");
  // The helper is true when the action returned false, so the action returns false only if the
  // save failed with the right message. 64 bytes is too few even for the records up to Libs, which
  // take 70, so the write breaks off midway. The limit holds in the child only.
  EXPECT_TRUE(plugin_test::failsWithFileSizeLimit(64, [&] {
    TProject project;
    project.Lists[psFiles] = {dir + "a.s"};
    return project.WriteProjectToFile(path.c_str()) || project.ErrorText != "Can`t write to the file.";
  }));
  EXPECT_EQ(readFile(path), "old text");
  // ls -A also lists names starting with a dot, so a hidden temporary would be noticed.
  EXPECT_EQ(qv_test::run("ls -A " + dir), "demo.proj\n");  // no temporary left behind
}

}  // namespace
