// Questions about one path: kind of file, attributes, access, absolute form
// and the parts of its name.
//
//   FileStat f("src/lib/c.tar.gz");
//   f.path();            // "src/lib/"
//   f.baseName();        // "c"          f.completeBaseName();  // "c.tar"
//   f.suffix();          // "gz"         f.completeSuffix();    // "tar.gz"
//
// Paths are held with '/' as separator. On Windows every backslash becomes
// '/' and drive letters ("C:/x") make a path absolute; elsewhere a path is
// kept exactly as given, so a backslash is an ordinary file-name character.
// Every query about the file itself gives false or 0 when the path is empty
// or the file cannot be examined.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <string>

namespace qv {

class FileStat {
 public:
  FileStat() = default;
  FileStat(const std::string& path) { setPath(path); }
  FileStat(const char* path) { setPath(path); }
  FileStat(const FileStat&) = default;

  FileStat& operator=(const FileStat&) = default;
  FileStat& operator=(const std::string& path) { setPath(path); return *this; }
  FileStat& operator=(const char* path) { setPath(path); return *this; }
  void setPath(const std::string& path);
  void setPath(const char* path);

  bool operator==(const FileStat& other) const { return _path == other._path; }
  bool operator!=(const FileStat& other) const { return _path != other._path; }

  bool isEmpty() const { return _path.empty(); }
  std::string filePath() const { return _path; }

  static char separator() { return _separator; }
  static char systemSeparator() { return _systemSeparator; }
  static std::string toSystemSeparator(const std::string& path);

  // Kind of file.
  bool isReg() const;
  bool isDir() const;
  bool isChr() const;
  bool isBlk() const;
  bool isFifo() const;
  bool isLnk() const { return false; }
  bool isSock() const { return false; }

  // Attributes.
  uid_t ownerid() const;
  gid_t groupid() const;
  mode_t mode() const;
  off_t size() const;
  time_t lastAccessed() const;
  time_t lastModified() const;
  time_t lastChanged() const;

  // Access.
  bool isExists() const;
  bool isReadable() const;
  bool isWritable() const;
  bool isExecutable() const;
  bool isExistsAndReg() const { return isExists() && isReg(); }

  // Absolute and relative.
  bool isAbsolute() const;
  bool isRelative() const { return !_path.empty() && !isAbsolute(); }
  bool makeAbsolute();
  std::string absoluteFilePath() const;
  std::string absolutePath() const;

  // Parts of the name.
  std::string fileName() const;
  std::string baseName() const;
  std::string completeBaseName() const;
  std::string suffix() const;
  std::string completeSuffix() const;
  std::string path() const;

 private:
#ifdef _WIN32
  static constexpr char _systemSeparator = '\\';
#else
  static constexpr char _systemSeparator = '/';
#endif
  static constexpr char _separator = '/';

  std::string _path;
};

// Whether two paths reach one file (the same device and inode, after
// symbolic links); false when either cannot be examined.
bool isSameFile(const std::string& a, const std::string& b);
// Whether two paths name one directory entry, whether it exists or not: the
// same directory (device and inode) and the same last name. Two outputs of
// one run must never be one entry, or the later replaces the earlier.
bool isSameEntry(const std::string& a, const std::string& b);

}  // namespace qv
