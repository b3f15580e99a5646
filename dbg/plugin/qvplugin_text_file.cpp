// Line and record reading, and safe replacement of files (see
// qvplugin_text_file.h).
#include "qvplugin_text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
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

// The longest name of one file (a path component).
constexpr size_t kNameMax = NAME_MAX;

// The file a chain of symbolic links ends in (or `path` itself); empty when
// the chain loops or a link cannot be read. A relative link is read from
// the link's folder. The last name need not exist: a link to a missing file
// is written as that file.
std::string linkTarget(const std::string& path) {
  std::string target = path;
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st;
    if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return target;
    std::string link(PATH_MAX, '\0');
    ssize_t n = ::readlink(target.c_str(), &link[0], link.size());
    if (n <= 0 || static_cast<size_t>(n) >= link.size()) return std::string();
    link.resize(static_cast<size_t>(n));
    size_t slash = target.rfind('/');
    target = link[0] == '/' || slash == std::string::npos ? link : target.substr(0, slash + 1) + link;
  }
  return std::string();
}

// `name` cut to at most `size` bytes, not inside a UTF-8 character.
std::string cutName(const std::string& name, size_t size) {
  if (name.size() <= size) return name;
  while (size > 0 && (static_cast<unsigned char>(name[size]) & 0xC0) == 0x80) --size;
  return name.substr(0, size);
}

// Opens a fresh file beside `path`, named after it; -1 when none can be
// made. The name keeps within one file name's length: a long name is cut
// before its ".tmp-PID-N".
int openTemporary(const std::string& path, std::string& tempPath) {
  static unsigned counter = 0;
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string suffix = ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    tempPath = folder + cutName(name, kNameMax - suffix.size()) + suffix;
    int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// A rename puts the new file in place of whatever has the name: only a
// regular file (its status into *status) or a free name (*status zeroed)
// may be replaced, never a device, a FIFO, a socket or a folder.
bool isReplaceable(const std::string& path, struct stat* status) {
  if (::lstat(path.c_str(), status) == 0) return S_ISREG(status->st_mode);
  *status = {};
  return errno == ENOENT;
}

}  // namespace

bool replaceFile(const std::string& given, const std::string& text) {
  // A symbolic link stays a link: the file it points to is replaced.
  const std::string path = given.empty() ? given : linkTarget(given);
  struct stat old;
  if (path.empty() || !isReplaceable(path, &old)) return false;
  std::string tempPath;
  int fd = openTemporary(path, tempPath);
  if (fd < 0) return false;
  bool ok = writeAll(fd, text);
  if (ok && S_ISREG(old.st_mode)) ok = ::fchmod(fd, old.st_mode & 07777) == 0;
  ok = ::close(fd) == 0 && ok;
  // Asked again just before the rename: the name may have changed while
  // the text was written.
  struct stat now;
  ok = ok && isReplaceable(path, &now) && std::rename(tempPath.c_str(), path.c_str()) == 0;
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
