// Helpers shared by the test suites: the standard output of a shell command,
// a whole file as bytes, and a private temporary directory.
//
//   std::string dir = qv_test::makeTempDir("qvas_cli_");   // ".../qvas_cli_Ab3xYz/"
//   std::string tables = qv_test::run("readelf -S -W " + dir + "a.o");
//
// CTest runs every test in a process of its own, in parallel, so each test
// writes its files into a directory made by mkdtemp, never a fixed name.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace qv_test {

// What `command` writes on its standard output.
inline std::string run(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char chunk[4096];
    for (size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) out.append(chunk, n);
    pclose(pipe);
  }
  return out;
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A new directory under the test temp directory, with a trailing '/'; the
// temp directory itself when mkdtemp fails.
inline std::string makeTempDir(const std::string& prefix) {
  std::string pattern = ::testing::TempDir() + prefix + "XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  const char* made = mkdtemp(buffer.data());
  std::string dir = made != nullptr ? made : ::testing::TempDir();
  return dir.back() == '/' ? dir : dir + "/";
}

// `text` with every occurrence of `prefix` cut out (e.g. a temp directory
// from file names in messages).
inline std::string withoutPrefix(std::string text, const std::string& prefix) {
  if (prefix.empty()) return text;
  for (size_t at; (at = text.find(prefix)) != std::string::npos;) text.erase(at, prefix.size());
  return text;
}

}  // namespace qv_test
