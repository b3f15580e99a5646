// libdwarf's object-access interface over an image's debug sections: see
// qvdbg_dwarf_object.h.
#include "qvdbg_dwarf_object.h"

#include <gelf.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Section numbers are 16-bit to libdwarf, and 0 is the empty section.
constexpr size_t kMaxListedSections = 0xFFFE;

bool IsDebugSectionName(const char* name) {
  return std::strncmp(name, ".debug_", 7) == 0 || std::strncmp(name, ".zdebug_", 8) == 0;
}

}  // namespace

TDwarfObject::TDwarfObject(Elf* image) : mImage(image) {
  const char* ident = image != nullptr ? elf_getident(image, nullptr) : nullptr;
  if (ident != nullptr) {
    mBigEndian = ident[EI_DATA] == ELFDATA2MSB;
    mClass64 = ident[EI_CLASS] == ELFCLASS64;
  }
  size_t names = 0;
  if (image != nullptr && elf_getshdrstrndx(image, &names) == 0) {
    for (Elf_Scn* scn = elf_nextscn(image, nullptr); scn != nullptr && mSections.size() < kMaxListedSections;
         scn = elf_nextscn(image, scn)) {
      GElf_Shdr header;
      if (gelf_getshdr(scn, &header) == nullptr || header.sh_type == SHT_NOBITS) continue;
      const char* name = elf_strptr(image, names, header.sh_name);
      if (name == nullptr || !IsDebugSectionName(name)) continue;
      Section section;
      section.scn = scn;
      section.gnuCompressed = name[1] == 'z';
      section.compressed = (header.sh_flags & SHF_COMPRESSED) != 0;
      section.name = section.gnuCompressed ? std::string(".") + (name + 2) : std::string(name);
      section.offset = header.sh_offset;
      section.size = header.sh_size;
      mSections.push_back(std::move(section));
    }
    MarkRelocatedSections();
    ReadFileBytes();
  }
  mMethods.get_section_info = GetSectionInfo;
  mMethods.get_byte_order = GetByteOrder;
  mMethods.get_length_size = GetLengthSize;
  mMethods.get_pointer_size = GetPointerSize;
  mMethods.get_section_count = GetSectionCount;
  mMethods.load_section = LoadSection;
  mMethods.relocate_a_section = nullptr;
  mInterface.object = this;
  mInterface.methods = &mMethods;
}

// In a relocatable file the bytes of a section that relocations apply to
// are not yet what they mean; a linked image's relocations, when left in
// it, are already applied (and are ignored, as by other DWARF readers).
void TDwarfObject::MarkRelocatedSections() {
  GElf_Ehdr ehdr;
  if (gelf_getehdr(mImage, &ehdr) == nullptr || ehdr.e_type != ET_REL) return;
  for (Elf_Scn* scn = elf_nextscn(mImage, nullptr); scn != nullptr; scn = elf_nextscn(mImage, scn)) {
    GElf_Shdr header;
    if (gelf_getshdr(scn, &header) == nullptr || (header.sh_type != SHT_REL && header.sh_type != SHT_RELA))
      continue;
    for (Section& section : mSections)
      if (elf_ndxscn(section.scn) == header.sh_info) section.relocated = true;
  }
}

// libelf reads each section's bytes into a buffer of its own: thousands of
// headers over the same bytes would each cost a copy of them. The sections
// are read instead in one piece, from the first one's start to the last
// one's end, which holds no more than the file; a section that runs past
// the file's end is left unread, as libelf leaves it.
void TDwarfObject::ReadFileBytes() {
  static const uint8_t kNoBytes = 0;
  std::vector<Section*> inFile;  // by where they end
  uint64_t start = ~uint64_t(0);
  for (Section& section : mSections) {
    if (section.size == 0) {
      section.raw = {&kNoBytes, 0};
    } else if (section.size <= ~uint64_t(0) - section.offset) {
      inFile.push_back(&section);
      start = std::min(start, section.offset);
    }
  }
  std::sort(inFile.begin(), inFile.end(),
            [](const Section* a, const Section* b) { return a->offset + a->size < b->offset + b->size; });
  // A byte libelf can give lies in the file: the sections that end at or
  // before the last such end form the piece.
  auto inside = [this](const Section* s) {
    return elf_getdata_rawchunk(mImage, static_cast<int64_t>(s->offset + s->size - 1), 1, ELF_T_BYTE) != nullptr;
  };
  size_t count = inFile.size();
  if (count != 0 && !inside(inFile.back())) {
    auto past = std::partition_point(inFile.begin(), inFile.end(), inside);
    count = static_cast<size_t>(past - inFile.begin());
  }
  if (count == 0 || inFile[count - 1]->offset + inFile[count - 1]->size - start > ~size_t(0)) return;
  const uint64_t end = inFile[count - 1]->offset + inFile[count - 1]->size;
  Elf_Data* piece = elf_getdata_rawchunk(mImage, static_cast<int64_t>(start), static_cast<size_t>(end - start), ELF_T_BYTE);
  if (piece == nullptr || piece->d_buf == nullptr) return;
  const uint8_t* bytes = static_cast<const uint8_t*>(piece->d_buf);
  for (size_t i = 0; i < count; ++i) inFile[i]->raw = {bytes + (inFile[i]->offset - start), inFile[i]->size};
}

