// ELF operation error texts and string-table lookup (see qv_ioelf_base.h).
#include "qv_ioelf_base.h"

#include <iterator>

namespace qv {

// Indexed by errc.
static const char* const kErrorTexts[] = {
    "no error",
    "specified file isn't exist",
    "specified file isn't regular",
    "can't open file",
    "the file isn't load",
    "out of memory",
    "too small buffer size",
    "can't read from specified file",
    "can't write into specified file",
    "the file is not a valid ELF file",
    "not enough data for reading from specified file",
    "invalid index",
    "invalid type",
    "incompatible file: wrong machine",
    "incompatible file: wrong class",
    "incompatible file: wrong type",
};

// The codes are unsigned, so one comparison bounds the index: 0 to 15 pick a text, and 16 or more
// gives "unknown error".
const char* IOElfBase::errorText(errc code) {
  return code < std::size(kErrorTexts) ? kErrorTexts[code] : "unknown error";
}

// An offset may point into the middle of an entry: in "\0.text\0", offset 3 finds the zero at 6
// and yields the 3 characters "ext". A last entry without its zero runs to the table's end.
std::string IOElfBase::getName(const std::string& table, Elf32_Word offset) {
  if (offset >= table.size()) return std::string();
  size_t nul = table.find('\0', offset);
  return table.substr(offset, nul == std::string::npos ? std::string::npos : nul - offset);
}

}  // namespace qv
