// Buffered positional writes (see qv_file_writer.h).
#include "qv_file_writer.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace qv {

namespace {

// Enough to make the number of system calls small against the bytes.
constexpr size_t kGatherLimit = 64 << 10;

}  // namespace

void FileWriter::attach(int fd) {
  mFd = fd;
  mPosition = mPendingAt = 0;
  mPending.clear();
  mError = 0;
}

bool FileWriter::writeOut(const char* data, size_t size, uint64_t at) {
  while (size > 0) {
    if (at > static_cast<uint64_t>(LLONG_MAX) - size) {
      errno = EFBIG;
    } else {
      const ssize_t n = ::pwrite(mFd, data, size, static_cast<off_t>(at));
      if (n < 0 && errno == EINTR) continue;
      if (n > 0) {
        data += n;
        size -= static_cast<size_t>(n);
        at += static_cast<uint64_t>(n);
        continue;
      }
      if (n == 0) errno = ENOSPC;  // nothing written and no reason given
    }
    mError = errno;
    return false;
  }
  return true;
}

bool FileWriter::write(const char* data, size_t size) {
  if (mError != 0) {
    errno = mError;
    return false;
  }
  if (mFd < 0) {
    mError = errno = EBADF;
    return false;
  }
  if (!mPending.empty() && mPendingAt + mPending.size() != mPosition && !flush()) return false;
  if (mPending.empty()) mPendingAt = mPosition;
  mPosition += size;
  if (mPending.size() + size <= kGatherLimit) {
    mPending.insert(mPending.end(), data, data + size);
    return true;
  }
  // A large block goes out at once, after what was gathered before it.
  const uint64_t at = mPendingAt + mPending.size();
  return flush() && writeOut(data, size, at);
}

void FileWriter::seek(uint64_t position) { mPosition = position; }

bool FileWriter::flush() {
  if (mError != 0) {
    errno = mError;
    return false;
  }
  if (mPending.empty()) return true;
  const bool ok = writeOut(mPending.data(), mPending.size(), mPendingAt);
  mPending.clear();
  return ok;
}

}  // namespace qv
