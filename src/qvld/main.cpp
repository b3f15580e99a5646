// qv-ld: the D6 linker's command line.
//
//   qv-ld [-l namespec]... [-L dir]... [-o image.bin] [-T script] [-M] [-v] [-t [-r]] [-V] [-h] file...
//
// main() reads the options into the settings and runs one link; the exit
// status is the link's error count, capped at 255 (never 0 for a failure).
#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <new>
#include <string>

#include "qv_output_files.h"
#include "qvld_code_generation.h"
#include "qvld_settings.h"

using qvld::ArgString;
using qvld::Settings;

namespace {

const char* const kUsageOptions =
    "\noptions:\n"
    "\t-l, --library=namespec - add the archive file specified by namespec to the list of files to link\n"
    "\t-L, --library-path=searchdir - add path searchdir to the list of paths that ld will search for archive "
    "libraries\n"
    "\t-o, --output=FILE - set output file name\n"
    "\t-T, --script=FILE - read linker script\n"
    "\t-M, --print-map - print a link map to the standard output\n"
    "\t-v, --verbose - print the settings, memory regions, segments and script statements to the standard output\n"
    "\t-V - print linker version number\n"
    "\t-t, --tcom - output image in text format\n"
    "\t-r, --ram  - output image in text format as a full memory image in a single file; requires option -t\n"
    "\t-h, --help - show this message and exit\n"
    "\nfile - object file\n";

const char* const kVersion = "QV linker D6 version 1.0.0:0";
const char* const kShortOptions = ":l:L:o:MvhtrVT:";

const char* const kNoMemory = "qv-ld: fatal error: failed to allocate memory\n";

// The link whose temporaries an allocation failure must remove; null until
// it exists.
qvld::CodeGeneration* gLink = nullptr;

// An allocation failure anywhere: the outputs are still temporaries, which
// go, and the run ends at once. It throws nothing: near the limit even the
// memory to throw an exception with may be missing (the C++ runtime's
// reserve for that is itself allocated before main, and may have failed).
// Nothing it calls allocates; a second failure inside it only ends the run.
[[noreturn]] void no_memory() {
  static bool inside = false;
  if (!inside) {
    inside = true;
    std::fputs(kNoMemory, stderr);
    if (gLink) gLink->closeOutput();
    std::fflush(nullptr);
  }
  std::_Exit(1);
}

void usage(const char* prog) { std::cerr << "Usage: " << prog << " [options] <file ...>\n" << kUsageOptions; }

int exitStatus(int count) {
  if (count == 0) return 0;
  if (count < 0 || count > 255) return count < 0 ? 1 : 255;
  return count;
}

// A failure of the option loop; the loop goes on, the command line is invalid.
bool optionError(const char* prog, const std::string& text) {
  std::cerr << prog << ": " << text << "\n";
  return false;
}

}  // namespace

// Nothing of this program is built before main (its tables are constants),
// so the handler is in place before the first allocation.
int main(int argc, char* argv[]) {
  std::set_new_handler(no_memory);
  if (!qv::openStandardDescriptors()) return 1;
  Settings settings;
  int helpFlag = 0;
  const option longOptions[] = {
      {"library", required_argument, nullptr, 'l'}, {"library-path", required_argument, nullptr, 'L'},
      {"output", required_argument, nullptr, 'o'},  {"script", required_argument, nullptr, 'T'},
      {"print-map", no_argument, nullptr, 'M'},     {"verbose", no_argument, nullptr, 'v'},
      {"tcom", no_argument, nullptr, 't'},          {"ram", no_argument, nullptr, 'r'},
      {"help", no_argument, &helpFlag, 1},          {nullptr, 0, nullptr, 0}};
  const char* prog = argv[0];
  if (argc <= 1) {
    usage(prog);
    return 1;
  }

  bool valid = true;
  bool version = false;
  opterr = 0;
  int c;
  while ((c = getopt_long(argc, argv, kShortOptions, longOptions, nullptr)) != -1) {
    switch (c) {
      case 0: break;  // --help
      case 'l': settings.mArchName.emplace_back(optarg, true); break;
      case 'L': settings.mPathName.emplace_back(optarg, true); break;
      case 'o':
        if (!settings.mOutFileName.empty())
          valid = optionError(prog, "reuse '-o' option");
        else
          settings.mOutFileName = ArgString(optarg, true);
        break;
      case 'T':
        if (!settings.mScriptFileName.empty())
          valid = optionError(prog, "reuse '-T' option");
        else
          settings.mScriptFileName = optarg;
        break;
      case 'M': settings.mIsPrintMap = true; break;
      case 'v': settings.mIsVerbose = true; break;
      case 't': settings.mDoTCOM = true; break;
      case 'r': settings.mDoRAM = true; break;
      case 'V': version = true; break;
      case 'h': helpFlag = 1; break;
      case ':':
        valid = optionError(prog, std::string("option '-") + static_cast<char>(optopt) + "' requires an argument");
        break;
      default:
        if (optopt != 0)
          valid = optionError(prog, std::string("unrecognized option '-") + static_cast<char>(optopt) + "'");
        else
          valid = optionError(prog, std::string("unrecognized option '") + argv[optind - 1] + "'");
        break;
    }
  }
  if (!valid) {
    usage(prog);
    return 1;
  }
  if (version) std::cout << kVersion << std::endl;
  if (helpFlag) usage(prog);
  if (optind >= argc && settings.mScriptFileName.empty() && (version || helpFlag)) return 0;

  for (int i = optind; i < argc; ++i) settings.mFileName.emplace_back(argv[i], true);
  // The link's tables are a great many small objects, and freeing them one
  // by one took a sixth of a large link: once the outputs are renamed into
  // place (or removed) the process ends without destroying them.
  auto* link = new qvld::CodeGeneration(&settings);
  gLink = link;
  int status = 1;
  try {
    status = exitStatus(link->generateCode());
  } catch (const std::bad_alloc&) {
    std::fputs(kNoMemory, stderr);  // an allocation not made by operator new
  }
  link->closeOutput();
  std::cout.flush();
  std::fflush(nullptr);
  std::_Exit(status);
}
