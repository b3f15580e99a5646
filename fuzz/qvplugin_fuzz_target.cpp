// libFuzzer entry point: the project manager over arbitrary bytes.
//
//   input bytes  ->  <private dir>/unit.proj  ->  TProject  ->  save, makefile
//   input bytes  ->  <private dir>/QV.log     ->  OpenResentProj, ProjDeInitAll
//
// Every file goes into a private temporary directory: the project is saved
// and its makefile written there, and the settings file is read and written
// back there. Projects that a settings input lists are only read.
#include <cstdint>
#include <string>

#include "qv_fuzz_support.h"
#include "qvplugin_api.h"

namespace {

void asProject(const std::string& path) {
  TProject project(path.c_str());
  std::string joined;
  for (const TextList& list : project.Lists) TProject::FillStringFromList(joined, list);
  if (project.ErrorFlag) return;
  project.WriteProjectToFile(path.c_str());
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
  if (qv_fuzz::writeFile(dir + "/unit.proj", data, size)) asProject(dir + "/unit.proj");
  if (qv_fuzz::writeFile(dir + "/QV.log", data, size)) asSettings(dir + "/QV.log");
  return 0;
}
