// .got.plt entries of R_VOSTREL_PLT_32 relocations and damaged relocation
// sections, over qv-as objects whose relocation types are patched.
#include <gtest/gtest.h>

#include "ld_link_support.h"
#include "objmodel_support.h"

namespace {

using qvld_test::Layout;
using qvld_test::LinkDir;

// Every relocation of `name`.o made R_VOSTREL_PLT_32, saved as `name`_plt.o.
void makePlt(const LinkDir& d, const std::string& name) {
  objmodel::Elf32File f(d.path(name + ".o"));
  const size_t rel = f.index(".rel.data");
  ASSERT_NE(rel, 0u);
  const size_t size = f.shdr(rel)->sh_size;
  const size_t start = f.shdr(rel)->sh_offset;
  for (size_t off = 0; off + 8 <= size; off += 8) {
    objmodel::Patch<Elf32_Rel> entry(&f.bytes, start + off);
    entry.r_info = (entry.r_info & ~0xFFu) | 9u;
  }
  f.save(d.path(name + "_plt.o"));
}

class LdGotPlt : public ::testing::Test {
protected:
  void SetUp() override {
    d.assemble("a", ".text\n.globl start\nstart:\n.data\n.long f, g, f\n");
    d.assemble("b", ".data\n.long g, h\n");
    makePlt(d, "a");
    makePlt(d, "b");
  }
  LinkDir d{"ld_gotplt_"};
};

// Entries in input order, one per symbol; each entry's offset is where its
// LONG lies, after whatever the script put before the entries.
TEST_F(LdGotPlt, EntriesAfterOtherContent) {
  d.write("plt.ld",
          "SECTIONS { .text 0 : { *(.text) } .data : { *(.data) *(.bss) } .got.plt 0x800 : { LONG(0xAA) } }\n");
  qvld::Settings settings;
  settings.mScriptFileName = d.path("plt.ld");
  settings.mFileName.emplace_back(d.path("b_plt.o"), true);
  settings.mFileName.emplace_back(d.path("a_plt.o"), true);
  settings.mOutFileName = qvld::ArgString(d.path("image.bin"), true);
  qvld::CodeGeneration link(&settings);
  // g and h are never defined: the relocation stage reports them after the
  // entries were made.
  testing::internal::CaptureStderr();
  link.generateCode();
  EXPECT_NE(testing::internal::GetCapturedStderr().find("undefined reference to 'g'"), std::string::npos);
  const auto& acg = link.archCodeGen();
  std::vector<std::string> entries;
  for (const auto& entry : acg->gotPltEntryData()) entries.push_back(entry.first->strName());
  EXPECT_EQ(entries, (std::vector<std::string>{"g", "h", "f"}));  // b_plt.o comes first
  std::vector<uint32_t> offsets;
  for (const auto& object : acg->gotPltIndex())
    for (const auto& entry : object.second) offsets.push_back(entry.second.relOffset);
  // b: g, h; a: f, g, f
  EXPECT_EQ(offsets, (std::vector<uint32_t>{4, 12, 20, 4, 20}));
  auto gotPlt = acg->outSectionMap().get(settings.mWordMap.get(".got.plt"));
  ASSERT_TRUE(gotPlt);
  EXPECT_EQ(gotPlt->size(), 4u + 3 * 8);
}

// With every symbol defined the link succeeds: each entry holds its symbol's
// address and size, each PLT field the entry's address plus its addend.
TEST_F(LdGotPlt, FieldsPointAtTheEntries) {
  d.assemble("c", ".data\n.global f\n.global g\n.global h\nf: .long 1\n.size f, 4\n"
                  "g: .long 2, 3\n.size g, 8\nh: .byte 4\n.size h, 1\n");
  d.write("plt.ld", "SECTIONS { .text 0 : { *(.text) } .data 0x100 : { *(.data) *(.bss) }\n"
                    "  .got.plt 0x800 : { LONG(0xAA) } }\n");
  qvld_test::LdRun r = d.ld("-T plt.ld b_plt.o a_plt.o c.o");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  auto words = [](std::initializer_list<uint32_t> list) {
    std::string s;
    for (uint32_t w : list)
      for (int i = 0; i < 4; ++i) s += static_cast<char>(w >> (8 * i));
    return s;
  };
  // .data: b (g, h) at 0x100, a (f, g, f) at 0x108, c (f, g, h) at 0x114.
  EXPECT_EQ(d.sectionBytes("image.bin", ".data"),
            words({0x804, 0x80C, 0x814, 0x804, 0x814, 1, 2, 3}) + std::string("\x04", 1));
  EXPECT_EQ(d.sectionBytes("image.bin", ".got.plt"), words({0xAA, 0x118, 8, 0x120, 1, 0x114, 4}));
}

TEST_F(LdGotPlt, RelocationSectionErrors) {
  objmodel::Elf32File spare(d.path("a_plt.o"));
  spare.shdr(spare.index(".rel.data"))->sh_size = 12;  // one entry and 4 bytes
  spare.save(d.path("spare.o"));
  objmodel::Elf32File link(d.path("a_plt.o"));
  link.shdr(link.index(".rel.data"))->sh_link = 1;
  link.save(d.path("link.o"));
  objmodel::Elf32File index(d.path("a_plt.o"));
  const size_t at = index.shdr(index.index(".rel.data"))->sh_offset;
  objmodel::Patch<Elf32_Rel>(&index.bytes, at)->r_info = (1000u << 8) | 9u;
  index.save(d.path("index.o"));
  struct Case {
    const char* object;
    const char* script;
    std::string err;
  } cases[] = {
      {"a_plt.o", "SECTIONS { .text 0 : { *(.text) } .data : { *(.data) *(.bss) } }",
       "qv-ld: fatal error: .got.plt output section not found\n"},
      {"index.o", "", "qv-ld: fatal error: index.o: symbol index is out of range\n"},
      // libelf itself refuses a REL section that is not whole entries.
      {"spare.o", "", "qv-ld: fatal error: spare.o: "},
      {"link.o", "", "invalid symtab index in relocation section header\n"},
  };
  for (const Case& c : cases) {
    std::string script = *c.script ? c.script : "SECTIONS { .text 0 : { *(.text) } .data : { *(.data) *(.bss) } .got.plt : { } }";
    Layout l = d.link(script + "\n", {c.object, "b.o"});
    EXPECT_NE(l.status, 0) << c.object;
    EXPECT_NE(l.err.find(c.err), std::string::npos) << c.object << ": " << l.err;
  }
}

}  // namespace