int TDwarfObject::Open(Dwarf_Debug* dbg, Dwarf_Error* error) {
  return dwarf_object_init_b(&mInterface, nullptr, nullptr, DW_GROUPNUMBER_ANY, dbg, error);
}

const DebugSection* TDwarfObject::Find(const char* name) {
  for (Section& section : mSections)
    if (section.name == name) return &Bytes(section);
  return nullptr;
}

// Called from libdwarf too, through which nothing may be thrown: a section
// that memory does not suffice for is unreadable, and the object says why.
const DebugSection& TDwarfObject::Bytes(Section& section) {
  static uint64_t noBudget = 0;
  static const DebugSection kUnread({}, false, false, false, false, &noBudget);
  if (!section.bytes) {
    try {
      section.bytes = std::make_unique<DebugSection>(section.raw, section.compressed, section.gnuCompressed,
                                                     mClass64, mBigEndian, &mInflationBudget);
    } catch (const std::bad_alloc&) {
      mOutOfMemory = true;
      return kUnread;
    }
  }
  mOutOfMemory = mOutOfMemory || section.bytes->OutOfMemory();
  return *section.bytes;
}

int TDwarfObject::GetSectionInfo(void* obj, Dwarf_Half index, Dwarf_Obj_Access_Section* out, int* error) {
  auto* self = static_cast<TDwarfObject*>(obj);
  *out = Dwarf_Obj_Access_Section{};
  if (index == 0) {
    out->name = "";
    return DW_DLV_OK;
  }
  if (index > self->mSections.size()) {
    *error = DW_DLE_MDE;
    return DW_DLV_NO_ENTRY;
  }
  Section& section = self->mSections[index - 1];
  GElf_Shdr header;
  if (gelf_getshdr(section.scn, &header) == nullptr) {
    *error = DW_DLE_MDE;
    return DW_DLV_ERROR;
  }
  // The size libdwarf works with is the inflated one; a section that cannot
  // be read keeps its size in the file and fails when loaded.
  const DebugSection& bytes = self->Bytes(section);
  out->addr = header.sh_addr;
  out->type = SHT_PROGBITS;
  out->size = bytes.Readable() ? bytes.Span().size : header.sh_size;
  out->name = section.name.c_str();
  out->entrysize = header.sh_entsize;
  return DW_DLV_OK;
}

Dwarf_Endianness TDwarfObject::GetByteOrder(void* obj) {
  return static_cast<TDwarfObject*>(obj)->mBigEndian ? DW_OBJECT_MSB : DW_OBJECT_LSB;
}

Dwarf_Small TDwarfObject::GetLengthSize(void* obj) { return static_cast<TDwarfObject*>(obj)->mClass64 ? 8 : 4; }

Dwarf_Small TDwarfObject::GetPointerSize(void* obj) { return static_cast<TDwarfObject*>(obj)->mClass64 ? 8 : 4; }

Dwarf_Unsigned TDwarfObject::GetSectionCount(void* obj) {
  return static_cast<TDwarfObject*>(obj)->mSections.size() + 1;
}

int TDwarfObject::LoadSection(void* obj, Dwarf_Half index, Dwarf_Small** data, int* error) {
  auto* self = static_cast<TDwarfObject*>(obj);
  if (index == 0 || index > self->mSections.size()) {
    *error = DW_DLE_MDE;
    return DW_DLV_NO_ENTRY;
  }
  Section& section = self->mSections[index - 1];
  const DebugSection& bytes = self->Bytes(section);
  if (!bytes.Readable() || section.relocated) {
    *error = DW_DLE_ELF_SECT_ERR;
    return DW_DLV_ERROR;
  }
  *data = const_cast<Dwarf_Small*>(bytes.Span().data);
  return DW_DLV_OK;
}
