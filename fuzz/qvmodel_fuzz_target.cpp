// libFuzzer entry point: loads arbitrary bytes as an image into the model's
// program memory and decodes what it finds there.
//
//   input bytes  ->  memory file  ->  libelf  ->  TMemoryD6::fInicialize
//                ->  up to 256 commands from address 0 through the cell
//
// A bad image must be refused with a message and an empty memory, a good
// one decoded, its operands fetched and its commands dispatched without a
// fault.
#include <libelf.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "qvmodel_all_data.h"
#include "qvmodel_cell.h"
#include "qvmodel_decoder.h"
#include "qvmodel_program_memory.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

void decode(qvmodel::TMemoryD6& pm, qvmodel::sAllData& data) {
  std::atomic<uint8_t> status{0};
  qvmodel::TCmdD6 decoder;
  qvmodel::TCellD6 cell;
  data.Commutator.fInicialize(&data.DataMemory);
  data.Registers.fInicialize();
  data.DataMemory.fInicialize(&pm.Map, &status);
  cell.fInicialize(&decoder);
  decoder.fInicialize(&data);
  for (int i = 0; i < 256; ++i) {
    pm.CurrentCmd = pm.fReadCmdFromBuf(nullptr, &data.FetchAddress);
    check(pm.fInstructionDeConvertor(pm.CurrentCmd) == pm.CurrentCmd.Word());
    if (cell.fLoardNewRecordToProc(pm.CurrentCmd) != 0) break;
    cell.fDoFirstCmd();
    std::string name;
    decoder.fDefineCMD(&name);
    data.Commutator.ComMovePos();
    if (pm.fChekIfComandeIsEndOfPar()) {
      data.DataMemory.Write_execute();
      data.Registers.ReWriteReg();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  elf_version(EV_CURRENT);
  const int fd = memfd_create("image", 0);
  if (fd < 0) return 0;
  if (write(fd, bytes, size) == static_cast<ssize_t>(size)) {
    if (Elf* elf = elf_begin(fd, ELF_C_READ, nullptr)) {
      qvmodel::sAllData data;
      qvmodel::TMemoryD6 pm;
      const Elf32_Ehdr* ehdr = elf_kind(elf) == ELF_K_ELF ? elf32_getehdr(elf) : nullptr;
      const Elf32_Phdr* phdrs = ehdr != nullptr ? elf32_getphdr(elf) : nullptr;
      if (pm.fInicialize(fd, elf, phdrs, ehdr, &data)) {
        check(pm.LoadError.empty() && pm.Loaded);
        decode(pm, data);
      } else {
        check(!pm.LoadError.empty() && !pm.Loaded && pm.Map.PageCount() == 0);
      }
      elf_end(elf);
    }
  }
  close(fd);
  return 0;
}
