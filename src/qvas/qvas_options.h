// The parsed command line of one qv-as run, e.g. for
//   qv-as -v -I inc -o prog.o prog.s
// do_verbose 1, includePath {"inc"}, outputFileName "prog.o", inputFileName "prog.s".
#pragma once

#include <string>
#include <vector>

namespace qvas {

class Options {
public:
  Options();

  int do_help;
  int do_version;
  int do_debug;
  int do_verbose;
  int do_tcom;
  std::string arch;
  std::string inputFileName;
  std::string outputFileName;
  std::vector<std::string> includePath;  // in command-line order
};

}  // namespace qvas
