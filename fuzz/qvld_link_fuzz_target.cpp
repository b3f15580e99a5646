// libFuzzer entry point: a whole qv-ld link in this process. The input is a
// linker script and up to three objects or archives, separated by the
// marker line
//
//   SECTIONS { .data 0x100 : { *(.data) } }
//   --qvld-object--
//   <bytes of a.o>
//   --qvld-object--
//   !<arch>
//   <the rest of an archive, searched as -l:>
//
// The pieces are written to a private directory and linked with -M -t; the
// process works in that directory during the link only (libFuzzer reads and
// writes its corpus by paths that may be relative), so the text images land
// there too. The image, the map and the messages go nowhere. Files are
// limited to 64 MiB: a script may ask for an image of gigabytes, which the
// link then refuses as a write error instead of filling the disk.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "qv_fuzz_support.h"
#include "qvld_code_generation.h"
#include "qvld_settings.h"

namespace {

const std::string kMarker = "\n--qvld-object--\n";
const std::string kArchiveMagic = "!<arch>\n";
constexpr size_t kMaxInputs = 3;
constexpr rlim_t kMaxFileSize = 64u << 20;

std::vector<std::string> split(const std::string& input) {
  std::vector<std::string> pieces;
  size_t from = 0;
  for (size_t at; pieces.size() < kMaxInputs && (at = input.find(kMarker, from)) != std::string::npos;
       from = at + kMarker.size())
    pieces.push_back(input.substr(from, at - from));
  pieces.push_back(input.substr(from));
  return pieces;
}

const std::string& setUp() {
  static const std::string dir = [] {
    struct rlimit limit {kMaxFileSize, kMaxFileSize};
    setrlimit(RLIMIT_FSIZE, &limit);
    signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails, the process stays
    return qv_fuzz::workDir("qvld-link-fuzz") + "/";
  }();
  return dir;
}

// Runs `link` with the working directory `dir`, then returns to the one before.
template <typename Link>
void inDirectory(const std::string& dir, Link link) {
  const int previous = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (previous < 0 || chdir(dir.c_str()) != 0) std::abort();
  link();
  if (fchdir(previous) != 0) std::abort();
  close(previous);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& dir = setUp();
  const std::vector<std::string> pieces = split(std::string(reinterpret_cast<const char*>(data), size));
  if (pieces.size() < 2) return 0;  // no object: nothing is linked

  qvld::Settings settings;
  qv_fuzz::writeFile(dir + "link.ld", pieces[0]);
  settings.mScriptFileName = dir + "link.ld";
  for (size_t i = 1; i < pieces.size(); ++i) {
    const bool archive = pieces[i].compare(0, kArchiveMagic.size(), kArchiveMagic) == 0;
    const std::string path = dir + "in" + std::to_string(i) + (archive ? ".a" : ".o");
    qv_fuzz::writeFile(path, pieces[i]);
    if (archive)
      settings.mArchName.emplace_back(":" + path, true);
    else
      settings.mFileName.emplace_back(path, true);
  }
  if (settings.mFileName.empty()) return 0;
  settings.mOutFileName = qvld::ArgString(dir + "image.bin", true);
  settings.mIsPrintMap = true;
  settings.mDoTCOM = true;

  qv_fuzz::Silence silence;
  inDirectory(dir, [&] {
    qvld::CodeGeneration link(&settings);
    link.generateCode();
  });
  return 0;
}
