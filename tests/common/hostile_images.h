// Hostile ELF32 images for the debugger's tests, made from bytes: program
// headers that name the same file bytes, a linked image rewritten to number
// its sections the extended way, a section's size or a compressed
// section's claimed size patched.
//
//   std::string image = qv_test::readFile("sum.bin");
//   std::string ext = hostile::withExtendedNumbering(image, true, true);
//   std::string bad = hostile::withSectionSize(image, ".debug_abbrev", 0);
//   std::string many = hostile::overlappingHeaders(500, 2000000);
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace hostile {

inline uint32_t get(const std::string& b, size_t at, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(b.at(at + static_cast<size_t>(i)));
  return v;
}

inline void put(std::string& b, size_t at, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b.at(at + static_cast<size_t>(i)) = static_cast<char>(v >> (8 * i));
}

// Offsets of the ELF32 header fields used here.
constexpr size_t kPhoff = 28, kShoff = 32, kShnum = 48, kShstrndx = 50;
constexpr size_t kShdrSize = 40;

// The offset of the section header of section `name`, or 0 when there is
// none (the image numbers its sections the plain way).
inline size_t sectionHeader(const std::string& image, const std::string& name) {
  const size_t shoff = get(image, kShoff, 4);
  const size_t count = get(image, kShnum, 2);
  const size_t names = get(image, shoff + get(image, kShstrndx, 2) * kShdrSize + 16, 4);
  for (size_t i = 1; i < count; ++i) {
    const size_t header = shoff + i * kShdrSize;
    if (image.compare(names + get(image, header, 4), name.size() + 1, name.c_str(), name.size() + 1) == 0)
      return header;
  }
  return 0;
}

// The image with e_shnum 0 and the count in section 0's sh_size, and/or
// e_shstrndx SHN_XINDEX and the index in section 0's sh_link.
inline std::string withExtendedNumbering(std::string image, bool count, bool names) {
  const size_t zero = get(image, kShoff, 4);
  if (count) {
    put(image, zero + 20, get(image, kShnum, 2), 4);
    put(image, kShnum, 0, 2);
  }
  if (names) {
    put(image, zero + 24, get(image, kShstrndx, 2), 4);
    put(image, kShstrndx, 0xFFFF, 2);
  }
  return image;
}

inline uint32_t sectionSize(const std::string& image, const std::string& name) {
  const size_t header = sectionHeader(image, name);
  return header != 0 ? get(image, header + 20, 4) : 0;
}

inline std::string withSectionSize(std::string image, const std::string& name, uint32_t size) {
  if (size_t header = sectionHeader(image, name)) put(image, header + 20, size, 4);
  return image;
}

// A compressed section (SHF_COMPRESSED) with another inflated size in its
// header.
inline std::string withCompressedClaim(std::string image, const std::string& name, uint32_t claim) {
  if (size_t header = sectionHeader(image, name)) put(image, get(image, header + 16, 4) + 4, claim, 4);
  return image;
}

// An executable of `count` PT_LOAD headers that all name the same `size`
// zero bytes of the file, the i-th at address (i % 8) * 4096.
inline std::string overlappingHeaders(uint32_t count, uint32_t size) {
  const uint32_t data = 52 + 32 * count;
  std::string image(data + size, '\0');
  image.replace(0, 7, "\x7F" "ELF\x01\x01\x01");
  put(image, 16, 2, 2);  // ET_EXEC
  put(image, 18, 0x8200, 2);
  put(image, 20, 1, 4);
  put(image, kPhoff, 52, 4);
  put(image, 40, 52, 2);  // e_ehsize
  put(image, 42, 32, 2);  // e_phentsize
  put(image, 44, count, 2);
  put(image, 46, 40, 2);  // e_shentsize
  for (uint32_t i = 0; i < count; ++i) {
    const size_t h = 52 + 32 * size_t{i};
    const uint32_t address = (i % 8) * 4096;
    const uint32_t fields[] = {1, data, address, address, size, size, 5, 4};
    for (int k = 0; k < 8; ++k) put(image, h + 4 * k, fields[k], 4);
  }
  return image;
}

}  // namespace hostile
