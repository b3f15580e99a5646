// libFuzzer entry point: the project manager over arbitrary bytes.
//
//   input bytes  ->  <private dir>/unit.proj  ->  TProject  ->  save, makefile
//   input bytes  ->  <private dir>/QV.log     ->  OpenResentProj, ProjDeInitAll
//
// Every file goes into a private temporary directory: the project is saved
// and its makefile written there, and the settings file is read and written
// back there. Projects that a settings input lists are only read.
#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "qvplugin_api.h"

namespace {

bool writeFile(const std::string& path, const uint8_t* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return static_cast<bool>(out);
}

std::string gWorkDir;

void removeWorkDir() {
  if (gWorkDir.empty()) return;
  if (DIR* dir = opendir(gWorkDir.c_str())) {
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") std::remove((gWorkDir + "/" + name).c_str());
    }
    closedir(dir);
  }
  rmdir(gWorkDir.c_str());
}

const std::string& workDir() {
  if (gWorkDir.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/qvplugin-fuzz-XXXXXX";
    if (mkdtemp(&pattern[0]) == nullptr) {
      std::perror("qvplugin fuzz: mkdtemp");
      std::abort();
    }
    gWorkDir = pattern;
    std::atexit(removeWorkDir);
  }
  return gWorkDir;
}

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
  const std::string& dir = workDir();
  RestorGlobalSettingsToDefault();
  if (writeFile(dir + "/unit.proj", data, size)) asProject(dir + "/unit.proj");
  if (writeFile(dir + "/QV.log", data, size)) asSettings(dir + "/QV.log");
  return 0;
}
