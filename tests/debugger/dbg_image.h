// Debugger test images and sessions: a `.s` text assembled and linked by the
// real qv-as and qv-ld into an image in a temp dir; a TInterface loaded from
// an image in this process with the standard output captured; and qv-dbg
// driven through a pseudo-terminal by tests/debugger/dbg_session.py.
//
//   std::string image = dbg_test::buildImage(R"(     // or AsmImage(text, "a.s")
//       .text
//   start:  setrg_q #GPR0, 1
//           setjt_l 1, start
//           complete
//   )");
//   dbg_test::LoadedInterface dbg(image);       // LoadFile done, cout captured
//   dbg.run("n");                               // one line through PlPutCMD's path
//   EXPECT_NE(dbg.output().find("Stopped at "), std::string::npos);
//
//   std::string text = dbg_test::session(image, {"n", "c", "q"});
//   std::string text = dbg_test::session(image, {"c", "@wait:Stopped", "q"});
//
// Everything here needs the programs: use it under #if DBG_IMAGE_TOOLS.
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <initializer_list>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "qv_test_support.h"
#include "qvdbg_interface.h"

#if defined(QV_AS_PATH) && defined(QV_LD_PATH)
#define DBG_IMAGE_TOOLS 1
#else
#define DBG_IMAGE_TOOLS 0
#endif

namespace dbg_test {

// `text` as one word of the shell.
inline std::string quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

#ifdef QV_DBG_PATH
// What qv-dbg printed and its exit status.
struct PipedRun {
  std::string output;
  int status = -1;
};

// qv-dbg with `args` and `input` piped in, as `printf 'h\nq\n' | qv-dbg
// image.bin`, ended after `seconds`; `launcher` (prlimit with its options)
// starts it under limits.
inline PipedRun runPiped(const std::string& args, const std::string& input, const std::string& launcher = "",
                         unsigned seconds = 30) {
  const std::string dir = qv_test::makeTempDir("qvdbg_piped_");
  std::ofstream(dir + "input", std::ios::binary) << input;
  PipedRun run;
  run.output = qv_test::run("cat " + quote(dir + "input") + " | " + launcher + " timeout " +
                            std::to_string(seconds) + " " + quote(QV_DBG_PATH) + " " + args +
                            "; echo \"[status $?]\"");
  const size_t at = run.output.rfind("[status ");
  if (at != std::string::npos) {
    run.status = std::atoi(run.output.c_str() + at + 8);
    run.output.erase(at);
  }
  return run;
}
#endif

#if DBG_IMAGE_TOOLS

// Assembles and links `source` (the text of a .s file named `fileName`: the
// debug tables keep that name) in a new temp dir, into the image "<stem>.bin".
class AsmImage {
 public:
  explicit AsmImage(const std::string& source, const std::string& fileName = "prog.s")
      : mDir(qv_test::makeTempDir("qvdbg_image_")) {
    const std::string stem = fileName.substr(0, fileName.rfind('.'));
    std::ofstream(mDir + fileName) << source;
    mPath = mDir + stem + ".bin";
    const std::string command = "cd " + quote(mDir) + " && " + quote(QV_AS_PATH) + " -o " +
                                quote(stem + ".o") + " " + quote(fileName) + " 2>&1 && " +
                                quote(QV_LD_PATH) + " -o " + quote(stem + ".bin") + " " +
                                quote(stem + ".o") + " 2>&1 && echo BUILT";
    mLog = qv_test::run(command);
    mBuilt = mLog.find("BUILT") != std::string::npos;
  }
  bool built() const { return mBuilt; }
  std::string path() const { return mPath; }
  std::string dir() const { return mDir; }
  std::string log() const { return mLog; }  // what qv-as and qv-ld printed

 private:
  std::string mDir, mPath, mLog;
  bool mBuilt = false;
};

// The image of `source` ("<name>.s"), or "" with a test failure when qv-as
// or qv-ld failed.
inline std::string buildImage(const std::string& source, const std::string& name = "prog") {
  const AsmImage image(source, name + ".s");
  if (!image.built()) {
    ADD_FAILURE() << "the image did not build:\n" << image.log();
    return "";
  }
  return image.path();
}

#endif  // DBG_IMAGE_TOOLS

// Captures std::cout while it lives (the model's trace included).
class CapturedOutput {
 public:
  CapturedOutput() : mOld(std::cout.rdbuf(mText.rdbuf())) {}
  ~CapturedOutput() { std::cout.rdbuf(mOld); }
  CapturedOutput(const CapturedOutput&) = delete;
  CapturedOutput& operator=(const CapturedOutput&) = delete;
  std::string text() const { return mText.str(); }
  void clear() { mText.str(""); }

 private:
  std::ostringstream mText;
  std::streambuf* mOld;
};

// A TInterface loaded from `image` in this process, as the IDE holds it (no
// console reader): std::cout is captured from construction on, so the load
// messages are in output() too. `run` hands one line to the interpreter
// (PlPutCMD), `Run` returns what that line printed; `output` is what was
// printed since the last `clear`.
class LoadedInterface {
 public:
  explicit LoadedInterface(const std::string& image, bool pluginFlag = true)
      : mPath(image.begin(), image.end()) {
    mPath.push_back('\0');
    std::cout.setf(std::ios::boolalpha | std::ios::uppercase);
    iface.reset(new TInterface(mPath.data()));
    iface->PluginLoadFlag = pluginFlag;
    iface->LoadFile();
  }
  ~LoadedInterface() {
    iface.reset();
    std::cout.unsetf(std::ios::boolalpha | std::ios::uppercase);
  }

