// libFuzzer entry point: qv-as over a main source with include files and
// options, checking what a run leaves behind.
//
//   input:   <flags byte> main source [ "\n#@file\n" include 1 [ "\n#@file\n" include 2 ... ] ]
//   flags:   bit 0 -t (text images), bit 1 -v (listing), bit 2 earlier
//            outputs (an object and both images from an earlier run)
//   files:   unit.s, inc1.s, inc2.s, ... in a private directory, which is
//            also the working directory (where -t writes) and the include
//            path; files written are capped at 64 MiB
//
// After each run: a run with errors must leave the earlier object and text
// images exactly as they were (or none, when there were none); a clean run
// must leave an object whose structure holds together (headers inside the
// file, section indexes of symbols, relocation symbols and offsets in
// range); no run leaves a temporary. A broken rule aborts, which libFuzzer
// reports.
#include <dirent.h>
#include <elf.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "qv_fuzz_support.h"
#include "qv_location.h"
#include "qvas_handler.h"
#include "qvas_options.h"

namespace {

const char kFileSeparator[] = "\n#@file\n";
const rlim_t kMaxFileBytes = 64 << 20;
const char* const kTextImages[] = {"tcom.ipm.txt", "tcom.idm.txt"};

void check(bool condition, const char* rule) {
  if (condition) return;
  std::fprintf(stderr, "qvas_files fuzz: broken rule: %s\n", rule);
  std::abort();
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// What a file holds: its bytes, or a mark that it does not exist.
std::string state(const std::string& path) { return exists(path) ? "=" + readFile(path) : "none"; }

bool hasTemporary(const std::string& dir) {
  bool found = false;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* entry = readdir(d)) {
      const std::string name = entry->d_name;
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) found = true;
    }
    closedir(d);
  }
  return found;
}

// The private directory, made once and made the working directory, since
// -t writes its images there.
const std::string& workDir() {
  static const std::string& dir = qv_fuzz::workDir("qvas-files-fuzz");
  static const bool ready = [] {
    if (chdir(dir.c_str()) != 0) {
      std::perror("qvas_files fuzz: work directory");
      std::abort();
    }
    // A huge alignment gives a huge but valid object; capping files keeps the
    // disk out of it: such a write fails, which the rules below cover too.
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = kMaxFileBytes;
    return setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }();
  (void)ready;
  return dir;
}

std::vector<std::string> splitFiles(const std::string& text) {
  std::vector<std::string> files;
  size_t start = 0;
  for (size_t at; (at = text.find(kFileSeparator, start)) != std::string::npos;) {
    files.push_back(text.substr(start, at - start));
    start = at + sizeof kFileSeparator - 1;
  }
  files.push_back(text.substr(start));
  return files;
}

// A structural check of a relocatable ELF32 object, little-endian as qv-as
// writes it on every host this runs on.
template <typename T>
T recordAt(const std::string& bytes, uint64_t offset) {
  check(offset + sizeof(T) <= bytes.size(), "record inside the file");
  T record;
  std::memcpy(&record, bytes.data() + offset, sizeof(T));
  return record;
}

