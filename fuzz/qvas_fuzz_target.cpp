// libFuzzer entry point: runs the whole assembler over arbitrary source text.
//
//   input bytes  ->  <private dir>/unit.s  ->  Handler().make  ->  <private dir>/unit.o
//
// Each input is written to a file in a private temporary directory, since the
// assembler reads its source from a file; the object goes there too. That
// directory is also the include path and holds "fuzz_inc.s", so sources that
// say  .include "fuzz_inc.s"  reach a real included file. Everything the
// assembler prints goes to a null stream.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "qv_fuzz_support.h"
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

// The private directory, made once with the included file in it.
const std::string& workDir() {
  static const std::string& dir = qv_fuzz::workDir("qvas-fuzz");
  static const bool ready = qv_fuzz::writeFile(dir + "/fuzz_inc.s", kIncludedText, sizeof kIncludedText - 1);
  if (!ready) std::abort();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& dir = workDir();
  qvas::Options options;
  options.inputFileName = dir + "/unit.s";
  options.outputFileName = dir + "/unit.o";
  options.includePath.push_back(dir);
  options.do_verbose = 1;  // the listing walks every section and data item
  if (!qv_fuzz::writeFile(options.inputFileName, data, size)) return 0;
  std::remove(options.outputFileName.c_str());

  qv_fuzz::Silence silence;
  qvas::Handler().make(options);
  // Each run adds its file names to the process-wide table; starting every
  // run from an empty table keeps runs independent and memory flat.
  qv::FileNameVector::get().clear();
  return 0;
}
