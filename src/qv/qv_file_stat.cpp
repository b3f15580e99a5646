// File status, absolute paths and name parts (see qv_file_stat.h).
#include "qv_file_stat.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <vector>

namespace qv {

namespace {

// Full paths of this length or more are refused: the system's own limit.
constexpr size_t kMaxPath = PATH_MAX;

// Goes through stat rather than lstat, so a symbolic link is followed and the answer describes its
// target. `st` holds data only when this returns true, so callers must test the result before
// reading it.
bool statOf(const std::string& path, struct stat& st) {
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

// `field` picks one member out of the status. Callers name T explicitly because it can't be
// deduced from a lambda. Failure gives T(), so a size of 0 means either an empty file or one that
// couldn't be examined.
template <typename T>
T statField(const std::string& path, T (*field)(const struct stat&)) {
  struct stat st;
  return statOf(path, st) ? field(st) : T();
}

bool hasMode(const std::string& path, bool (*test)(mode_t)) {
  struct stat st;
  return statOf(path, st) && test(st.st_mode);
}

// access() tests against the real user and group ids, not the effective ones, and follows symbolic
// links, so a dangling link counts as missing.
bool accessible(const std::string& path, int how) {
  return !path.empty() && ::access(path.c_str(), how) == 0;
}

// "C:" opens an absolute path on Windows only; elsewhere it is a file name.
bool startsWithDrive(const std::string& p) {
#ifdef _WIN32
  // The cast matters: isalpha is undefined for a negative char, which a non-ASCII byte can be.
  return p.size() >= 2 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':';
#else
  (void)p;
  return false;
#endif
}

std::string currentDirectory() {
  // The buffer starts at 4096 bytes and doubles while getcwd reports ERANGE. The last size tried
  // is 2 MiB; any other error ends the search at once with an empty string.
  std::vector<char> buf(4096);
  while (::getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE || buf.size() > (1u << 20)) return std::string();
    buf.resize(buf.size() * 2);
  }
  return std::string(buf.data());
}

// The root of an absolute path ("//", "X:/" or "/") and the rest after it.
void splitRoot(const std::string& p, std::string& root, std::string& rest) {
  // Must be tested before the single-slash case, which would match these paths too.
  if (p.compare(0, 2, "//") == 0) {
    root = "//";
    rest = p.substr(2);
  } else if (startsWithDrive(p)) {
    root = p.substr(0, 2) + "/";
    // The rest still begins with the slash of "C:/x"; fullPath drops the empty part this makes.
    rest = p.substr(2);
  } else {
    // Drops the first character unchecked, so `p` must already be absolute here.
    root = "/";
    rest = p.substr(1);
  }
}

// Lexical full path: joins a relative path to the current directory and
// resolves "." and ".." without looking at the file system. Empty on failure.
std::string fullPath(const std::string& path) {
  if (path.empty()) return std::string();
  std::string whole = path;
  if (FileStat(path).isRelative()) {
    std::string cwd = currentDirectory();
    if (cwd.empty()) return std::string();
    whole = cwd + "/" + path;
  }
  std::string root, rest;
  splitRoot(whole, root, rest);

  std::vector<std::string> parts;
  size_t pos = 0;
  // Runs once per part between slashes. `min` turns "no more slashes" into the end of the string,
  // and `pos` then becomes size + 1, which ends the loop. An empty rest gives one empty part,
  // which is skipped.
  while (pos <= rest.size()) {
    size_t slash = std::min(rest.find('/', pos), rest.size());
    std::string part = rest.substr(pos, slash - pos);
    if (part == "..") {
      // A ".." at the root has nothing to remove and is ignored: "/a/../../b" becomes "/b".
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    pos = slash + 1;
  }

  std::string result = root;
  // The root already ends in '/', so a slash goes only before the second and later parts.
  for (size_t i = 0; i < parts.size(); ++i) result += (i ? "/" : "") + parts[i];
  // Keeps the caller's trailing slash, which absolutePath() relies on to tell "/a/b/" from "/a/b";
  // a bare root doesn't get a second one.
  if (path.back() == '/' && result.back() != '/') result += '/';
  // Strictly less, because PATH_MAX counts the terminating null.
  return result.size() < kMaxPath ? result : std::string();
}

// For "src/lib/c" this is 8. After a trailing slash it equals the length, so the file name is
// empty.
size_t fileNameStart(const std::string& p) {
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? 0 : slash + 1;
}

}  // namespace

void FileStat::setPath(const std::string& path) {
  _path = path;
  if (_systemSeparator != _separator) std::replace(_path.begin(), _path.end(), _systemSeparator, _separator);
}

void FileStat::setPath(const char* path) { setPath(std::string(path ? path : "")); }

std::string FileStat::toSystemSeparator(const std::string& path) {
  std::string p = path;
  if (_systemSeparator != _separator) std::replace(p.begin(), p.end(), _separator, _systemSeparator);
  return p;
}

// S_ISREG and its siblings are macros on POSIX systems, so each is wrapped in a captureless lambda
// to get a function pointer.
bool FileStat::isReg() const { return hasMode(_path, [](mode_t m) { return S_ISREG(m); }); }
bool FileStat::isDir() const { return hasMode(_path, [](mode_t m) { return S_ISDIR(m); }); }
bool FileStat::isChr() const { return hasMode(_path, [](mode_t m) { return S_ISCHR(m); }); }
bool FileStat::isBlk() const { return hasMode(_path, [](mode_t m) { return S_ISBLK(m); }); }
bool FileStat::isFifo() const { return hasMode(_path, [](mode_t m) { return S_ISFIFO(m); }); }

uid_t FileStat::ownerid() const {
  return statField<uid_t>(_path, [](const struct stat& s) { return s.st_uid; });
}
gid_t FileStat::groupid() const {
  return statField<gid_t>(_path, [](const struct stat& s) { return s.st_gid; });
}
mode_t FileStat::mode() const {
  return statField<mode_t>(_path, [](const struct stat& s) { return s.st_mode; });
}
off_t FileStat::size() const {
  return statField<off_t>(_path, [](const struct stat& s) { return s.st_size; });
}
time_t FileStat::lastAccessed() const {
  return statField<time_t>(_path, [](const struct stat& s) { return s.st_atime; });
}
time_t FileStat::lastModified() const {
  return statField<time_t>(_path, [](const struct stat& s) { return s.st_mtime; });
}
// The time of the last inode change (mode, owner, links or content), not of creation.
time_t FileStat::lastChanged() const {
  return statField<time_t>(_path, [](const struct stat& s) { return s.st_ctime; });
}

bool FileStat::isExists() const { return accessible(_path, F_OK); }
bool FileStat::isReadable() const { return accessible(_path, R_OK); }
bool FileStat::isWritable() const { return accessible(_path, W_OK); }
bool FileStat::isExecutable() const { return accessible(_path, X_OK); }

// Absolute: a path from the root ("/", "//server"), or on Windows a drive ("C:").
bool FileStat::isAbsolute() const {
  if (_path.empty()) return false;
  if (_path[0] == _separator) return true;
  return _path.size() > 1 && startsWithDrive(_path);
}

// On failure the stored path stays untouched.
bool FileStat::makeAbsolute() {
  std::string full = fullPath(_path);
  if (full.empty()) return false;
  _path = full;
  return true;
}

// Falls back to the path as given, so the result can still be relative or empty.
std::string FileStat::absoluteFilePath() const {
  std::string full = fullPath(_path);
  return full.empty() ? _path : full;
}

// "/a/b" gives "/a/", while "/a/b/" gives itself.
std::string FileStat::absolutePath() const {
  std::string full = absoluteFilePath();
  return full.substr(0, fileNameStart(full));
}

std::string FileStat::fileName() const { return _path.substr(fileNameStart(_path)); }

// Without a dot, find returns npos and substr keeps the whole name. ".profile" gives an empty base
// name.
std::string FileStat::baseName() const {
  std::string name = fileName();
  return name.substr(0, name.find('.'));
}

std::string FileStat::completeBaseName() const {
  std::string name = fileName();
  return name.substr(0, name.rfind('.'));
}

// "name." and "name" both give an empty suffix; ".profile" gives "profile".
std::string FileStat::suffix() const {
  std::string name = fileName();
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

std::string FileStat::completeSuffix() const {
  std::string name = fileName();
  size_t dot = name.find('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

// Keeps the trailing slash, so path() + fileName() is the stored path again. A bare name gives an
// empty string, not ".".
std::string FileStat::path() const { return _path.substr(0, fileNameStart(_path)); }

namespace {

// The directory that holds the entry `path` names, and the entry's name.
void splitEntry(const std::string& path, std::string& dir, std::string& name) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    dir = ".";
    name = path;
  } else {
    // "/x" needs the root spelled out, since cutting before the slash would leave an empty
    // directory.
    dir = slash == 0 ? "/" : path.substr(0, slash);
    name = path.substr(slash + 1);
  }
}

}  // namespace

bool isSameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  // Inode numbers are unique only within one device, so both must match.
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

bool isSameEntry(const std::string& a, const std::string& b) {
  std::string dirA, nameA, dirB, nameB;
  splitEntry(a, dirA, nameA);
  splitEntry(b, dirB, nameB);
  // "dir/", "." and ".." name a directory itself, not an entry of it.
  for (const std::string* name : {&nameA, &nameB})
    if (name->empty() || *name == "." || *name == "..") return isSameFile(a, b);
  // Only the directories are examined, so "out/a" and "./out/a" match before "a" exists, provided
  // "out" does. Two differently named hard links to one file don't match.
  return nameA == nameB && isSameFile(dirA, dirB);
}

}  // namespace qv
