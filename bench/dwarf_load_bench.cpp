// Loads one image into qv-dbg's debug tables and prints what they hold:
//
//   dwarf_load_bench image
//   units 1 code 4001 data 84001 lines 0 blocks 4001 types 101
#include <fcntl.h>
#include <unistd.h>

#include <iostream>

#include "qvdbg_dwarf_tree.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: dwarf_load_bench image\n";
    return 1;
  }
  elf_version(EV_CURRENT);
  int fd = open(argv[1], O_RDONLY);
  Elf* elf = fd < 0 ? nullptr : elf_begin(fd, ELF_C_READ, nullptr);
  if (elf == nullptr) {
    std::cerr << "cannot open " << argv[1] << "\n";
    return 1;
  }
  bool loaded = true;
  {
    TDWarfTree tree(elf, 0, nullptr, &loaded);
    std::cout << "units " << tree.Units.Count << " code " << tree.CodeLabels.Count << " data "
              << tree.DataLabels.Count << " lines " << tree.Lines.Count << " blocks "
              << tree.Blocks.Count << " types " << tree.Types.size() << "\n";
  }
  elf_end(elf);
  close(fd);
  return loaded ? 0 : 1;
}
