// A project of the IDE plug-in: 30 named lists of texts (sources, folders,
// libraries, tool options, processor and build settings), read from and
// written to a ".proj" file, and turned into a makefile.
//
//   DO-Durized;
//
//   Language#DO-Durized-V2;
//
//   IncludeDir#///inc;
//
//   Files#///src/a.s,///src/m.c,///../lib/x.a;
//   ...
//
// In memory the path slots (0, 2, 3, 5) hold absolute paths; in the file
// they are relative to the project file's folder ("///" + the way from it).
// The reader takes each record by its key wherever it stands; a file over
// kMaxProjectFile bytes is refused. A failed save changes nothing.
#pragma once

#include <cstddef>
#include <istream>
#include <list>
#include <ostream>
#include <string>
#include <vector>

using TextList = std::list<std::string>;

// The slots of a project; the ones without a file key are the makefile
// generator's scratch copies and results.
enum ProjectSlot : int {
  psIncludeDir = 0,
  psIncludeDirCopy = 1,
  psLibDir = 2,
  psLibs = 3,
  psLibsCopy = 4,
  psFiles = 5,
  psFilesCopy = 6,
  psObjectFiles = 7,
  psProjectPath = 8,
  psPathToAssembler = 9,
  psPathToLinker = 10,
  psPathToC89 = 11,
  psLanguage = 12,
  psAsemblerOptionsCopy = 13,
  psLinkerOptionsCopy = 14,
  psC89OptionsCopy = 15,
  psAsemblerOptions = 16,
  psLinkerOptions = 17,
  psC89Options = 18,
  psProcessorType = 19,
  psCompileType = 20,
  psAsmStr = 21,
  psCStr = 22,
  psLinkStr = 23,
  psCrt0Str = 24,
  psBinStr = 25,
  psUploadStr = 26,
  psUploadType = 27,
  psDebTarget = 28,
  psIsDefault = 29,
  psCount = 30,
};

extern const char* const kNewProjectName;  // "Add new project here"
extern const char* const kNoMemoryToRead;  // the failure of a read that ran out of memory

// The largest project file read (1 MiB: some ten thousand files). A
// project names its files and options; a file far beyond that, of millions
// of values, would cost the host hundreds of megabytes once it is built.
constexpr size_t kMaxProjectFile = size_t(1) << 20;

class TProject {
 public:
  TProject();
  explicit TProject(const char* path);  // reads the file; see ErrorFlag

  bool Save();                    // under FileName
  bool SaveAs(const char* path);  // FileName becomes path's ".proj" name on success
  bool WriteProjectToFile(const char* path);

  TextList* DefineHeadder(const char* text);
  static bool CheckHeadder(const char* text, const char* key);
  bool GetRecord(std::istream& in, const char* key, TextList& list);
  static void GetArgs(std::string& record, TextList& list);
  static void FillFealdFromList(std::ostream& out, const char* key, const TextList& list);
  static void FillStringFromList(std::string& out, const TextList& list);

  // Path operations; every one first reads '\' as '/'.
  static void CorrectSlaches(std::string& path);
  static std::string Prep_Folder(std::string path);
  static std::string Get_Folder(std::string path);
  static std::string Get_Folder_FileName(std::string path);
  static std::string Rem_Folder(std::string& path, bool last);
  void PrepPathAsRelateve(std::string& path) const;
  void RestorePathFromRelateve(std::string& path);
  void PrepareForSave();

  // Makefile generation (qvplugin_makefile.cpp).
  void PrepareForMake();
  bool GenerateMakeFile();
  // C:/w/a.o -> /cygdrive/C/w/a.o; a path without ':' is kept.
  static std::string MakeCygWinHappy(std::string path);
  // A target or prerequisite as make reads it back: '$' doubled, '\' before
  // a space, '#', ':', '*', '?' and '['.
  static std::string PrepareSpacesForMakefile(const std::string& path);
  // `folder` followed by the last component of `path`.
  static std::string SwitchFilePasses(const std::string& folder, const std::string& path);
  // Writes prefix, target form (when `escape`) and suffix of every non-empty
  // element, normalising the element itself ('/' only, no final '/').
  static void FillMakeFromList(std::ostream& out, const char* prefix, const char* suffix, TextList& list, bool cygdrive,
                               bool escape);

  TextList Lists[psCount];
  bool ErrorFlag = false;
  std::string ErrorText = "Can`t open specified file.";
  std::string FileName = kNewProjectName;
  std::string LoadedName;

 private:
  // The header and the first record of each slot's key, from the file's text.
  struct Records {
    void split(const std::string& text);
    void keep(const std::string& text, size_t at, size_t end);
    std::string header;
    std::string byKey[psCount];
    bool found[psCount] = {};
  };
  void fail(const char* text);
  void readFile(const char* path);
  void readRecords(Records& records);
  void readVersion2(Records& records);
  bool readVersion1(Records& records);
  bool readRecord(Records& records, int slot);
  bool readSingle(Records& records, int slot, const char* failure);
  void forEachPath(std::string (*convert)(const std::string& folder, std::string path), const std::string& folder);
  bool refuseUnwritableValue();
  bool writeProject(std::string target);
  std::string projectFolder() const;

  // Makefile generation: the settings in effect (PrepareForMake), the
  // checks of the names and options it will write, and the rules.
  struct MakePlan;
  bool usesGlobalSettings() const;
  void planMake(MakePlan& plan);
  bool refuseUnusableNames(const MakePlan& plan);
  bool refuseUnusableOptions();
  bool refuseSharedObject(const MakePlan& plan);
  bool generateMakeFile();
  void takeMakeCopies();
  std::string makefileText(MakePlan& plan) const;
  std::string imageRule(MakePlan& plan) const;
  std::string sourceRule(const MakePlan& plan, size_t source) const;
  void restoreAfterMake();

  std::string mTools;  // tools folder B, with its final '/'
  bool mG3 = false;    // else H3
  bool mDebugBuild = false;
  size_t mUserLinkerOptions = 0;  // the linker options before B's soft-breakpoint object
  bool mMakeCopies = false;       // slots 1, 4, 6, 13 to 15 hold this generation's copies
};

// True when the project has never been given a file.
inline bool isUnnamed(const TProject& project) { return project.FileName == kNewProjectName; }

// ".proj" in place of the extension of the last component:
// /w/my.d/demo -> /w/my.d/demo.proj.
std::string withProjectExtension(const std::string& path);

// The last component without its extension: /w/my.d/demo.proj -> demo.
std::string baseNameOf(const std::string& path);
