// The image check: images written here through libelf with a chosen class,
// machine and program-header table, a text file, a missing file and a
// non-ASCII path.
#include <fcntl.h>
#include <gelf.h>
#include <gtest/gtest.h>
#include <libelf.h>
#include <unistd.h>

#include <fstream>

#include "qv_test_support.h"
#include "qvdbg_elf.h"

namespace {

// Writes a minimal ELF image: `elfClass` 32 or 64, `phdrs` program headers.
bool writeImage(const std::string& path, int elfClass, unsigned machine, size_t phdrs) {
  elf_version(EV_CURRENT);
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  Elf* elf = elf_begin(fd, ELF_C_WRITE, nullptr);
  bool ok = elf != nullptr;
  if (ok && elfClass == 32) {
    Elf32_Ehdr* header = elf32_newehdr(elf);
    ok = header != nullptr;
    if (ok) {
      header->e_ident[EI_DATA] = ELFDATA2LSB;
      header->e_machine = static_cast<Elf32_Half>(machine);
      header->e_type = ET_EXEC;
      header->e_version = EV_CURRENT;
      if (phdrs > 0) ok = elf32_newphdr(elf, phdrs) != nullptr;
    }
  } else if (ok) {
    Elf64_Ehdr* header = elf64_newehdr(elf);
    ok = header != nullptr;
    if (ok) {
      header->e_ident[EI_DATA] = ELFDATA2LSB;
      header->e_machine = static_cast<Elf64_Half>(machine);
      header->e_type = ET_EXEC;
      if (phdrs > 0) ok = elf64_newphdr(elf, phdrs) != nullptr;
    }
  }
  ok = ok && elf_update(elf, ELF_C_WRITE) >= 0;
  if (elf != nullptr) elf_end(elf);
  close(fd);
  return ok;
}

class ElfImage : public ::testing::Test {
 protected:
  std::string dir = qv_test::makeTempDir("qvdbg_elf_");

  // Loads `path`; on success the test releases what the model would own.
  bool load(std::string path, int* code = nullptr) {
    TElf elf;
    if (!elf.fRunElfPath(&path[0])) return false;
    const bool loaded = elf.fPreLoadBin();
    if (code != nullptr) *code = elf.fCheckProcModel();
    if (loaded) {
      EXPECT_NE(elf.ElfHeader, nullptr);
      EXPECT_NE(elf.ProgramHeaders, nullptr);
      elf_end(elf.ElfHandle);
      close(elf.FileDescriptor);
    } else {
      EXPECT_LT(elf.FileDescriptor, 0);
      EXPECT_EQ(elf.ElfHandle, nullptr);
      EXPECT_EQ(elf.ElfHeader, nullptr);
    }
    return loaded;
  }
};

TEST_F(ElfImage, ProcessorCodeOfTheMachineNumber) {
  const std::pair<unsigned, int> cases[] = {
      {0x8100, 1}, {0x8101, 2}, {0x8102, 2}, {0x8200, 0}, {0x8103, 0}, {EM_386, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    const std::string path = dir + "m" + std::to_string(c.first) + ".elf";
    ASSERT_TRUE(writeImage(path, 32, c.first, 1));
    int code = -1;
    EXPECT_TRUE(load(path, &code));
    EXPECT_EQ(code, c.second);
  }
}

TEST_F(ElfImage, RefusedImages) {
  const std::string text = dir + "notes.txt";
  std::ofstream(text) << "not an image\n";
  const std::string wide = dir + "wide.elf";
  ASSERT_TRUE(writeImage(wide, 64, 0x8200, 1));
  const std::string noTable = dir + "notable.elf";
  ASSERT_TRUE(writeImage(noTable, 32, 0x8200, 0));
  const std::string empty = dir + "empty.elf";
  std::ofstream(empty).close();

  // They exist, so the path check passes; the load refuses them. A folder
  // (as a FIFO) is no regular file and is not opened.
  for (const std::string& path : {text, wide, noTable, empty, dir}) {
    SCOPED_TRACE(path);
    std::string copy = path;
    TElf elf;
    EXPECT_TRUE(elf.fRunElfPath(&copy[0]));
    EXPECT_FALSE(load(path));
  }
}

TEST_F(ElfImage, PathChecks) {
  TElf elf;
  EXPECT_FALSE(elf.fRunElfPath());  // no path yet
  EXPECT_FALSE(elf.fPreLoadBin());
  EXPECT_EQ(elf.fCheckProcModel(), 0);
  std::string missing = dir + "missing.elf";
  EXPECT_FALSE(elf.fRunElfPath(&missing[0]));
  EXPECT_FALSE(elf.fPreLoadBin());
  EXPECT_LT(elf.FileDescriptor, 0);

  const std::string accented = dir + "\xC3\xA9t\xC3\xA9 image.elf";
  ASSERT_TRUE(writeImage(accented, 32, 0x8100, 2));
  int code = -1;
  EXPECT_TRUE(load(accented, &code));
  EXPECT_EQ(code, 1);
}

}  // namespace
