// The model decodes what the real assembler writes: examples/sum.s is
// assembled by qv-as, its .text and .data placed into an image, loaded, and
// read back command by command.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "model_image.h"
#include "model_machine.h"
#include "qv_test_support.h"

#ifdef QV_AS_PATH

namespace model_test {
namespace {

// The bytes of a named section of an ELF32 object, through libelf.
std::string sectionBytes(const std::string& path, const std::string& name) {
  OpenedImage object(path);
  size_t names = 0;
  if (object.elf == nullptr || elf_getshdrstrndx(object.elf, &names) != 0) return {};
  for (Elf_Scn* scn = nullptr; (scn = elf_nextscn(object.elf, scn)) != nullptr;) {
    const Elf32_Shdr* sh = elf32_getshdr(scn);
    const char* n = sh ? elf_strptr(object.elf, names, sh->sh_name) : nullptr;
    if (n == nullptr || name != n) continue;
    const Elf_Data* data = elf_rawdata(scn, nullptr);
    return data ? std::string(static_cast<const char*>(data->d_buf), data->d_size) : std::string();
  }
  return {};
}

TEST(AssembledProgramTest, SumExampleDecodesAsWritten) {
  const std::string dir = qv_test::makeTempDir("model_sum_");
  const std::string object = dir + "sum.o";
  ASSERT_EQ(std::system((std::string(QV_AS_PATH) + " -o " + object + " " + QV_FIXTURES_DIR +
                         "/../../examples/sum.s").c_str()),
            0);
  const std::string text = sectionBytes(object, ".text");
  const std::string data = sectionBytes(object, ".data");
  ASSERT_EQ(text.size(), 0x78u);
  ASSERT_EQ(data.size(), 0x14u);

  ImageSpec spec;
  spec.segments = {{0x0, text}, {0x1000, data}};
  OpenedImage image(writeImage(dir + "sum.bin", spec));
  Machine m;
  ASSERT_TRUE(m.pm.fInicialize(image.fd, image.elf, image.phdrs, image.ehdr, &m.data)) << m.pm.LoadError;

  // Mnemonics of the source, one paragraph per line; the last of each ends it.
  const std::vector<std::vector<std::string>> paragraphs = {
      {"setrg_q ", "setrg_q ", "setrg_q ", "setjt_l "},
      {"getrg_l ", "getrg_l ", "getrg_l ", "load_l ", "add_l ", "setrg_q ", "add_l ", "setrg_q ",
       "sub_l ", "setrg_q ", "geu_l ", "setjt_l ", "setjf_l "},
      {"getrg_l ", "wr_l "},
  };
  std::vector<uint32_t> paragraphStarts;
  for (const auto& paragraph : paragraphs) {
    paragraphStarts.push_back(m.data.FetchAddress);
    for (size_t i = 0; i < paragraph.size(); ++i) {
      m.pm.CurrentCmd = m.pm.fReadCmdFromBuf(image.ehdr, &m.data.FetchAddress);
      ASSERT_TRUE(m.decoder.fCheckAndLoadIfCmdIsValid(m.pm.CurrentCmd));
      std::string name;
      m.decoder.fDefineCMD(&name);
      EXPECT_EQ(name, paragraph[i]);
      EXPECT_EQ(m.pm.fChekIfComandeIsEndOfPar(), i + 1 == paragraph.size()) << name;
    }
  }
  EXPECT_EQ(m.data.FetchAddress, text.size());
  EXPECT_EQ(paragraphStarts, (std::vector<uint32_t>{0x0, 0x24, 0x6C}));
  // The data segment sits beside the code in the one memory.
  EXPECT_EQ(m.data.DataMemory.fReadD6(0x1004, m.pm.CurrentCmd), 5u);
}

}  // namespace
}  // namespace model_test

#endif  // QV_AS_PATH
