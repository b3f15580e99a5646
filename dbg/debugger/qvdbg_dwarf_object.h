// libdwarf's view of an image: the debug tables open libdwarf over this
// object instead of handing it the libelf handle.
//
//   TDwarfObject object(image);
//   Dwarf_Debug dbg = nullptr;
//   if (object.Open(&dbg, &err) == DW_DLV_OK) { ...; dwarf_object_finish(dbg, &err); }
//
// libdwarf 20210528 reads the ELF section table itself and takes e_shnum
// and e_shstrndx as they stand, so an image numbering its sections the
// extended way (e_shnum 0 with the count in section 0, e_shstrndx
// SHN_XINDEX) would show it no DWARF; and it numbers sections in 16 bits.
// The object lists the debug sections alone (libelf finds them, however
// the image numbers them), from 1 on behind an empty section 0, and gives
// each one's bytes through DebugSection: compressed sections come
// inflated, under its bounds and within one budget for the image, and
// libdwarf inflates nothing itself. The image's bytes are read once, for
// all its sections: section headers that name the same bytes share them.
// Relocations are not applied: a section of a relocatable file that they
// apply to fails to load.
#pragma once

#include <libdwarf/libdwarf.h>
#include <libelf.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qvdbg_dwarf_tree_sections.h"

class TDwarfObject {
 public:
  explicit TDwarfObject(Elf* image);
  TDwarfObject(const TDwarfObject&) = delete;
  TDwarfObject& operator=(const TDwarfObject&) = delete;

  // dwarf_object_init_b over the object; the object must outlive the
  // handle, which dwarf_object_finish releases.
  int Open(Dwarf_Debug* dbg, Dwarf_Error* error);
  // The bytes of the first debug section of that name (".debug_line" also
  // finds .zdebug_line), as libdwarf is given them; null when the image
  // has none.
  const DebugSection* Find(const char* name);
  // A section could not be read for want of memory: what libdwarf was
  // told of it since then does not hold.
  bool OutOfMemory() const { return mOutOfMemory; }

 private:
  struct Section {
    Elf_Scn* scn = nullptr;
    std::string name;  // .zdebug_NAME listed as .debug_NAME
    bool gnuCompressed = false;  // named .zdebug_NAME
    bool compressed = false;     // SHF_COMPRESSED
    uint64_t offset = 0, size = 0;  // of its bytes in the file
    ByteSpan raw;  // its file bytes; data null: they could not be read
    std::unique_ptr<DebugSection> bytes;  // made when first asked for
    bool relocated = false;  // relocations of a relocatable file apply to it: not loaded
  };

  void MarkRelocatedSections();
  void ReadFileBytes();

  const DebugSection& Bytes(Section& section);

  static int GetSectionInfo(void* obj, Dwarf_Half index, Dwarf_Obj_Access_Section* out, int* error);
  static Dwarf_Endianness GetByteOrder(void* obj);
  static Dwarf_Small GetLengthSize(void* obj);
  static Dwarf_Small GetPointerSize(void* obj);
  static Dwarf_Unsigned GetSectionCount(void* obj);
  static int LoadSection(void* obj, Dwarf_Half index, Dwarf_Small** data, int* error);

  Elf* mImage;
  bool mBigEndian = false;
  bool mClass64 = false;
  std::vector<Section> mSections;  // position i is section i + 1
  uint64_t mInflationBudget = DebugSection::kMaxInflatedBytes;  // what the sections may still inflate
  bool mOutOfMemory = false;
  Dwarf_Obj_Access_Methods mMethods{};
  Dwarf_Obj_Access_Interface mInterface{};
};
