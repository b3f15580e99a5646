// libFuzzer entry point: loads arbitrary bytes as an image into the debug
// tables.
//
//   input bytes  ->  elf_memory  ->  TDWarfTree  ->  a few table lookups
//
// The processor code comes from the image's machine number, as the image
// check derives it, so the address scaling of code 1 is reached too. What the
// tables print goes to a null stream.
#include <gelf.h>
#include <libelf.h>

#include <cstdint>
#include <iostream>
#include <streambuf>
#include <vector>

#include "qvdbg_dwarf_lookup.h"
#include "qvdbg_dwarf_tree.h"

namespace {

class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
};

int processorCode(Elf* elf) {
  GElf_Ehdr header;
  if (gelf_getehdr(elf, &header) == nullptr) return 0;
  if (header.e_machine == 0x8100) return 1;
  if (header.e_machine == 0x8101 || header.e_machine == 0x8102) return 2;
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static NullBuffer null;
  elf_version(EV_CURRENT);
  std::vector<char> bytes(data, data + size);
  Elf* elf = elf_memory(bytes.data(), bytes.size());
  if (elf == nullptr) return 0;
  if (elf_kind(elf) == ELF_K_ELF) {
    std::streambuf* saved = std::cout.rdbuf(&null);
    bool loaded = true;
    {
      TDWarfTree tree(elf, processorCode(elf), nullptr, &loaded);
      uint64_t address = 0, low = 0, high = 0;
      for (const auto& line : tree.LinesByNumber) {
        dwarf_lookup::AddressOfLine(tree, line.second->Name, line.first, &address);
        dwarf_lookup::AddressOfLineInUnit(tree, line.second->UnitIndex, line.second->Name,
                                          line.first, &address);
        dwarf_lookup::EpilogueAddressFrom(tree, line.second->Name, line.first, &address);
        break;
      }
      dwarf_lookup::BlockAt(tree, 0x10, &low, &high);
      dwarf_lookup::UnitAt(tree, 0x10);
      dwarf_lookup::CodeLabelAt(tree, 0x10);
      dwarf_lookup::DataLabelAt(tree, 0x10);
      // The scopes of the variables, range lists included.
      for (const auto& label : tree.DataLabelsByName) label.second->Holds(0x10);
    }
    std::cout.rdbuf(saved);
  }
  elf_end(elf);
  return 0;
}
