// Byte buffer with byte order (see qv_buffer.h).
#include "qv_buffer.h"

#include <algorithm>
#include <cstring>

#include "qv_assert.h"

namespace qv {

// Keeps a byte store whose size changes only on reset, with one index for reading, one for writing
// and one marking the end of the valid data. Writes and write seeks push the end mark forward but
// never back, so a caller can return to patch earlier bytes without losing what follows. Scalars
// pass through put and get, which convert between host and buffer byte order, and ELF records are
// built from those scalars. Running out of room or data aborts through QV_ASSERT, so callers must
// check sizes first.
Buffer::Buffer(uint32_t size) : Buffer(eLITTLE_ENDIAN, size) {}

Buffer::Buffer(Encoding encoding, uint32_t size) : mData(size, 0), mEncoding(encoding) {}

// A size of 0 falls back to getSize(). Pointers obtained earlier from setRawData must not be used
// afterwards, since assign may reallocate.
void Buffer::reset(uint32_t size) {
  if (size == 0) size = getSize();
  mData.assign(size, 0);
  mRIdx = mWIdx = mEIdx = 0;
}

// The n bytes count as valid data before the caller has filled them, so the fill has to come
// before any read.
char* Buffer::setRawData(uint32_t n) {
  QV_ASSERT(n <= mData.size(), "out of buffer");
  mRIdx = 0;
  mWIdx = mEIdx = n;
  return mData.data();
}

void Buffer::setDataSize(uint32_t n) {
  mEIdx = std::min<size_t>(n, mData.size());
  // The write index must not stay beyond the end mark. The read index is not pulled back here,
  // which is why bytesAvailable compares before subtracting.
  mWIdx = std::min(mWIdx, mEIdx);
}

uint32_t Buffer::bytesAvailable() const {
  return mRIdx < mEIdx ? static_cast<uint32_t>(mEIdx - mRIdx) : 0;
}

// The bounded target of a relative move: `from` + `off`, clamped to [0, limit].
// A move to before the start stops at 0; letting the unsigned index wrap
// would land it at the far end instead.
static size_t moveWithin(size_t from, int32_t off, size_t limit) {
  if (off < 0) {
    // Widening before negating keeps INT32_MIN from overflowing. From 4 with off -6, back is 6 and
    // the result is 0; from 10 with off -3 and limit 8 it is 7.
    size_t back = static_cast<size_t>(-static_cast<int64_t>(off));
    return back >= from ? 0 : std::min(from - back, limit);
  }
  return std::min(from + static_cast<size_t>(off), limit);
}

// The position `off` bytes before `limit`; `off` <= 0 means `limit` itself.
static size_t backFrom(size_t limit, int32_t off) {
  // The offset counts backwards as a positive number: limit 100 and off 16 give 84, while off -16
  // gives 100.
  if (off <= 0) return limit;
  return static_cast<size_t>(off) >= limit ? 0 : limit - static_cast<size_t>(off);
}

// Bounded by the whole store, not by the end mark as the relative form is, so the read index can
// land past the valid data; bytesAvailable then reports 0.
void Buffer::seekg(uint32_t pos) { mRIdx = std::min<size_t>(pos, mData.size()); }

void Buffer::seekg(int32_t off, seekdir dir) {
  switch (dir) {
    case beg: mRIdx = moveWithin(0, off, mEIdx); break;
    case cur: mRIdx = moveWithin(mRIdx, off, mEIdx); break;
    case end: mRIdx = backFrom(mEIdx, off); break;
  }
}

void Buffer::seekp(uint32_t pos) {
  mWIdx = std::min<size_t>(pos, mData.size());
  mEIdx = std::max(mEIdx, mWIdx);
}

void Buffer::seekp(int32_t off, seekdir dir) {
  switch (dir) {
    case beg: mWIdx = moveWithin(0, off, mData.size()); break;
    case cur: mWIdx = moveWithin(mWIdx, off, mData.size()); break;
    // Measured from the end of the store, not of the data: with 64 bytes of store and 20 written,
    // off 0 moves to 64 and the end mark follows.
    case end: mWIdx = backFrom(mData.size(), off); break;
    default: return;
  }
  mEIdx = std::max(mEIdx, mWIdx);
}

void Buffer::seekgp(uint32_t pos) {
  seekg(pos);
  seekp(pos);
}

template <typename T>
Buffer& Buffer::put(T x) {
  QV_ASSERT(canAccept(sizeof(T)), "out of buffer");
  if constexpr (sizeof(T) > 1) {
    // x is a by-value copy, so the conversion leaves the caller's variable alone.
    if (mEncoding != mSysEncoding) convert(x);
  }
  std::memcpy(mData.data() + mWIdx, &x, sizeof(T));
  mWIdx += sizeof(T);
  mEIdx = std::max(mEIdx, mWIdx);
  return *this;
}

template <typename T>
Buffer& Buffer::get(T& x) {
  QV_ASSERT(bytesAvailable() >= sizeof(T), "out of buffer");
  // memcpy is used because the read index need not be aligned for T.
  std::memcpy(&x, mData.data() + mRIdx, sizeof(T));
  if constexpr (sizeof(T) > 1) {
    if (mEncoding != mSysEncoding) convert(x);
  }
  mRIdx += sizeof(T);
  return *this;
}

// Scalars.

Buffer& Buffer::operator<<(char x) { return put(x); }
Buffer& Buffer::operator<<(unsigned char x) { return put(x); }
Buffer& Buffer::operator<<(int16_t x) { return put(x); }
Buffer& Buffer::operator<<(uint16_t x) { return put(x); }
Buffer& Buffer::operator<<(int32_t x) { return put(x); }
Buffer& Buffer::operator<<(uint32_t x) { return put(x); }
Buffer& Buffer::operator<<(int64_t x) { return put(x); }
Buffer& Buffer::operator<<(uint64_t x) { return put(x); }

Buffer& Buffer::operator>>(char& x) { return get(x); }
Buffer& Buffer::operator>>(unsigned char& x) { return get(x); }
Buffer& Buffer::operator>>(int16_t& x) { return get(x); }
Buffer& Buffer::operator>>(uint16_t& x) { return get(x); }
Buffer& Buffer::operator>>(int32_t& x) { return get(x); }
Buffer& Buffer::operator>>(uint32_t& x) { return get(x); }
Buffer& Buffer::operator>>(int64_t& x) { return get(x); }
Buffer& Buffer::operator>>(uint64_t& x) { return get(x); }

// ELF records, field by field in file order.

Buffer& Buffer::operator<<(const Elf32_Ehdr& x) {
  // The identification bytes go out singly and so keep their order in either encoding.
  for (unsigned char c : x.e_ident) *this << c;
  return *this << x.e_type << x.e_machine << x.e_version << x.e_entry << x.e_phoff << x.e_shoff
               << x.e_flags << x.e_ehsize << x.e_phentsize << x.e_phnum << x.e_shentsize
               << x.e_shnum << x.e_shstrndx;
}

Buffer& Buffer::operator>>(Elf32_Ehdr& x) {
  for (unsigned char& c : x.e_ident) *this >> c;
  return *this >> x.e_type >> x.e_machine >> x.e_version >> x.e_entry >> x.e_phoff >> x.e_shoff >>
         x.e_flags >> x.e_ehsize >> x.e_phentsize >> x.e_phnum >> x.e_shentsize >> x.e_shnum >>
         x.e_shstrndx;
}

Buffer& Buffer::operator<<(const Elf32_Shdr& x) {
  return *this << x.sh_name << x.sh_type << x.sh_flags << x.sh_addr << x.sh_offset << x.sh_size
               << x.sh_link << x.sh_info << x.sh_addralign << x.sh_entsize;
}

Buffer& Buffer::operator>>(Elf32_Shdr& x) {
  return *this >> x.sh_name >> x.sh_type >> x.sh_flags >> x.sh_addr >> x.sh_offset >> x.sh_size >>
         x.sh_link >> x.sh_info >> x.sh_addralign >> x.sh_entsize;
}

Buffer& Buffer::operator<<(const Elf32_Phdr& x) {
  return *this << x.p_type << x.p_offset << x.p_vaddr << x.p_paddr << x.p_filesz << x.p_memsz
               << x.p_flags << x.p_align;
}

Buffer& Buffer::operator>>(Elf32_Phdr& x) {
  return *this >> x.p_type >> x.p_offset >> x.p_vaddr >> x.p_paddr >> x.p_filesz >> x.p_memsz >>
         x.p_flags >> x.p_align;
}

Buffer& Buffer::operator<<(const Elf32_Sym& x) {
  // st_info and st_other are single bytes, so a symbol takes 4+4+4+1+1+2 = 16 bytes.
  return *this << x.st_name << x.st_value << x.st_size << x.st_info << x.st_other << x.st_shndx;
}

Buffer& Buffer::operator>>(Elf32_Sym& x) {
  return *this >> x.st_name >> x.st_value >> x.st_size >> x.st_info >> x.st_other >> x.st_shndx;
}

Buffer& Buffer::operator<<(const Elf32_Rel& x) { return *this << x.r_offset << x.r_info; }

Buffer& Buffer::operator>>(Elf32_Rel& x) { return *this >> x.r_offset >> x.r_info; }

Buffer& Buffer::operator<<(const Elf32_Rela& x) {
  return *this << x.r_offset << x.r_info << x.r_addend;
}

Buffer& Buffer::operator>>(Elf32_Rela& x) { return *this >> x.r_offset >> x.r_info >> x.r_addend; }

}  // namespace qv
