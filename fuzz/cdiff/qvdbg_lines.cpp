// The differential checker's qv-dbg: the image loaded as qv-dbg loads it,
// then each line of the standard input run through PlPutCMD, the path the
// IDE's commands and the debugger tests take, in this thread: no console
// reader hands lines over, so a session of thousands of lines takes no
// more than their own work. Prints what qv-dbg prints; `q` is not needed.
//
//   qvdbg_lines image < session.txt
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "qvdbg_interface.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: qvdbg_lines image < commands\n";
    return 2;
  }
  std::vector<char> path(argv[1], argv[1] + std::strlen(argv[1]) + 1);
  TInterface debugger(path.data());
  debugger.LoadFile();
  if (!debugger.ImageLoaded) return 1;
  std::cout << "QV-DBG started, enter your command:\n";
  for (std::string line; std::getline(std::cin, line);) {
    if (line == "q") break;
    debugger.PlPutCMD(line);
    std::cout.flush();
  }
  std::cout.flush();
  std::_Exit(0);  // as qv-dbg's quit: no teardown under the model's thread
}
