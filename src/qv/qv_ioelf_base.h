// What every ELF reader and writer shares: the file's path, the error codes
// of ELF operations with their texts, and the lookup of a name in a string
// table.
//
//   IOElfBase::errorText(IOElfBase::OPEN_ERROR)    // "can't open file"
//   IOElfBase::getName(std::string("\0.text\0", 7), 1)   // ".text"
#pragma once

#include <elf.h>

#include <cstdint>
#include <string>

#include "qv_endian_conversion.h"

namespace qv {

class IOElfBase : public EndianConversion {
 public:
  enum errc : uint32_t {
    NONE_ERROR = 0,
    NOEXISTS_ERROR = 1,
    NOREG_ERROR = 2,
    OPEN_ERROR = 3,
    LOAD_ERROR = 4,
    MEMORY_ERROR = 5,
    SMALLBUFFER_ERROR = 6,
    READ_ERROR = 7,
    WRITE_ERROR = 8,
    NOTELF_ERROR = 9,
    NOTENOUGHDATA_ERROR = 10,
    INDEX_ERROR = 11,
    TYPE_ERROR = 12,
    EH_MACHINE_ERROR = 13,
    EH_CLASS_ERROR = 14,
    EH_TYPE_ERROR = 15,
  };

  explicit IOElfBase(const std::string& path) : mLocation(path) {}
  virtual ~IOElfBase() = default;

  static const char* errorText(errc code);
  // The text from `offset` up to the next zero byte (or the end of the
  // table); empty when `offset` lies outside the table.
  static std::string getName(const std::string& table, Elf32_Word offset);

 protected:
  const std::string mLocation;
};

}  // namespace qv