void checkObject(const std::string& bytes) {
  const auto header = recordAt<Elf32_Ehdr>(bytes, 0);
  check(std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 && header.e_ident[EI_CLASS] == ELFCLASS32, "ELF32 magic");
  check(header.e_type == ET_REL && header.e_shentsize == sizeof(Elf32_Shdr), "relocatable header");
  check(header.e_shnum > 0 && header.e_shnum < SHN_LORESERVE, "section count below SHN_LORESERVE");
  check(header.e_shstrndx < header.e_shnum, "e_shstrndx in range");
  std::vector<Elf32_Shdr> sections;
  for (uint32_t i = 0; i < header.e_shnum; ++i)
    sections.push_back(recordAt<Elf32_Shdr>(bytes, uint64_t(header.e_shoff) + uint64_t(i) * sizeof(Elf32_Shdr)));
  for (const Elf32_Shdr& s : sections) {
    if (s.sh_type != SHT_NOBITS && s.sh_type != SHT_NULL)
      check(uint64_t(s.sh_offset) + s.sh_size <= bytes.size(), "section bytes inside the file");
    check(s.sh_link < sections.size(), "sh_link in range");
    check(s.sh_name < sections[header.e_shstrndx].sh_size, "section name inside .shstrtab");
  }

  uint32_t symbolCount = 0;
  for (const Elf32_Shdr& s : sections) {
    if (s.sh_type != SHT_SYMTAB) continue;
    check(s.sh_entsize == sizeof(Elf32_Sym) && s.sh_size % sizeof(Elf32_Sym) == 0, "symbol table entries");
    const Elf32_Shdr& strings = sections[s.sh_link];
    symbolCount = s.sh_size / sizeof(Elf32_Sym);
    check(s.sh_info <= symbolCount, "first global in range");
    for (uint32_t i = 0; i < symbolCount; ++i) {
      const auto symbol = recordAt<Elf32_Sym>(bytes, uint64_t(s.sh_offset) + uint64_t(i) * sizeof(Elf32_Sym));
      check(symbol.st_name < strings.sh_size || (i == 0 && symbol.st_name == 0), "symbol name inside .strtab");
      const uint16_t index = symbol.st_shndx;
      check(index == SHN_UNDEF || index == SHN_ABS || index == SHN_COMMON || index < sections.size(),
            "symbol section index in range");
      check(!(index >= SHN_LORESERVE && index != SHN_ABS && index != SHN_COMMON), "no other reserved index");
    }
  }

  for (const Elf32_Shdr& s : sections) {
    if (s.sh_type != SHT_REL) continue;
    check(s.sh_entsize == sizeof(Elf32_Rel) && s.sh_size % sizeof(Elf32_Rel) == 0, "relocation entries");
    check(s.sh_info > 0 && s.sh_info < sections.size(), "relocated section in range");
    const Elf32_Shdr& target = sections[s.sh_info];
    for (uint32_t i = 0; i < s.sh_size / sizeof(Elf32_Rel); ++i) {
      const auto rel = recordAt<Elf32_Rel>(bytes, uint64_t(s.sh_offset) + uint64_t(i) * sizeof(Elf32_Rel));
      check(ELF32_R_SYM(rel.r_info) < symbolCount, "relocation symbol in range");
      static const uint32_t kWidth[] = {0, 1, 2, 4, 8};
      const uint32_t type = ELF32_R_TYPE(rel.r_info);
      check(type >= 1 && type <= 4, "relocation type written by qv-as");
      check(uint64_t(rel.r_offset) + kWidth[type] <= target.sh_size, "relocated field inside its section");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string& dir = workDir();
  const uint8_t flags = data[0];
  const std::vector<std::string> files =
      splitFiles(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));

  qvas::Options options;
  options.inputFileName = dir + "/unit.s";
  options.outputFileName = dir + "/unit.o";
  options.includePath.push_back(dir);
  options.do_tcom = flags & 1;
  options.do_verbose = (flags >> 1) & 1;
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string name = i == 0 ? options.inputFileName : dir + "/inc" + std::to_string(i) + ".s";
    if (!qv_fuzz::writeFile(name, files[i])) return 0;
  }
  std::remove(options.outputFileName.c_str());
  for (const char* image : kTextImages) std::remove(image);
  if (flags & 4) {
    const std::string earlier = "earlier \0 output\r\n";
    qv_fuzz::writeFile(options.outputFileName, earlier);
    for (const char* image : kTextImages) qv_fuzz::writeFile(image, earlier + image);
  }
  const std::string objectBefore = state(options.outputFileName);
  const std::string imagesBefore = state(kTextImages[0]) + state(kTextImages[1]);

  int errors = 0;
  {
    qv_fuzz::Silence silence;
    errors = qvas::Handler().make(options);
  }
  qv::FileNameVector::get().clear();

  check(!hasTemporary(dir), "no temporary is left");
  const std::string imagesAfter = state(kTextImages[0]) + state(kTextImages[1]);
  if (errors > 0) {
    check(state(options.outputFileName) == objectBefore, "a failed run keeps the earlier object");
    check(imagesAfter == imagesBefore, "a failed run keeps the earlier text images");
  } else {
    checkObject(readFile(options.outputFileName));
    if (options.do_tcom == 1)
      for (const char* image : kTextImages) check(exists(image), "text images with -t");
    else
      check(imagesAfter == imagesBefore, "text images only with -t");
  }
  for (size_t i = 1; i < files.size(); ++i) std::remove((dir + "/inc" + std::to_string(i) + ".s").c_str());
  return 0;
}
