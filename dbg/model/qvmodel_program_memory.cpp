// Image loading and command reading of the program memory.
//
// A bad image never half-loads: every check is made and every segment read
// before the first byte is placed.
#include "qvmodel_program_memory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <new>

#include "qv_d6_command_word.h"
#include "qv_helpers.h"

namespace qvmodel {

namespace {

const char* const kLoadFailed = "Can`t load the image: ";

std::string loadError(const std::string& what) { return kLoadFailed + what; }

std::string segmentError(size_t index, const Elf32_Phdr& ph, const char* what) {
  char text[160];
  std::snprintf(text, sizeof text, "segment %zu (offset 0x%08X, size 0x%08X) %s", index,
                static_cast<unsigned>(ph.p_offset), static_cast<unsigned>(ph.p_filesz), what);
  return loadError(text);
}

}  // namespace

std::string TMemoryD6::fCheckImage(int fd, Elf* elf, const Elf32_Phdr* phdrs, const Elf32_Ehdr* ehdr) {
  if (elf == nullptr || elf_kind(elf) != ELF_K_ELF) return loadError("not an ELF file");
  const char* ident = elf_getident(elf, nullptr);
  if (ident == nullptr || ident[EI_CLASS] != ELFCLASS32) return loadError("not a 32-bit ELF file");
  if (ehdr == nullptr) return loadError("no ELF header");
  size_t count = 0;
  if (elf_getphdrnum(elf, &count) != 0) return loadError("the number of program headers can`t be read");
  // libelf counts no headers where the table is missing; the header still
  // announces them.
  if (count == 0 && ehdr->e_phnum == 0) return {};
  if (phdrs == nullptr || count == 0) return loadError("no program header table");
  struct stat st;
  if (fstat(fd, &st) != 0) return loadError("the file can`t be read");
  const uint64_t fileSize = static_cast<uint64_t>(st.st_size);
  for (size_t i = 0; i < count; ++i) {
    const Elf32_Phdr& ph = phdrs[i];
    if (ph.p_type != PT_LOAD || ph.p_filesz == 0) continue;
    if (uint64_t{ph.p_offset} + ph.p_filesz > fileSize) return segmentError(i, ph, "lies outside the file");
  }
  return {};
}

bool TMemoryD6::fInicialize(int fd, Elf* elf, const Elf32_Phdr* phdrs, const Elf32_Ehdr* ehdr,
                            sAllData* data) {
  DeInicialize();
  mImage.reset();
  Map.SetImage(nullptr);
  AllData = data;
  LoadError = fCheckImage(fd, elf, phdrs, ehdr);
  if (!LoadError.empty()) return false;

  size_t count = 0;
  elf_getphdrnum(elf, &count);
  std::vector<TImageD6::Segment> segments;
  for (size_t i = 0; i < count; ++i) {
    const Elf32_Phdr& ph = phdrs[i];
    if (ph.p_type != PT_LOAD) continue;
    TImageD6::Segment segment;
    segment.address = ph.p_paddr;
    // The memory size past the file's bytes is zeros (a C program's .bss),
    // made when first touched.
    segment.length = std::max(ph.p_filesz, ph.p_memsz);
    segment.fileSize = ph.p_filesz;
    segment.offset = ph.p_offset;
    segment.index = i;
    segments.push_back(segment);
  }
  // The file bytes the segments name are held in memory: an image whose
  // segments need more than there is is refused, not a crash.
  std::shared_ptr<TImageD6> image;
  size_t failed = 0;
  try {
    image = std::make_shared<TImageD6>();
    if (!image->Load(segments, [fd](uint64_t offset, uint8_t* to, size_t size) { return qv::readAt(fd, offset, to, size); },
                     &failed)) {
      LoadError = segmentError(failed, phdrs[failed], "can`t be read");
      return false;
    }
  } catch (const std::bad_alloc&) {
    LoadError = loadError("not enough memory for its segments");
    return false;
  }
  mImage = std::move(image);
  fReload();
  return true;
}

void TMemoryD6::fReload() {
  Map.Clear();
  Map.SetImage(mImage);
  Loaded = mImage != nullptr;
  if (Loaded) StartAtZero();
}

void TMemoryD6::DeInicialize() {
  Map.Clear();
  Map.SetImage(nullptr);
  Loaded = false;
}

void TMemoryD6::Release() {
  DeInicialize();
  mImage.reset();
}

void TMemoryD6::StartAtZero() {
  if (AllData == nullptr) return;
  AllData->FetchAddress = 0;
  AllData->NextAddress = 0;
}

TComandRecord TMemoryD6::fReadCmdFromBuf(const Elf32_Ehdr*, uint32_t* fetchAddress) {
  uint32_t a = *fetchAddress;
  TComandRecord record = TComandRecord::FromWord(static_cast<uint32_t>(Map.ReadLE(a, 4)));
  a += qv::D6_COMMAND_WORD_SIZE;
  const auto format = static_cast<qv::D6OperandFormat>(record.size);
  if (format == qv::D6OperandFormat::ofVALUE12) {
    record.V1 = static_cast<uint32_t>(Map.ReadLE(a, 4));
    a += qv::D6_VALUE_WORD_SIZE;
  }
  if (qv::d6ValueWordCount(format) > 0) {
    record.V2 = static_cast<uint32_t>(Map.ReadLE(a, 4));
    a += qv::D6_VALUE_WORD_SIZE;
  }
  *fetchAddress = a;
  return record;
}

void TMemoryD6::DumpCurPos() {
  if (AllData != nullptr) AllData->CurrentParagraph = AllData->FetchAddress;
}

}  // namespace qvmodel
