// libFuzzer entry point: the project manager over arbitrary bytes.
//
//   input bytes  ->  <private dir>/unit.proj  ->  TProject  ->  save, makefile
//   input bytes  ->  <private dir>/QV.log     ->  OpenResentProj, ProjDeInitAll
//
// Every file goes into a private temporary directory: the project is saved
// and its makefile written there, and the settings file is read and written
// back there. Projects that a settings input lists are only read.
//
// A project that opens must also keep two promises, or the run stops: a
// save that fails changes nothing of it, and what a save writes reads back
// building with the same settings (global or its own).
#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "qv_fuzz_support.h"
#include "qvplugin_api.h"

namespace {

bool buildsWithGlobalSettings(const TProject& project) {
  const TextList& isDefault = project.Lists[psIsDefault];
  return !isDefault.empty() && isDefault.front() == "TRUE";
}

void asProject(const std::string& dir, const std::string& path) {
  TProject project(path.c_str());
  std::string joined;
  for (const TextList& list : project.Lists) TProject::FillStringFromList(joined, list);
  if (project.ErrorFlag) return;
  const std::string name = project.FileName;
  if (project.SaveAs((dir + "/missing/unit").c_str()) || project.FileName != name) __builtin_trap();
  const bool global = buildsWithGlobalSettings(project);
  struct stat st;
  if (project.WriteProjectToFile(path.c_str()) && ::stat(path.c_str(), &st) == 0 &&
      static_cast<size_t>(st.st_size) <= kMaxProjectFile) {
    TProject back(path.c_str());
    if (back.ErrorFlag || buildsWithGlobalSettings(back) != global) __builtin_trap();
  }
  project.GenerateMakeFile();
  project.GenerateMakeFile();
}

void asSettings(const std::string& path) {
  ConfigFile = path.c_str();
  OpenResentProj();
  ProjDeInitAll();
  ConfigFile = nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& dir = qv_fuzz::workDir("qvplugin-fuzz");
  RestorGlobalSettingsToDefault();
  if (qv_fuzz::writeFile(dir + "/unit.proj", data, size)) asProject(dir, dir + "/unit.proj");
  if (qv_fuzz::writeFile(dir + "/QV.log", data, size)) asSettings(dir + "/QV.log");
  return 0;
}
