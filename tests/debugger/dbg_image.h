// Debugger test images and sessions: a `.s` text assembled and linked by the
// real qv-as and qv-ld into an image in a temp dir; a TInterface loaded from
// an image in this process with the standard output captured; and qv-dbg
// driven through a pseudo-terminal by tests/debugger/dbg_session.py.
//
//   std::string image = dbg_test::buildImage(R"(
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
#include <sys/wait.h>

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

#if DBG_IMAGE_TOOLS

// Assembles and links `source` (the text of a .s file) in a new temp dir;
// the image path, or "" with a test failure when qv-as or qv-ld failed.
// `name` names the source, the object and the image ("<name>.s", ".o",
// ".bin"): the debug tables keep the source's name.
inline std::string buildImage(const std::string& source, const std::string& name = "prog") {
  const std::string dir = qv_test::makeTempDir("qvdbg_image_");
  std::ofstream(dir + name + ".s") << source;
  const std::string command = "cd " + quote(dir) + " && " + quote(QV_AS_PATH) + " -o " +
                              quote(name + ".o") + " " + quote(name + ".s") + " 2>&1 && " +
                              quote(QV_LD_PATH) + " -o " + quote(name + ".bin") + " " +
                              quote(name + ".o") + " 2>&1 && echo BUILT";
  const std::string out = qv_test::run(command);
  if (out.find("BUILT") == std::string::npos) {
    ADD_FAILURE() << "the image did not build:\n" << out;
    return "";
  }
  return dir + name + ".bin";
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
// messages are in output() too. `run` hands one line to the interpreter;
// `output` is what was printed since the last `clear`.
class LoadedInterface {
 public:
  explicit LoadedInterface(const std::string& image, bool pluginFlag = true)
      : mPath(image.begin(), image.end()) {
    mPath.push_back('\0');
    std::cout.setf(std::ios::boolalpha | std::ios::uppercase);
    dbg.reset(new TInterface(mPath.data()));
    dbg->PluginLoadFlag = pluginFlag;
    dbg->LoadFile();
  }
  ~LoadedInterface() {
    dbg.reset();
    std::cout.unsetf(std::ios::boolalpha | std::ios::uppercase);
  }

  bool loaded() const { return dbg->ImageLoaded; }
  // One command line, run at once on this thread.
  void run(const std::string& line) { dbg->PlPutCMD(line); }
  std::string output() const { return mOutput.text(); }
  void clear() { mOutput.clear(); }
  TInterface& operator*() { return *dbg; }
  TInterface* operator->() { return dbg.get(); }

 private:
  CapturedOutput mOutput;  // first: it outlives the interface
  std::vector<char> mPath;
 public:
  std::unique_ptr<TInterface> dbg;
};

#if defined(QV_DBG_PATH)

// Path of the pty driver.
inline std::string sessionDriver() { return std::string(QV_FIXTURES_DIR) + "/../debugger/dbg_session.py"; }

struct SessionResult {
  std::string transcript;  // everything qv-dbg printed (CR LF as LF)
  int status = -1;         // qv-dbg's exit status; -1 when it did not end
};

// Runs qv-dbg with `args` through a pseudo-terminal (tests/debugger/
// dbg_session.py) and sends `lines` one by one, each once the output has
// settled. A line "@wait:TEXT" sends nothing and waits until TEXT appears;
// "@eof" ends the input; "@sleep:MS" pauses. `program` replaces qv-dbg (a
// ThreadSanitizer build).
inline SessionResult sessionWithArgs(const std::vector<std::string>& args,
                                     const std::vector<std::string>& lines,
                                     const std::string& program = QV_DBG_PATH,
                                     double timeoutSeconds = 30) {
  const std::string dir = qv_test::makeTempDir("qvdbg_session_");
  {
    std::ofstream script(dir + "lines.txt");
    for (const std::string& line : lines) script << line << '\n';
  }
  std::string command = "python3 " + quote(sessionDriver()) + " --timeout " +
                        std::to_string(timeoutSeconds) + " --script " + quote(dir + "lines.txt") +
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

}  // namespace dbg_test
