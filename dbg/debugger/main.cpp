// qv-dbg: loads a linked D6 image into the model and reads debugger
// commands from the standard input until quit.
//
//   $ qv-dbg sum.bin
//   QV-DBG started, enter your command:
//   n
//
//   Stopped at start:0x0 sum.s:17 before loop:0x20 sum.s:24
//
// Options: -m (the built-in model, the default), -j (no model: run,
// continue and step do nothing), -p PORT, -V (the version), -h. Any other
// word starting with '-' is refused ("unrecognized option", status 1).
// Everything goes to the standard output.
#include <fcntl.h>
#include <unistd.h>

#include <boost/thread/exceptions.hpp>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>
#include <string>

#include "qvdbg_commands.h"
#include "qvdbg_interface.h"
#include "qvdbg_line_output.h"

namespace {

enum class TOption { Help, Version, Model, Jtag, Port };

struct TOptionWord {
  const char* word;
  TOption option;
};

const TOptionWord kOptions[] = {
    {"-h", TOption::Help},      {"--help", TOption::Help},   {"-V", TOption::Version},
    {"--version", TOption::Version}, {"-m", TOption::Model},
    {"--model", TOption::Model}, {"-M", TOption::Model},     {"--MODEL", TOption::Model},
    {"-j", TOption::Jtag},      {"--jtag", TOption::Jtag},   {"--Jtag", TOption::Jtag},
    {"--JTAG", TOption::Jtag},  {"-J", TOption::Jtag},       {"-p", TOption::Port},
    {"--port", TOption::Port},  {"-P", TOption::Port},       {"--PORT", TOption::Port},
};

const char* const kFullOptions =
    "\nOptions:\n-m||--model debug with model\n-j||--jtag debug with jtag\n"
    "-p||--port [decimal number of port for UART]\n";
const char* const kShortOptions =
    "\nOptions:\n-m||--model debug with model\n-j||--jtag debug with jtag\n";
const char* const kPortOption = "\nOptions:\n -p||--port [decimal number] Set port for TCP protocol\n";
const char* const kVersion = "QV D6 debugger version 1.0.0";

const TOptionWord* OptionOfWord(const char* word) {
  for (const TOptionWord& option : kOptions)
    if (std::strcmp(option.word, word) == 0) return &option;
  return nullptr;
}

void Usage(const char* program, const char* options, bool commands) {
  std::cout << "Usage: " << program << " [options] image_file.bin" << options;
  if (commands) Help(std::cout);
}

// Loads the image and runs the console until quit.
int Session(char* imagePath, bool modelMode, char* port) {
  // The main thread, the console reader and the model thread all print:
  // each line goes out whole (it outlives the debugger and its threads).
  TLineOutput wholeLines(std::cout);
  TInterface debugger(imagePath);
  debugger.ModelMode = modelMode;
  debugger.Port = port;
  // From here on, memory that runs out is the tables' or a command's, and
  // what needs it says so.
  std::set_new_handler(nullptr);
  debugger.LoadFile();
  debugger.fStartThread();
  while (!debugger.QuitFlag.load(std::memory_order_acquire)) debugger.ProcessCmd();
  return 0;
}

// Says so and ends with status 1, allocating nothing: it also runs as the
// handler of a failed allocation.
[[noreturn]] void EndForWantOfMemory() {
  static const char kMessage[] = "Can`t start: not enough memory\n";
  std::cout.flush();
  [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, kMessage, sizeof kMessage - 1);
  std::_Exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  // Until the session stands, an allocation that fails ends qv-dbg at once:
  // so close to the limit, even the exception it would throw may not fit.
  std::set_new_handler(EndForWantOfMemory);
  // A closed standard descriptor would be taken by the next file opened (the
  // image, a dump file): commands would be read from it, output written to it.
  for (int fd = 0; fd <= 2; ++fd)
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF && open("/dev/null", O_RDWR) != fd) return 1;
  const char* program = argc > 0 ? argv[0] : "qv-dbg";
  if (argc <= 1) {
    Usage(program, kPortOption, true);
    return 0;
  }
  // The image path is used whole, however long: a path cut short could
  // name another file.
  char* imagePath = nullptr;
  bool haveImage = false;
  bool version = false;
  bool modelMode = true;
  char* port = nullptr;
  for (int i = 1; i < argc; ++i) {
    const TOptionWord* option = OptionOfWord(argv[i]);
    if (option == nullptr && argv[i][0] == '-' && argv[i][1] != '\0') {
      std::cout << program << ": unrecognized option '" << argv[i] << "'\n";
      Usage(program, kShortOptions, false);
      return 1;
    }
    if (option == nullptr) {
      if (haveImage) {
        std::cout << "Strange option: " << argv[i] << '\n';
        return 0;
      }
      imagePath = argv[i];
      haveImage = true;
      continue;
    }
    switch (option->option) {
      case TOption::Help:
        Usage(program, kFullOptions, true);
        return 0;
      case TOption::Version: version = true; break;
      case TOption::Model: modelMode = true; break;
      case TOption::Jtag: modelMode = false; break;
      case TOption::Port:
        if (i + 1 >= argc) {
          std::cout << "There is a mistake after " << argv[i] << '\n';
          Usage(program, kShortOptions, false);
          return 0;
        }
        port = argv[++i];
        break;
    }
  }
  // The version alone ends here; with an image the session follows.
  if (version) std::cout << kVersion << '\n';
  if (version && !haveImage) return 0;
  if (!haveImage) {
    std::cout << "Undefined path to a binary file. You should launch program like this:\n"
                 " qv-dbg [options] image_file.bin\n";
    return 0;
  }
  // A command that runs out of memory ends alone; the start (the tables, the
  // reader's thread and its stack) that cannot have its memory ends qv-dbg.
  try {
    return Session(imagePath, modelMode, port);
  } catch (const std::bad_alloc&) {
    EndForWantOfMemory();
  } catch (const boost::thread_resource_error&) {
    EndForWantOfMemory();
  }
}
