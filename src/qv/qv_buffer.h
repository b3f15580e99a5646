// A fixed-capacity byte buffer that stores multi-byte values in a chosen
// byte order, with separate read and write positions.
//
//   Buffer b(eBIG_ENDIAN, 8);
//   b << uint32_t(0x11223344);   // bytes 11 22 33 44, tellp() == getDataSize() == 4
//   uint32_t v; b >> v;          // v == 0x11223344
//
// The ELF32 records of <elf.h> go through it field by field, so every field
// follows the buffer's byte order. The capacity never grows: writing past it
// or reading past the end of the data is a bug of the caller and stops the
// program ("out of buffer"); `read` is the checked form for data that comes
// from outside.
#pragma once

#include <elf.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "qv_assert.h"
#include "qv_endian_conversion.h"

namespace qv {

class Buffer : public EndianConversion {
 public:
  enum seekdir : uint32_t { beg = 0, cur = 1, end = 2 };
  using const_iterator = std::vector<char>::const_iterator;

  explicit Buffer(uint32_t size);
  Buffer(Encoding encoding, uint32_t size);
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  // New storage of `size` zero bytes (0 keeps the capacity); all positions 0.
  void reset(uint32_t size);
  // Declares the first `n` bytes to be the data and hands them out for filling.
  char* setRawData(uint32_t n);
  void addRawData(const char* data, uint32_t n) {
    QV_ASSERT(canAccept(n), "out of buffer");
    if (n != 0) std::memcpy(mData.data() + mWIdx, data, n);
    mWIdx += n;
    if (mEIdx < mWIdx) mEIdx = mWIdx;
  }

  Encoding getDataEncoding() const { return mEncoding; }
  void setDataEncoding(Encoding encoding) { mEncoding = encoding; }

  const char* constData() const { return mData.data(); }
  uint32_t getSize() const { return static_cast<uint32_t>(mData.size()); }
  uint32_t getDataSize() const { return static_cast<uint32_t>(mEIdx); }
  void setDataSize(uint32_t n);
  uint32_t bytesAvailable() const;
  bool canAccept(uint32_t n) const { return uint64_t(mWIdx) + n <= mData.size(); }

  // The whole storage, up to the capacity.
  const_iterator cbegin() const { return mData.cbegin(); }
  const_iterator cend() const { return mData.cend(); }

  uint32_t tellg() const { return static_cast<uint32_t>(mRIdx); }
  uint32_t tellp() const { return static_cast<uint32_t>(mWIdx); }
  void seekg(uint32_t pos);
  void seekg(int32_t off, seekdir dir);
  void seekp(uint32_t pos);
  void seekp(int32_t off, seekdir dir);
  void seekgp(uint32_t pos);

  Buffer& operator<<(char x);
  Buffer& operator<<(unsigned char x);
  Buffer& operator<<(int16_t x);
  Buffer& operator<<(uint16_t x);
  Buffer& operator<<(int32_t x);
  Buffer& operator<<(uint32_t x);
  Buffer& operator<<(int64_t x);
  Buffer& operator<<(uint64_t x);
  Buffer& operator<<(const Elf32_Ehdr& x);
  Buffer& operator<<(const Elf32_Shdr& x);
  Buffer& operator<<(const Elf32_Phdr& x);
  Buffer& operator<<(const Elf32_Sym& x);
  Buffer& operator<<(const Elf32_Rel& x);
  Buffer& operator<<(const Elf32_Rela& x);

  Buffer& operator>>(char& x);
  Buffer& operator>>(unsigned char& x);
  Buffer& operator>>(int16_t& x);
  Buffer& operator>>(uint16_t& x);
  Buffer& operator>>(int32_t& x);
  Buffer& operator>>(uint32_t& x);
  Buffer& operator>>(int64_t& x);
  Buffer& operator>>(uint64_t& x);
  Buffer& operator>>(Elf32_Ehdr& x);
  Buffer& operator>>(Elf32_Shdr& x);
  Buffer& operator>>(Elf32_Phdr& x);
  Buffer& operator>>(Elf32_Sym& x);
  Buffer& operator>>(Elf32_Rel& x);
  Buffer& operator>>(Elf32_Rela& x);

  // Checked read of any type that operator>> takes: false, with nothing read,
  // when fewer bytes than the value needs are left. The <elf.h> records have
  // no padding, so their size is their size on file.
  template <typename T>
  bool read(T& x) {
    if (bytesAvailable() < sizeof(T)) return false;
    *this >> x;
    return true;
  }

 private:
  template <typename T>
  Buffer& put(T x);
  template <typename T>
  Buffer& get(T& x);

  std::vector<char> mData;
  size_t mRIdx = 0;
  size_t mWIdx = 0;
  size_t mEIdx = 0;
  Encoding mEncoding;
};

}  // namespace qv
