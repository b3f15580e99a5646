// Line and record reading, and safe replacement of files (see
// qvplugin_text_file.h).
#include "qvplugin_text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace qvplugin {

bool readLine(std::istream& in, std::string& line) {
  line.clear();
  if (!std::getline(in, line)) return false;
  if (!line.empty() && line.back() == '\r' && !in.eof()) line.pop_back();
  return true;
}

bool readUpToSemicolon(std::istream& in, std::string& text) {
  text.clear();
  std::getline(in, text, ';');
  // getline stops at the end too; only a ';' found ends a record.
  return !in.fail() && !in.eof();
}

namespace {

bool writeAll(int fd, const std::string& text) {
  const char* data = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(fd, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

// Opens a fresh file named after `path`; -1 when none can be made.
int openTemporary(const std::string& path, std::string& tempPath) {
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    tempPath = path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

bool replaceFile(const std::string& path, const std::string& text) {
  if (path.empty()) return false;
  std::string tempPath;
  int fd = openTemporary(path, tempPath);
  if (fd < 0) return false;
  struct stat old;
  bool ok = writeAll(fd, text);
  if (ok && ::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) ok = ::fchmod(fd, old.st_mode & 07777) == 0;
  ok = ::close(fd) == 0 && ok;
  ok = ok && std::rename(tempPath.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(tempPath.c_str());
  return ok;
}

bool makeParentFolders(const std::string& path, unsigned mode) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    std::string folder = path.substr(0, slash);
    if (::mkdir(folder.c_str(), mode) != 0 && errno != EEXIST) return false;
  }
  return true;
}

bool holdsAnyOf(const std::string& text, const char* set, bool withNul) {
  if (withNul && text.find('\0') != std::string::npos) return true;
  return text.find_first_of(set) != std::string::npos;
}

}  // namespace qvplugin
