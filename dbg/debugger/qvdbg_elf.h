// The image check of qv-dbg: the image named on the command line (or by the
// IDE plug-in) must exist and be a 32-bit ELF file with a header and a
// program-header table; its machine number gives the processor code.
//
//   TElf elf;
//   if (!elf.fRunElfPath(path)) ...     // no such file
//   if (!elf.fPreLoadBin()) ...         // "This is not an ELF file"
//   int code = elf.fCheckProcModel();   // e_machine 0x8100 -> 1
//
// After a successful load the model owns the descriptor, the libelf handle
// and the header pointers; a refused image releases what it opened.
#pragma once

#include <gelf.h>
#include <libelf.h>

class TElf {
 public:
  Elf32_Phdr* ProgramHeaders = nullptr;
  Elf32_Ehdr* ElfHeader = nullptr;
  Elf* ElfHandle = nullptr;
  int FileDescriptor = -1;
  char* Path = nullptr;  // UTF-8, not copied: the caller keeps it alive

  // Stores `path`, then checks that it opens for reading.
  bool fRunElfPath(char* path);
  // True when `Path` is set and names a regular file that opens for
  // reading, or something else that exists (not opened: fPreLoadBin
  // refuses it).
  bool fRunElfPath();
  // Opens the image through libelf and fills the header fields. A file that
  // is no regular file, is not ELF, is 64-bit, or lacks the header or the
  // program-header table gives false.
  bool fPreLoadBin();
  // Processor code of the image's machine number (0 without a header).
  int fCheckProcModel() const;

 private:
  void releaseImage();
};

// Processor code of an ELF machine number: 0x8100 -> 1, 0x8101 and
// 0x8102 -> 2, anything else (0x8200 of qv-as and qv-ld included) -> 0.
int ProcessorCodeOfMachine(unsigned machine);
