// Test tool: parses one linker script and prints the settings listing.
//
//   qvld_script_listing app.ld        the script file
//   qvld_script_listing --builtin     the built-in script
//
// Diagnostics go to stderr as the parser writes them; the exit status is the
// parser's error count (capped at 255; 1 when the script cannot be opened).
#include <algorithm>
#include <cstring>
#include <iostream>

#include "qvld_parser.h"
#include "qvld_settings.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: qvld_script_listing <script>|--builtin\n";
    return 2;
  }
  qvld::Settings settings;
  qvld::Parser parser;
  int errors;
  if (std::strcmp(argv[1], "--builtin") == 0) {
    errors = parser.parse(&settings, std::string(qvld::defaultLinkerScript));
  } else {
    settings.mScriptFileName = argv[1];
    errors = parser.parse(&settings, "");
  }
  settings.print();
  std::cout.flush();
  if (errors < 0) return 1;
  return std::min(errors, 255);
}
