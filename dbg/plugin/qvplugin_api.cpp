// The project functions of the IDE plug-in (see qvplugin_api.h): the list
// of open projects, the current project, and the settings file.
#include "qvplugin_api.h"

#include <algorithm>
#include <exception>

#include "qvdbg_text_encoding.h"
#include "qvplugin_text_file.h"

// Keeps the open projects and the current one, and offers them to the plug-in's host as plain
// functions. PList owns the projects, and Project points at one of them or is null. ProjInitNew
// and ProjInitOpen add a project and make it current, and the query, save and make functions then
// work on it. OpenResentProj starts a session from the settings file; ProjDeInitAll writes that
// file and releases the projects.
std::vector<std::unique_ptr<TProject>> PList;
// Owns nothing: whatever removes a project from PList must also move this pointer.
TProject* Project = nullptr;

std::string PFileOutput(const std::string& text) { return FileOutput(text); }
std::string (*PrepFileOutput)(const std::string& text) = PFileOutput;

std::string PFilePrintOutput(const char* text) { return FilePrintOutput(text); }

namespace {

// Settings folders are private to the user.
constexpr unsigned kSettingsFolderMode = 0700;

// No exception leaves the library into the host: one that escapes a project
// function (the memory running out over a huge project, or over a list the
// plug-in filled without end) gives the function's failure result instead.
template <typename Result, typename Body>
Result guarded(Result failure, Body body) noexcept {
  // Only exceptions derived from std::exception become the failure result; another type would meet
  // noexcept and end the process.
  try {
    return body();
  } catch (const std::exception&) {
    return failure;
  }
}

TProject* add(std::unique_ptr<TProject> project) {
  PList.push_back(std::move(project));
  return Project = PList.back().get();
}

// Compares addresses without dereferencing the argument, so it can be asked about a pointer whose
// project is already gone.
bool isOpen(const TProject* project) {
  return std::any_of(PList.begin(), PList.end(), [project](const auto& p) { return p.get() == project; });
}

// The text is built aside and swapped in when complete, so without a current project, or after a
// failure, out keeps what it held.
void joinSlot(int slot, std::string& out) {
  guarded(false, [&] {
    if (Project == nullptr) return false;
    std::string joined;
    TProject::FillStringFromList(joined, Project->Lists[slot]);
    out.swap(joined);
    return true;
  });
}

// Works on a copy, so that paths can be compared without changing a project's own FileName.
std::string withSlashes(std::string path) {
  TProject::CorrectSlaches(path);
  return path;
}

}  // namespace

bool ProjInitNew(std::string& errorText) {
  return guarded(false, [&] {
    errorText = add(std::make_unique<TProject>())->ErrorText;
    return false;
  });
}

// Returns true on failure. The new project joins the list only if it loaded without error;
// otherwise the list and the current project stay as they were.
bool ProjInitOpen(std::string& errorText, const char* path) {
  // A refused project brings its own message, while an exception leaves none, so the two failures
  // are kept apart.
  enum Outcome { oOpened, oRefused, oNoMemory };
  const Outcome outcome = guarded(oNoMemory, [&] {
    auto project = std::make_unique<TProject>(path);
    errorText = project->ErrorText;
    if (project->ErrorFlag) return oRefused;
    add(std::move(project));
    return oOpened;
  });
  // Storing the message may itself run out of memory, hence a second guard.
  if (outcome == oNoMemory)
    guarded(false, [&] {
      errorText = kNoMemoryToRead;
      return true;
    });
  return outcome != oOpened;
}

// Null deselects the current project; a pointer that is not in the list is ignored.
void SetPointer(TProject* project) {
  if (project == nullptr || isOpen(project)) Project = project;
}

bool SetPointerByName(const char* path) {
  if (path == nullptr) return false;
  return guarded(false, [&] {
    // Both sides get the same slash correction, so spellings that differ just in that still match.
    // The first match wins, and without one the current project stays.
    const std::string wanted = withSlashes(path);
    for (const auto& project : PList)
      if (withSlashes(project->FileName) == wanted) {
        Project = project.get();
        return true;
      }
    return false;
  });
}

bool ProjIsInizialized() { return Project != nullptr; }

// Points at the project's own string, so it is valid no longer than the project, and writing
// through it changes the name.
std::string* GetName() { return Project != nullptr ? &Project->FileName : nullptr; }

