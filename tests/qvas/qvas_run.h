// Runs of the real qv-as in a private working directory, for the end-to-end
// tests:
//
//   Workspace ws;
//   ws.write("prog.s", ".long 1\n");
//   Outcome r = ws.run({"prog.s"});        // r.status 0, ws.exists("prog.o")
//
// Every run happens in the workspace directory, with argv[0] "qv-as".
#pragma once

#ifdef QV_AS_PATH

#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qv_test_support.h"

namespace qvas_run {

namespace fs = std::filesystem;

inline std::string fixture(const std::string& name) { return std::string(QV_FIXTURES_DIR) + "/cli/" + name; }


using qv_test::readFile;

inline std::string readAll(FILE* file) {
  std::rewind(file);
  std::string text;
  char chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, n);
  return text;
}

struct Outcome {
  int status = -1;  // -1 when the program did not exit normally
  std::string out;  // stdout, or both streams in order when merged
  std::string err;
};

// A private working directory, removed with everything in it.
class Workspace {
public:
  Workspace() {
    char pattern[] = "/tmp/qvas-cli-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (made != nullptr) mDir = made;
  }
  ~Workspace() {
    std::error_code ignored;
    if (!mDir.empty()) fs::remove_all(mDir, ignored);
  }
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

  bool ok() const { return !mDir.empty(); }
  std::string path(const std::string& name) const { return mDir + "/" + name; }

  void write(const std::string& name, const std::string& text) const {
    std::ofstream(path(name), std::ios::binary) << text;
  }
  void copyFixture(const std::string& fixtureName, const std::string& as = "") const {
    write(as.empty() ? fixtureName : as, readFile(fixture(fixtureName)));
  }
  void mkdir(const std::string& name) const { fs::create_directories(path(name)); }
  std::string read(const std::string& name) const { return readFile(path(name)); }
  bool exists(const std::string& name) const { return fs::exists(path(name)); }
  // The names in the directory, sorted.
  std::vector<std::string> names() const {
    std::vector<std::string> all;
    for (const auto& entry : fs::directory_iterator(mDir)) all.push_back(entry.path().filename().string());
    std::sort(all.begin(), all.end());
    return all;
  }

  // Runs qv-as with `args` in this directory. With `merged`, stdout and
  // stderr share one file, so `out` shows their relative order.
  // A file-size limit makes writes past it fail as on a full disk (qv-as
  // must not die of SIGXFSZ there).
  Outcome run(const std::vector<std::string>& args, bool merged = false,
              rlim_t fileSizeLimit = RLIM_INFINITY) const {
    Outcome result;
    FILE* out = std::tmpfile();
    FILE* err = merged ? out : std::tmpfile();
    if (out == nullptr || err == nullptr) return result;
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>("qv-as"));
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      if (::chdir(mDir.c_str()) != 0) ::_exit(127);
      if (fileSizeLimit != RLIM_INFINITY) {
        const struct rlimit limit = {fileSizeLimit, fileSizeLimit};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(127);
      }
      ::dup2(::fileno(out), 1);
      ::dup2(::fileno(err), 2);
      ::execv(QV_AS_PATH, argv.data());
      ::_exit(127);
    }
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.status = WEXITSTATUS(status);
    result.out = readAll(out);
    if (!merged) {
      result.err = readAll(err);
      std::fclose(err);
    }
    std::fclose(out);
    return result;
  }

  // The standard output of a shell command run in this directory.
  std::string shell(const std::string& command) const {
    std::string text;
    FILE* pipe = ::popen(("cd '" + mDir + "' && " + command).c_str(), "r");
    if (pipe == nullptr) return text;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) text.append(chunk, n);
    ::pclose(pipe);
    return text;
  }

private:
  std::string mDir;
};

}  // namespace qvas_run

#endif  // QV_AS_PATH
