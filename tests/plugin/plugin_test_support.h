// Helpers of the project-manager tests: fixture paths, writing a file,
// building a project from lists, running a save in a child process whose
// file size is limited, and memory that runs out on request.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>

#include "qv_test_support.h"
#include "qvplugin_project.h"

namespace plugin_test {

inline std::string fixture(const std::string& name) { return std::string(QV_FIXTURES_DIR) + "/plugin/" + name; }

inline void writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

inline TextList slot(const TProject& project, int index) { return project.Lists[index]; }

// Runs `action` in a forked child whose files may not grow beyond `limit`
// bytes; true when the child reported that `action` returned false.
inline bool failsWithFileSizeLimit(rlim_t limit, const std::function<bool()>& action) {
  pid_t child = fork();
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit rl = {limit, limit};
    setrlimit(RLIMIT_FSIZE, &rl);
    _exit(action() ? 1 : 0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace plugin_test
