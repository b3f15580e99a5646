// Helpers of the project-manager tests: fixture paths, writing a file,
// building a project from lists, running a save in a child process whose
// file size is limited or that has a private tmpfs for device nodes, and
// memory that runs out on request.
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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

// Writes `text` to the file `path` of /proc (an id map of this process).
inline bool writeProcFile(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  return ::close(fd) == 0 && written;
}

// Makes this process the only one in a mount namespace of its own, inside a
// user namespace where it is root when one can be had (else as root already);
// empty, or why not.
inline std::string enterPrivateMounts() {
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0) {
    if (!writeProcFile("/proc/self/setgroups", "deny") ||
        !writeProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !writeProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
      return "no id maps in a user namespace";
  } else if (::unshare(CLONE_NEWNS) != 0) {
    return std::string("no mount namespace: ") + std::strerror(errno);
  }
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return std::string("mounts stay shared: ") + std::strerror(errno);
  return "";
}

// Runs `body` in a forked child that has a tmpfs of its own mounted on
// `dir` (an empty folder), in a mount namespace no other process sees: a
// device node made there touches nothing of the machine's. What `body`
// returns comes back; "unavailable: ..." when no such tmpfs can be had
// here.
inline std::string inPrivateTmpfs(const std::string& dir, const std::function<std::string()>& body) {
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return "unavailable: no pipe";
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeEnds[0]);
    std::string text = enterPrivateMounts();
    if (!text.empty())
      text = "unavailable: " + text;
    else if (::mount("none", dir.c_str(), "tmpfs", 0, "mode=0755") != 0)
      text = std::string("unavailable: no tmpfs: ") + std::strerror(errno);
    else
      text = body();
    for (size_t at = 0; at < text.size();) {
      const ssize_t n = ::write(pipeEnds[1], text.data() + at, text.size() - at);
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
    ::_exit(0);
  }
  ::close(pipeEnds[1]);
  std::string text;
  char chunk[4096];
  for (ssize_t n; (n = ::read(pipeEnds[0], chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<size_t>(n));
  ::close(pipeEnds[0]);
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return "unavailable: no child";
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) text += "the child ended with status " + std::to_string(status);
  return text;
}

}  // namespace plugin_test
