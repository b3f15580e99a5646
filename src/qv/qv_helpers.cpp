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

int openRegularFile(const char* path, struct stat* status, int* error) {
  struct stat own;
  if (status == nullptr) status = &own;
  int ignored = 0;
  if (error == nullptr) error = &ignored;
  *error = EINVAL;
  if (path == nullptr) return -1;
  // Opened without blocking, then checked: a FIFO opens at once this way.
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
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
  // A regular file reads as usual; of the flags F_SETFL sets, only
  // O_NONBLOCK was given.
  if (!S_ISREG(status->st_mode) || ::fcntl(fd, F_SETFL, 0) != 0) {
    if (S_ISREG(status->st_mode)) *error = errno;
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace qv
