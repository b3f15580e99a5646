// Small helpers of the object-file library: the power-of-two test for
// alignments, the mapping between `Encoding` and the ELF data-encoding byte,
// the relocation types of the D6 with their ELF names, a whole read at a
// file offset, the opening of a regular file for reading and of an output
// written in place.
//
//   isp2(4096)                    // true
//   getElfEncoding(eLITTLE_ENDIAN) // ELFDATA2LSB (1)
//   relTypeAsString(rtVOSTREL_PC32) // "R_VOSTREL_PC32"
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdio>
#include <cstdint>

#include "qv_endian_conversion.h"

namespace qv {

// The ELF r_type of a D6 relocation (low 8 bits of r_info).
enum RellocationType : uint8_t {
  rtVOSTREL_NONE = 0,
  rtVOSTREL_8 = 1,
  rtVOSTREL_16 = 2,
  rtVOSTREL_32 = 3,
  rtVOSTREL_64 = 4,
  rtVOSTREL_PC8 = 5,
  rtVOSTREL_PC16 = 6,
  rtVOSTREL_PC32 = 7,
  rtVOSTREL_PC64 = 8,
  rtVOSTREL_PLT_32 = 9,
  rtVOSTREL_SIZE_32 = 10,
};

// True for 0 and for every power of two.
bool isp2(uint64_t v);

uint8_t getElfEncoding(Encoding encoding);
Encoding getQVEncoding(uint8_t eiData);

// The ELF name of a relocation type; any other value is a bug of the caller.
const char* relTypeAsString(uint8_t type);

// Reads `size` bytes at `offset` of `fd` into `to`, through interruptions
// and short reads. False when the file ends first or a read fails; `error`
// (when given) then gets the read's errno, or 0 at the file's end.
bool readAt(int fd, uint64_t offset, void* to, size_t size, int* error = nullptr);

// Opens `path` read-only when it names a regular file; -1 for anything else
// (missing, unreadable, a FIFO, a directory, a device), with *error (when
// given) the errno of the failure, or 0 for a file that is no regular file.
// Nothing is opened in a way that could block: a FIFO would wait for a
// writer. *status (when given) receives the status of the file opened.
int openRegularFile(const char* path, struct stat* status = nullptr, int* error = nullptr);

// Opens `path` for writing in place: a missing file is created (mode 0666
// less the umask), a regular file emptied, a device (/dev/null) or a FIFO
// with a reader taken as it is. -1, with *error (when given) the errno, for
// what cannot take the bytes at once: a FIFO without a reader (ENXIO), a
// folder (EISDIR), a socket (ENXIO), a missing folder. The open never
// waits; the descriptor returned writes as usual (blocking).
int openForWriting(const char* path, int* error = nullptr);
// The same as a stdio stream for writing; null when it cannot be opened.
std::FILE* openStreamForWriting(const char* path, int* error = nullptr);

}  // namespace qv
