// libFuzzer entry point: runs the whole assembler over arbitrary source text.
//
//   input bytes  ->  <private dir>/unit.s  ->  Handler().make  ->  <private dir>/unit.o
//
// Each input is written to a file in a private temporary directory, since the
// assembler reads its source from a file; the object goes there too. That
// directory is also the include path and holds "fuzz_inc.s", so sources that
// say  .include "fuzz_inc.s"  reach a real included file. Everything the
// assembler prints goes to a null stream.
#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <streambuf>
#include <string>

#include "qv_location.h"
#include "qvas_handler.h"
#include "qvas_options.h"

namespace {

const char kIncludedText[] =
    "; included by the fuzz inputs\n"
    "        .data\n"
    "inc_word:\n"
    "        .long 0x11223344, inc_word\n"
    "        .alias INC_ALIAS 4 * 2\n";

class NullBuffer : public std::streambuf {
protected:
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// Points std::cout and std::cerr at a null buffer while it lives.
class Silence {
public:
  Silence() : mOut(std::cout.rdbuf(&mNull)), mErr(std::cerr.rdbuf(&mNull)) {}
  ~Silence() {
    std::cout.rdbuf(mOut);
    std::cerr.rdbuf(mErr);
  }

private:
  NullBuffer mNull;
  std::streambuf* mOut;
  std::streambuf* mErr;
};

bool writeFile(const std::string& path, const char* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data, static_cast<std::streamsize>(size));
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
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/qvas-fuzz-XXXXXX";
    if (mkdtemp(&pattern[0]) == nullptr) {
      std::perror("qvas fuzz: mkdtemp");
      std::abort();
    }
    gWorkDir = pattern;
    std::atexit(removeWorkDir);
    if (!writeFile(gWorkDir + "/fuzz_inc.s", kIncludedText, sizeof kIncludedText - 1)) std::abort();
  }
  return gWorkDir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& dir = workDir();
  qvas::Options options;
  options.inputFileName = dir + "/unit.s";
  options.outputFileName = dir + "/unit.o";
  options.includePath.push_back(dir);
  options.do_verbose = 1;  // the listing walks every section and data item
  if (!writeFile(options.inputFileName, reinterpret_cast<const char*>(data), size)) return 0;
  std::remove(options.outputFileName.c_str());

  Silence silence;
  qvas::Handler().make(options);
  // Each run adds its file names to the process-wide table; starting every
  // run from an empty table keeps runs independent and memory flat.
  qv::FileNameVector::get().clear();
  return 0;
}
