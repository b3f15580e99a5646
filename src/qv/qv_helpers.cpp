// Power-of-two test, ELF data-encoding mapping, relocation-type names and
// file reading (see qv_helpers.h).
#include "qv_helpers.h"

#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>

#include "qv_assert.h"

namespace qv {

bool isp2(uint64_t v) { return (v & (v - 1)) == 0; }

uint8_t getElfEncoding(Encoding encoding) {
  switch (encoding) {
    case eLITTLE_ENDIAN: return ELFDATA2LSB;
    case eBIG_ENDIAN: return ELFDATA2MSB;
    default: break;
  }
  QV_ASSERT(false, "invalid encoding");
}

Encoding getQVEncoding(uint8_t eiData) {
  switch (eiData) {
    case ELFDATA2LSB: return eLITTLE_ENDIAN;
    case ELFDATA2MSB: return eBIG_ENDIAN;
    default: break;
  }
  QV_ASSERT(false, "invalid encoding");
}

// Indexed by RellocationType.
static const char* const kRelTypeNames[] = {
    "R_VOSTREL_NONE",  "R_VOSTREL_8",    "R_VOSTREL_16",     "R_VOSTREL_32",
    "R_VOSTREL_64",    "R_VOSTREL_PC8",  "R_VOSTREL_PC16",   "R_VOSTREL_PC32",
    "R_VOSTREL_PC64",  "R_VOSTREL_PLT_32", "R_VOSTREL_SIZE_32",
};

const char* relTypeAsString(uint8_t type) {
  QV_ASSERT(type < std::size(kRelTypeNames), "unhadled relocation type");
  return kRelTypeNames[type];
}

bool readAt(int fd, uint64_t offset, void* to, size_t size, int* error) {
  char* at = static_cast<char*>(to);
  while (size > 0) {
    const ssize_t got = pread(fd, at, size, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (error != nullptr) *error = got < 0 ? errno : 0;
      return false;
    }
    at += got;
    offset += static_cast<uint64_t>(got);
    size -= static_cast<size_t>(got);
  }
  return true;
}

namespace {

// Opens `path` with O_NONBLOCK, so that a FIFO never makes the open wait
// (for a writer, or for a reader), then reads its status; -1 with *error
// the errno when either fails.
int openWithoutWaiting(const char* path, int flags, struct stat* status, int* error) {
  *error = EINVAL;
  if (path == nullptr) return -1;
  const int fd = ::open(path, flags | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) {
    *error = errno;
    return -1;
  }
  if (::fstat(fd, status) != 0) {
    *error = errno;
    ::close(fd);
    return -1;
  }
  *error = 0;
  return fd;
}

// Reads and writes through `fd` wait as usual again. Of the flags F_SETFL
// sets, only O_NONBLOCK was given.
bool waitsAgain(int fd, int* error) {
  if (::fcntl(fd, F_SETFL, 0) == 0) return true;
  *error = errno;
  ::close(fd);
  return false;
}

}  // namespace

int openRegularFile(const char* path, struct stat* status, int* error) {
  struct stat own;
  if (status == nullptr) status = &own;
  int ignored = 0;
  if (error == nullptr) error = &ignored;
  const int fd = openWithoutWaiting(path, O_RDONLY, status, error);
  if (fd < 0) return -1;
  if (!S_ISREG(status->st_mode)) {
    ::close(fd);
    return -1;
  }
  return waitsAgain(fd, error) ? fd : -1;
}

int openForWriting(const char* path, int* error) {
  int ignored = 0;
  if (error == nullptr) error = &ignored;
  struct stat status;
  // Without a reader, a FIFO refuses a non-blocking writer (ENXIO), and so
  // does a socket; a folder refuses any writer (EISDIR). O_TRUNC empties
  // only a regular file.
  const int fd = openWithoutWaiting(path, O_WRONLY | O_CREAT | O_TRUNC, &status, error);
  if (fd < 0) return -1;
  return waitsAgain(fd, error) ? fd : -1;
}

std::FILE* openStreamForWriting(const char* path, int* error) {
  int ignored = 0;
  if (error == nullptr) error = &ignored;
  const int fd = openForWriting(path, error);
  if (fd < 0) return nullptr;
  std::FILE* stream = ::fdopen(fd, "w");
  if (stream == nullptr) {
    *error = errno;
    ::close(fd);
  }
  return stream;
}

}  // namespace qv
