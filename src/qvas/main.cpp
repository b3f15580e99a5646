// qv-as: the D6 assembler's command line.
//
//   qv-as [-I dir]... [-o prog.o] [-v] [-t] [-V] [-h] prog.s
//
// main() checks the options, the input file and the output path, then hands
// the run to Handler::make; the exit status is its error count (capped at
// 255, so a failing run never reads as success).
#include <getopt.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <new>
#include <string>

#include "qv_file_stat.h"
#include "qv_output_files.h"
#include "qvas.h"
#include "qvas_compilation_unit_data.h"
#include "qvas_handler.h"
#include "qvas_options.h"

using qv::FileStat;
using qvas::Options;

namespace {

const char* const kUsageOptions =
    "\noptions:\n"
    "\t-I, --include-path=DIR - add DIR to search list for .include directives\n"
    "\t-o, --output=objfile - place output in file objfile\n"
    "\t-v, --verbose - show verbose assembly log\n"
    "\t-t, --tcom - also generate files with raw code and data\n"
    "\t-V - print assembler version number\n"
    "\t-h, --help - show this message and exit\n"
    "\nfile - source file for compilation\n";

void usage(const char* appName) {
  std::cout << "Usage: " << appName << " [options] <file>\n" << kUsageOptions;
}

bool isPathADirectory(const char* appName, const char* name, const char* optionName) {
  FileStat path(name);
  const char* reason = nullptr;
  if (!path.isExists())
    reason = "no such directory";
  else if (!path.isDir())
    reason = "is not a directory";
  if (reason == nullptr) return true;
  std::cerr << appName << ": invalid value '" << path.filePath() << "' for '" << optionName << "' option: "
            << reason << "; ignore\n";
  return false;
}

int exitStatus(int errors) { return std::min(errors, 255); }

// The exit status once the standard output is flushed: output that could
// not be written (a full disk, a closed pipe) fails the run (whose outputs
// the driver then did not rename into place).
int finish(int status) {
  if (qvas::standardOutputWritten()) return status;
  std::fputs("qv-as: error: can't write to the standard output\n", stderr);
  return std::max(status, 1);
}

// The value that the flag options store in their Options field.
constexpr int kFlagSet = 1;

// Reads the options into `options`; false when the command line is wrong.
bool readOptions(int argc, char** argv, Options& options) {
  const char* app = argv[0];
  const option longOptions[] = {
      {"include-path", required_argument, nullptr, 'I'},
      {"output", required_argument, nullptr, 'o'},
      {"tcom", no_argument, &options.do_tcom, kFlagSet},
      {"help", no_argument, &options.do_help, kFlagSet},
      {"verbose", no_argument, &options.do_verbose, kFlagSet},
      {nullptr, 0, nullptr, 0},
  };
  bool ok = true;
  opterr = 0;
  int c;
  while ((c = getopt_long(argc, argv, ":I:o:htvV", longOptions, nullptr)) != -1) {
    switch (c) {
      case 'I':
        if (isPathADirectory(app, optarg, "--include-path")) options.includePath.push_back(optarg);
        break;
      case 'o':
        if (options.outputFileName.empty()) {
          options.outputFileName = optarg;
        } else {
          std::cerr << app << ": reuse '-o' option\n";
          ok = false;
        }
        break;
      case 'V': options.do_version = 1; break;
      case 'h': options.do_help = 1; break;
      case 't': options.do_tcom = 1; break;
      case 'v': options.do_verbose = 1; break;
      case ':':
        std::cerr << app << ": option '-" << char(optopt) << "' requires an argument\n";
        ok = false;
        break;
      case '?':
        // A long option leaves optopt 0 when unknown and the flag value when
        // given an argument it does not take ("--tcom=1"); either is shown as
        // written, an unknown short option by its character.
        if (optopt != 0 && optopt != kFlagSet)
          std::cerr << app << ": unrecognized option '-" << char(optopt) << "'\n";
        else
          std::cerr << app << ": unrecognized option '" << argv[optind - 1] << "'\n";
        ok = false;
        break;
      default: break;
    }
  }
  return ok;
}

// Checks the input and prepares the output path; false (after the message)
// when the run must not start.
bool checkFiles(Options& options) {
  FileStat input(options.inputFileName);
  if (!input.isExists()) {
    std::cerr << "Error: can't open '" << input.filePath() << "' for reading: no such file\n";
    return false;
  }
  if (!input.isReg()) {
    std::cerr << "Error: can't open '" << input.filePath() << "' for reading: no regular file\n";
    return false;
  }
  if (options.outputFileName.empty()) options.outputFileName = "./" + input.completeBaseName() + ".o";

  FileStat output(options.outputFileName);
  if (output.isExists()) {
    if (!output.isReg()) {
      std::cerr << "Error: '" << options.outputFileName << "' is not a regular file\n";
      return false;
    }
    // The object would replace the source itself. An earlier object stays
    // as it is until the run has written its successor.
    if (qv::isSameFile(options.inputFileName, options.outputFileName)) {
      std::cerr << "Error: '" << options.outputFileName << "' is the input file\n";
      return false;
    }
  } else if (!output.path().empty() && !FileStat(output.path()).isExists()) {
    std::cerr << "Error: can't create '" << options.outputFileName << "': no '" << output.path()
              << "' directory\n";
    return false;
  }
  // The text images, whose names are fixed, would replace the source too.
  if (options.do_tcom == 1)
    for (const qvas::TextImage& image : qvas::kTextImages)
      if (qv::isSameFile(options.inputFileName, image.fileName)) {
        std::cerr << "Error: '" << image.fileName << "' is the input file\n";
        return false;
      }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const char* app = argv[0];
  if (!qv::openStandardDescriptors()) return 1;
  if (argc <= 1) {
    usage(app);
    return finish(1);
  }
  Options options;
  bool ok = readOptions(argc, argv, options);
  if (options.do_version == 1) std::cout << qvas::ASSEMBLER_VERSION << "\n";
  if (options.do_help == 1) {
    usage(app);
    return finish(0);
  }
  int operands = argc - optind;
  if (options.do_version == 1 && operands == 0) return finish(0);
  if (operands == 0) {
    std::cerr << app << ": no file specified\n";
    ok = false;
  } else if (operands > 1) {
    std::cerr << app << ": to many files specified:\n";
    for (int i = optind; i < argc; ++i) std::cerr << "\t" << argv[i] << "\n";
    ok = false;
  } else {
    options.inputFileName = argv[optind];
  }
  if (!ok) {
    usage(app);
    return finish(1);
  }
  if (!checkFiles(options)) return finish(1);
  // The unit stays reachable until the process ends, which releases it far
  // faster than its destructor would.
  try {
    static auto* unit = new qvas::CompilationUnitData;
    return finish(exitStatus(qvas::Handler().make(options, *unit)));
  } catch (const std::bad_alloc&) {
    // The outputs were still temporaries, removed as the stack unwound.
    std::fputs("qv-as: error: out of memory\n", stderr);
    return 1;
  }
}
