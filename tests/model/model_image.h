// Test images for the model: ELF32 executables with PT_LOAD segments written
// by OElf, opened through libelf as the debugger opens them, and a loaded
// program memory over them.
//
//   ImageSpec spec;
//   spec.segments = {{0x0, bytes({0x41, 0x00, 0x88, 0x02})}, {0x100, "", 16}};
//   std::string path = writeImage(dir + "a.bin", spec);
//   OpenedImage image(path);
//   pm.fInicialize(image.fd, image.elf, image.phdrs, image.ehdr, &data);
#pragma once

#include <elf.h>
#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "qv_oelf.h"

namespace model_test {

inline std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s.push_back(static_cast<char>(b));
  return s;
}

// Command words and value words, little-endian.
inline std::string words(std::initializer_list<uint32_t> list) {
  std::string s;
  for (uint32_t w : list)
    for (int k = 0; k < 4; ++k) s.push_back(static_cast<char>(w >> (8 * k)));
  return s;
}

struct SegmentSpec {
  uint32_t paddr = 0;
  std::string data;       // the file bytes (p_filesz)
  uint32_t memsz = 0;     // 0: the size of data
  uint32_t type = PT_LOAD;
  // Declared without data: the header alone, with these file fields.
  bool headerOnly = false;
  uint32_t offset = 0;
  uint32_t filesz = 0;
};

struct ImageSpec {
  std::vector<SegmentSpec> segments;
  bool tableFirst = false;  // program headers right after the ELF header
};

// Writes the image; returns the path.
inline std::string writeImage(const std::string& path, const ImageSpec& spec) {
  qv::OElf out(path);
  out.init(ELFDATA2LSB, ET_EXEC, 0x8200, 0, 0);
  Elf32_Off at = sizeof(Elf32_Ehdr);
  if (spec.tableFirst) {
    out.set_e_phoff(at);
    at += static_cast<Elf32_Off>(spec.segments.size() * sizeof(Elf32_Phdr));
  }
  for (const SegmentSpec& s : spec.segments) {
    if (s.headerOnly) {
      out.addPHEntry(s.type, s.offset, s.paddr, s.paddr, s.filesz, s.memsz, PF_R, 4);
      continue;
    }
    const uint32_t memsz = s.memsz != 0 ? s.memsz : static_cast<uint32_t>(s.data.size());
    Elf32_Half index = out.addPHEntry(s.type, at, s.paddr, s.paddr, 0, memsz, PF_R | PF_X, 4);
    if (!s.data.empty()) out.addSegmentData(s.data.data(), static_cast<Elf32_Word>(s.data.size()), index);
    at += static_cast<Elf32_Off>(s.data.size());
  }
  out.accomplish();
  out.close();
  return path;
}

inline void writeBytes(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// Overwrites `value` (little-endian, n bytes) at `offset` of the file.
inline void patchFile(const std::string& path, long offset, uint64_t value, int n) {
  std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
  f.seekp(offset);
  for (int k = 0; k < n; ++k) f.put(static_cast<char>(value >> (8 * k)));
}

// An image opened read-only through libelf, as the debugger's image check
// leaves it for the model.
struct OpenedImage {
  explicit OpenedImage(const std::string& path) {
    elf_version(EV_CURRENT);
    fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return;
    elf = elf_begin(fd, ELF_C_READ, nullptr);
    if (elf == nullptr) return;
    ehdr = elf32_getehdr(elf);
    phdrs = elf32_getphdr(elf);
  }
  ~OpenedImage() {
    if (elf != nullptr) elf_end(elf);
    if (fd >= 0) close(fd);
  }
  OpenedImage(const OpenedImage&) = delete;
  OpenedImage& operator=(const OpenedImage&) = delete;

  int fd = -1;
  Elf* elf = nullptr;
  Elf32_Ehdr* ehdr = nullptr;
  Elf32_Phdr* phdrs = nullptr;
};

}  // namespace model_test
