// Scaffolding shared by the fuzz entry points: a private working directory
// that goes away with the process, files written into it, and silenced
// standard streams.
//
//   const std::string& dir = qv_fuzz::workDir("qvas-fuzz");   // "/tmp/qvas-fuzz-Ab3xYz"
//   qv_fuzz::writeFile(dir + "/unit.s", data, size);
//   { qv_fuzz::Silence silence; run(); }                       // nothing printed
#pragma once

#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <streambuf>
#include <string>

namespace qv_fuzz {

// A stream buffer that takes every character and keeps none.
class NullBuffer : public std::streambuf {
protected:
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// Points std::cout and std::cerr at a null buffer while it lives.
class Silence {
public:
  Silence() : mOut(std::cout.rdbuf(&mNull)), mErr(std::cerr.rdbuf(&mNull)) {}
  ~Silence() {
    std::cout.rdbuf(mOut);
    std::cerr.rdbuf(mErr);
  }
  Silence(const Silence&) = delete;
  Silence& operator=(const Silence&) = delete;

private:
  NullBuffer mNull;
  std::streambuf* mOut;
  std::streambuf* mErr;
};

// Replaces the file at `path` with `size` bytes at `data`; false when that fails.
inline bool writeFile(const std::string& path, const void* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  return static_cast<bool>(out);
}

inline bool writeFile(const std::string& path, const std::string& text) {
  return writeFile(path, text.data(), text.size());
}

namespace detail {

inline std::string& workDirPath() {
  static std::string path;
  return path;
}

// Removes the working directory and the files in it.
inline void removeWorkDir() {
  const std::string& dir = workDirPath();
  if (dir.empty()) return;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* entry = readdir(d)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") std::remove((dir + "/" + name).c_str());
    }
    closedir(d);
  }
  rmdir(dir.c_str());
}

}  // namespace detail

// The process's private directory "<TMPDIR or /tmp>/<name>-XXXXXX", made on
// the first call and removed with its files when the process exits; aborts
// when it cannot be made.
inline const std::string& workDir(const char* name) {
  std::string& dir = detail::workDirPath();
  if (dir.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" + name + "-XXXXXX";
    if (mkdtemp(&pattern[0]) == nullptr) {
      std::perror((std::string(name) + ": mkdtemp").c_str());
      std::abort();
    }
    dir = pattern;
    std::atexit(detail::removeWorkDir);
  }
  return dir;
}

}  // namespace qv_fuzz