  bool loaded() const { return iface->ImageLoaded; }
  void run(const std::string& line) { iface->PlPutCMD(line); }
  std::string Run(const std::string& line) {
    clear();
    run(line);
    return output();
  }
  std::string output() const { return mOutput.text(); }
  void clear() { mOutput.clear(); }
  TInterface& operator*() { return *iface; }
  TInterface* operator->() { return iface.get(); }

 private:
  CapturedOutput mOutput;  // first: it outlives the interface
  std::vector<char> mPath;

 public:
  std::unique_ptr<TInterface> iface;
};

#if defined(QV_DBG_PATH)

// Path of the pty driver.
inline std::string sessionDriver() { return std::string(QV_FIXTURES_DIR) + "/../debugger/dbg_session.py"; }

// Whether this machine gives pseudo-terminals: a chroot without /dev/pts does
// not, and the driver then runs qv-dbg on pipes, where lines wait their turn.
inline bool havePseudoTerminals() {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0) return false;
  const char* name = grantpt(master) == 0 && unlockpt(master) == 0 ? ptsname(master) : nullptr;
  const int slave = name ? open(name, O_RDWR | O_NOCTTY) : -1;
  if (slave >= 0) close(slave);
  close(master);
  return slave >= 0;
}

struct SessionResult {
  std::string transcript;  // everything qv-dbg printed (CR LF as LF)
  int status = -1;         // qv-dbg's exit status; -1 when it did not end
};

// How many times slower than a plain build qv-dbg runs here (a sanitized
// build): the quiet spell before each line and the session's time limit
// grow by it, since at a terminal a line sent while a command still runs
// is dropped.
#ifndef QV_SESSION_PACE
#define QV_SESSION_PACE 1
#endif

// Runs qv-dbg with `args` through a pseudo-terminal (tests/debugger/
// dbg_session.py; through pipes with `onPipes`) and sends `lines` one by
// one, each once the output has settled. A line "@wait:TEXT" sends nothing
// and waits until TEXT appears: put one after each line that runs the
// model, for its report, since a line typed while the model runs is dropped
// and a quiet spell does not prove that the run has ended. "@eof" ends the
// input; "@sleep:MS" pauses.
// `program` replaces qv-dbg (a ThreadSanitizer build).
inline SessionResult sessionWithArgs(const std::vector<std::string>& args,
                                     const std::vector<std::string>& lines,
                                     const std::string& program = QV_DBG_PATH,
                                     double timeoutSeconds = 30, bool onPipes = false) {
  const std::string dir = qv_test::makeTempDir("qvdbg_session_");
  {
    std::ofstream script(dir + "lines.txt");
    for (const std::string& line : lines) script << line << '\n';
  }
  std::string command = "python3 " + quote(sessionDriver()) + " --timeout " +
                        std::to_string(timeoutSeconds * QV_SESSION_PACE) + " --settle " +
                        std::to_string(0.25 * QV_SESSION_PACE) + (onPipes ? " --pipe" : "") +
                        " --script " + quote(dir + "lines.txt") +
                        " --status-file " + quote(dir + "status") + " -- " + quote(program);
  for (const std::string& arg : args) command += " " + quote(arg);
  SessionResult result;
  result.transcript = qv_test::run(command + " 2>&1");
  std::ifstream status(dir + "status");
  if (!(status >> result.status)) result.status = -1;
  return result;
}

inline std::string session(const std::string& image, const std::vector<std::string>& lines) {
  return sessionWithArgs({image}, lines).transcript;
}

#endif  // QV_DBG_PATH

// Programs shared by the session tests.
// start -> next, then the program ends (no next address).
inline const char* const kStraight = R"(
        .file 1 "straight.s"
        .text
start:
        .loc 1 5 basic_block
        setrg_q #GPR0, 1
        setjt_l 1, next
        complete
next:
        .loc 1 10 basic_block
        setrg_q #GPR1, 2
        complete
)";

// Three paragraphs that jump round for ever (tests/fixtures/debugger/endless.s,
// which the ThreadSanitizer sessions use too).
inline std::string endlessSource() { return qv_test::readFile(std::string(QV_FIXTURES_DIR) + "/debugger/endless.s"); }

// start -> loop (three rounds) -> done, then the program ends. Paragraphs
// show by address (qv-as writes line records, no labels): start 0x0 line 5,
// loop 0x14 line 10, done 0x3C line 19.
inline const char* const kLoop = R"(
        .file 1 "loop.s"
        .text
start:
        .loc 1 5 basic_block
        setrg_q #GPR0, 3
        setjt_l 1, loop
        complete
loop:
        .loc 1 10 basic_block
        n := getrg_l #GPR0
        rest := sub_l @n, 1
        setrg_q #GPR0, @rest
        more := geu_l @rest, 1
        setjt_l @more, loop
        setjf_l @more, done
        complete
done:
        .loc 1 19 basic_block
        setrg_q #GPR1, 7
        complete
)";

// kLoop with `rounds` rounds in place of three (100000 make a "c" that runs
// a good while).
inline std::string loopOfRounds(unsigned rounds) {
  std::string source = kLoop;
  const std::string three = "setrg_q #GPR0, 3\n";
  source.replace(source.find(three), three.size(),
                 "setrg_q #GPR0, " + std::to_string(rounds) + "\n");
  return source;
}

}  // namespace dbg_test