// A save under a new name renames the project only when it succeeds.
bool ProjSave(const char* path) {
  if (Project == nullptr) return false;
  return guarded(false, [&] { return path != nullptr ? Project->SaveAs(path) : Project->Save(); });
}

bool ProjMake() {
  return Project != nullptr && guarded(false, [] { return Project->GenerateMakeFile(); });
}

void ProjDeInit() {
  if (Project == nullptr) return;
  // The predicate reads Project, so the pointer may change only after the erase. With A, B and C
  // open and B current, B is released and A becomes current.
  PList.erase(std::remove_if(PList.begin(), PList.end(), [](const auto& p) { return p.get() == Project; }),
              PList.end());
  Project = PList.empty() ? nullptr : PList.front().get();
}

TextList* ProjDefineHeadder(const char* key) {
  if (Project == nullptr || key == nullptr) return nullptr;
  return guarded<TextList*>(nullptr, [&] {
    TextList* list = Project->DefineHeadder(("#" + std::string(key)).c_str());
    // An empty list gets one empty line, so a caller that receives a list finds at least one
    // element.
    if (list != nullptr && list->empty()) list->push_back(std::string());
    return list;
  });
}

void GetIncludeDirs(std::string& out) { joinSlot(psIncludeDir, out); }
void GetLibDirs(std::string& out) { joinSlot(psLibDir, out); }
void GetLibs(std::string& out) { joinSlot(psLibs, out); }
void GetFiles(std::string& out) { joinSlot(psFiles, out); }
void GetObjectFiles(std::string& out) { joinSlot(psObjectFiles, out); }
void GetProjectPath(std::string& out) { joinSlot(psProjectPath, out); }
void GetLanguage(std::string& out) { joinSlot(psLanguage, out); }
void GetAsemblerOptions(std::string& out) { joinSlot(psAsemblerOptions, out); }
void GetLinkerOptions(std::string& out) { joinSlot(psLinkerOptions, out); }

void CheckSlach(std::string& text) {
  // Without a current project the text is left as it is.
  if (Project != nullptr) TProject::CorrectSlaches(text);
}

void RestorGlobalSettingsToDefault() {
  // Filled aside and assigned as a whole, so fields not named here return to their initial values
  // too.
  TGlobalSettings defaults;
  defaults.AssemblerName = "qv-as";
  defaults.BinFolder = "../bin/";
  defaults.CompilerName = "qv-lcc";
  defaults.SettingText = " ";
  defaults.DebugBuild = true;
  defaults.UseJtag = 0;
  defaults.CygwinPaths = false;
  defaults.LinkerName = "qv-ld";
  defaults.LoaderName = "qv-ploader";
  defaults.SettingFlagB = false;
  defaults.ProcessorType = "QVp5300000002";
  defaults.SettingFlagA = true;
  defaults.SettingFlagC = true;
  ConfigFileInformation = defaults;
}

bool OpenResentProj() {
  RestorGlobalSettingsToDefault();
  // Declared outside the guarded body so that its value survives an exception thrown while
  // projects are opened.
  bool listed = false;
  guarded(false, [&] {
    std::vector<std::string> paths;
    listed = qvplugin::readSettings(qvplugin::settingsPath(), paths);
    std::string ignored;
    // A path that fails to open is skipped and its message dropped; the last one that opens ends
    // up current.
    for (const std::string& path : paths) ProjInitOpen(ignored, path.c_str());
    return true;
  });
  // True needs both a settings file that was read and a current project; otherwise a new project
  // is added and the result is false.
  if (listed && Project != nullptr) return true;
  std::string ignored;
  ProjInitNew(ignored);
  return false;
}

void ProjDeInitAll() {
  // Settings that cannot be written are not written; the projects are
  // released all the same.
  guarded(false, [] {
    std::vector<std::string> names;
    for (const auto& project : PList)
      if (!isUnnamed(*project)) names.push_back(project->FileName);
    const std::string path = qvplugin::settingsPath();
    std::string text;
    // The && chain stops at the first failure, so the text is complete before a folder is made or
    // the old file replaced.
    return !path.empty() && qvplugin::formatSettings(names, text) &&
           qvplugin::makeParentFolders(path, kSettingsFolderMode) && qvplugin::replaceFile(path, text);
  });
  // Cleared first, so that Project does not point at a released project while the list empties.
  Project = nullptr;
  PList.clear();
}
