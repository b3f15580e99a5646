// libFuzzer entry point: one link of qv-ld in this process, up to the memory
// layout check, over a script and one object taken from the input.
//
//   input  = <script text> "\n#OBJECT#\n" <object bytes>
//         -> link.ld, in.o in a private directory -> CodeGeneration::generateCode
//
// Without the separator the whole input is the object and the built-in
// script is used. Messages go to a null stream.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <streambuf>
#include <string>

#include "qvld_code_generation.h"
#include "qvld_settings.h"

namespace {

class NullBuffer : public std::streambuf {
protected:
  int overflow(int c) override { return c; }
};

const std::string& workDir();

void removeWorkDir() {
  for (const char* name : {"link.ld", "in.o", "image.bin"}) std::remove((workDir() + name).c_str());
  rmdir(workDir().c_str());
}

const std::string& workDir() {
  // Never destroyed: removeWorkDir runs at exit, after static destructors.
  static const std::string* dir = [] {
    char pattern[] = "/tmp/qvld_layout_fuzz_XXXXXX";
    const char* made = mkdtemp(pattern);
    auto* path = new std::string(std::string(made ? made : "/tmp") + "/");
    if (made) std::atexit(removeWorkDir);
    return path;
  }();
  return *dir;
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static NullBuffer nullBuffer;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string separator = "\n#OBJECT#\n";
  const size_t at = input.find(separator);

  qvld::Settings settings;
  if (at != std::string::npos) {
    writeFile(workDir() + "link.ld", input.substr(0, at));
    settings.mScriptFileName = workDir() + "link.ld";
  }
  writeFile(workDir() + "in.o", at == std::string::npos ? input : input.substr(at + separator.size()));
  settings.mFileName.emplace_back(workDir() + "in.o", true);
  settings.mOutFileName = qvld::ArgString(workDir() + "image.bin", true);

  std::streambuf* err = std::cerr.rdbuf(&nullBuffer);
  std::streambuf* out = std::cout.rdbuf(&nullBuffer);
  {
    qvld::CodeGeneration link(&settings);
    link.generateCode();
  }
  std::cerr.rdbuf(err);
  std::cout.rdbuf(out);
  return 0;
}
