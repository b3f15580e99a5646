// The image check: see qvdbg_elf.h. Paths are UTF-8 and go to the plain
// file functions as they are; only a regular file is opened.
#include "qvdbg_elf.h"

#include <sys/stat.h>
#include <unistd.h>

#include "qv_helpers.h"

int ProcessorCodeOfMachine(unsigned machine) {
  switch (machine) {
    case 0x8100: return 1;
    case 0x8101:
    case 0x8102: return 2;
    default: return 0;
  }
}

bool TElf::fRunElfPath(char* path) {
  Path = path;
  return fRunElfPath();
}

bool TElf::fRunElfPath() {
  struct stat status;
  if (Path == nullptr || stat(Path, &status) != 0) return false;
  // What is there but no regular file (a FIFO, a directory) is not opened
  // here, where a FIFO would block: fPreLoadBin refuses it as no ELF file.
  if (!S_ISREG(status.st_mode)) return true;
  const int fd = qv::openRegularFile(Path);
  if (fd < 0) return false;
  close(fd);
  return true;
}

bool TElf::fPreLoadBin() {
  if (Path == nullptr) return false;
  elf_version(EV_CURRENT);
  FileDescriptor = qv::openRegularFile(Path);
  if (FileDescriptor < 0) return false;
  ElfHandle = elf_begin(FileDescriptor, ELF_C_READ, nullptr);
  if (ElfHandle == nullptr || elf_kind(ElfHandle) != ELF_K_ELF ||
      gelf_getclass(ElfHandle) != ELFCLASS32) {
    releaseImage();
    return false;
  }
  ElfHeader = elf32_getehdr(ElfHandle);
  ProgramHeaders = elf32_getphdr(ElfHandle);
  // The model reads both tables: an image without either is refused here
  // rather than read through a null pointer later.
  if (ElfHeader == nullptr || ProgramHeaders == nullptr) {
    releaseImage();
    return false;
  }
  return true;
}

int TElf::fCheckProcModel() const {
  return ElfHeader == nullptr ? 0 : ProcessorCodeOfMachine(ElfHeader->e_machine);
}

void TElf::releaseImage() {
  if (ElfHandle != nullptr) elf_end(ElfHandle);
  if (FileDescriptor >= 0) close(FileDescriptor);
  ElfHandle = nullptr;
  ElfHeader = nullptr;
  ProgramHeaders = nullptr;
  FileDescriptor = -1;
}
