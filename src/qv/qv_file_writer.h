// Buffered writes through an open descriptor, at positions of the caller's
// choice; the file is never opened again by its name.
//
//   FileWriter out(fd);          // the descriptor stays the caller's
//   out.write("\x7f" "ELF", 4);  // at position 0
//   out.seek(52);
//   out.write(data, size);
//   if (!out.flush()) report(std::strerror(out.error()));
//
// Bytes are gathered while they follow one another and written with pwrite,
// so a seek costs nothing until the next write. The first failure sticks:
// every later write and flush fails, and errno and error() hold its reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qv {

class FileWriter {
 public:
  FileWriter() = default;
  explicit FileWriter(int fd) : mFd(fd) {}
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;

  // Writes from now on go to `fd`, from position 0, with no failure noted.
  void attach(int fd);
  bool isAttached() const { return mFd >= 0; }
  int descriptor() const { return mFd; }

  bool write(const char* data, size_t size);
  void seek(uint64_t position);
  uint64_t position() const { return mPosition; }
  // Writes what is gathered; false when this or an earlier write failed.
  bool flush();
  bool failed() const { return mError != 0; }
  int error() const { return mError; }

 private:
  bool writeOut(const char* data, size_t size, uint64_t at);

  int mFd = -1;
  uint64_t mPosition = 0;
  uint64_t mPendingAt = 0;  // where the gathered bytes go
  std::vector<char> mPending;
  int mError = 0;
};

}  // namespace qv
