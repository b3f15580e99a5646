// libFuzzer entry point: a whole qv-ld link in this process. The input is a
// linker script and up to three objects, separated by the marker line
//
//   SECTIONS { .data 0x100 : { *(.data) } }
//   --qvld-object--
//   <bytes of a.o>
//   --qvld-object--
//   <bytes of b.o>
//
// The pieces are written to a private directory (the process works there, so
// the text images land there too) and linked with -M -t; the image, the map
// and the messages go nowhere.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <streambuf>
#include <string>
#include <vector>

#include "qvld_code_generation.h"
#include "qvld_settings.h"

namespace {

const std::string kMarker = "\n--qvld-object--\n";
constexpr size_t kMaxObjects = 3;

class NullBuffer : public std::streambuf {
protected:
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

const std::string& workDir() {
  static const std::string dir = [] {
    char name[] = "/tmp/qvld_link_fuzz_XXXXXX";
    const char* made = mkdtemp(name);
    if (!made || chdir(made) != 0) std::abort();
    return std::string(made) + "/";
  }();
  return dir;
}

std::vector<std::string> split(const std::string& input) {
  std::vector<std::string> pieces;
  size_t from = 0;
  for (size_t at; pieces.size() < kMaxObjects && (at = input.find(kMarker, from)) != std::string::npos;
       from = at + kMarker.size())
    pieces.push_back(input.substr(from, at - from));
  pieces.push_back(input.substr(from));
  return pieces;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string dir = workDir();
  const std::vector<std::string> pieces = split(std::string(reinterpret_cast<const char*>(data), size));
  if (pieces.size() < 2) return 0;  // no object: nothing is linked

  qvld::Settings settings;
  std::ofstream(dir + "link.ld", std::ios::binary) << pieces[0];
  settings.mScriptFileName = dir + "link.ld";
  for (size_t i = 1; i < pieces.size(); ++i) {
    const std::string object = dir + "o" + std::to_string(i) + ".o";
    std::ofstream(object, std::ios::binary) << pieces[i];
    settings.mFileName.emplace_back(object, true);
  }
  settings.mOutFileName = qvld::ArgString(dir + "image.bin", true);
  settings.mIsPrintMap = true;
  settings.mDoTCOM = true;

  static NullBuffer null;
  std::streambuf* out = std::cout.rdbuf(&null);
  std::streambuf* err = std::cerr.rdbuf(&null);
  {
    qvld::CodeGeneration link(&settings);
    link.generateCode();
  }
  std::cout.rdbuf(out);
  std::cerr.rdbuf(err);
  return 0;
}
