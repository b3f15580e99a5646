// Script binding: value versions of assignments, of "." and of PROVIDE, and
// the numbers they read once the layout is done.
#include <gtest/gtest.h>

#include <map>

#include "ld_link_support.h"
#include "qvld_expression.h"

namespace {

using qvld_test::LinkDir;

// A link of `script` over a.o; read(name, version) evaluates one version as
// an absolute address.
class BoundLink {
public:
  // Runs the link inside the test process, so that the symbol table and settings can be inspected
  // afterwards. A failing link does not stop the constructor: each test must check status before
  // it reads symbols.
  BoundLink(const LinkDir& d, const std::string& script) {
    d.write("bind.ld", script);
    settings.mScriptFileName = d.path("bind.ld");
    settings.mFileName.emplace_back(d.path("a.o"), true);
    settings.mOutFileName = qvld::ArgString(d.path("image.bin"), true);
    link = std::make_unique<qvld::CodeGeneration>(&settings);
    testing::internal::CaptureStderr();
    status = link->generateCode();
    err = testing::internal::GetCapturedStderr();
  }

  // Null when the name has no global symbol, which the test of PROVIDE relies on.
  qvld::SymbolSPtr symbol(const std::string& name) const { return link->globalSymtab()->getExistingSymbol(name); }

  // Wraps the name and version in a one-node expression and lets the linker evaluate it. Version
  // SIZE_MAX gives the last value: after x = 1 and x = 2 it reads 2. A failed evaluation is
  // reported, but the call still returns.
  int64_t read(const std::string& name, size_t version) {
    auto location = std::make_shared<qv::Location>("test");
    auto node = std::make_shared<qvld::ESNode>(location, settings.mWordMap.get(name), false, version);
    uint64_t value = 0;
    EXPECT_TRUE(link->archCodeGen()->eval_abs_expr(std::make_shared<qvld::Expression>(location, node), false, &value))
        << name;
    return static_cast<int64_t>(value);
  }

  // Declared before link, which is given a pointer to it: members are destroyed in reverse order,
  // so the settings outlive the link.
  qvld::Settings settings;
  std::unique_ptr<qvld::CodeGeneration> link;
  int status = -1;
  std::string err;
};

class LdBinding : public ::testing::Test {
protected:
  // The directory and a.o are made once for the suite; each BoundLink writes its own bind.ld over
  // the last one. a.o has 16 bytes of .text and 4 of .data.
  static void SetUpTestSuite() {
    d = new LinkDir("ld_bind_");
    d->assemble("a", ".text\n.long 1, 2, 3, 4\n.data\n.globl obj\nobj: .long 5\n");
  }
  static void TearDownTestSuite() { delete d; }
  static LinkDir* d;
};

LinkDir* LdBinding::d = nullptr;

const char* const kSections = "SECTIONS { .text 0x100 : { *(.text) } .data : { *(.data) *(.bss) } }\n";

// y keeps the version of x that was current at its own assignment, so the later x = 2 does not
// reach it.
TEST_F(LdBinding, LaterAssignmentMakesANewVersion) {
  BoundLink l(*d, std::string("x = 1;\ny = x;\nx = 2;\n") + kSections);
  ASSERT_EQ(l.status, 0) << l.err;
  EXPECT_EQ(l.symbol("x")->valueCount(), 2u);
  EXPECT_EQ(l.read("y", SIZE_MAX), 1);
  EXPECT_EQ(l.read("x", SIZE_MAX), 2);
}

// With no earlier version to bind to, y takes the first one that follows, and the forward
// reference adds no version of its own.
TEST_F(LdBinding, ReferenceBeforeTheFirstDefinitionReadsIt) {
  BoundLink l(*d, std::string("y = x;\nx = 5;\n") + kSections);
  ASSERT_EQ(l.status, 0) << l.err;
  EXPECT_EQ(l.symbol("x")->valueCount(), 1u);
  EXPECT_EQ(l.read("y", SIZE_MAX), 5);
}

TEST_F(LdBinding, LocationCounterVersions) {
  // Per section: ABSOLUTE(.), 0, then one per input-section and data statement.
  BoundLink l(*d,
              "SECTIONS {\n"
              "  .text 0x100 : { *(.text) }\n"
              "  .data : { s = .; BYTE(1) BYTE(2) . = . + 0x10; *(.data) *(.bss) e = .; }\n"
              "}\n");
  ASSERT_EQ(l.status, 0) << l.err;
  // 1 (the driver's) + .text: 3, .data: 2 + 2 BYTEs + the move + 2 input statements
  EXPECT_EQ(l.symbol(".")->valueCount(), 1u + 3u + 7u);
  // .text starts at 0x100 and holds 16 bytes, so .data begins at 0x110.
  EXPECT_EQ(l.read("s", SIZE_MAX), 0x110);
  // Two BYTEs, the gap of 0x10 and the four bytes of obj: 0x126.
  EXPECT_EQ(l.read("e", SIZE_MAX), 0x110 + 2 + 0x10 + 4);
}

TEST_F(LdBinding, ProvideDoesNotTouchAnObjectSymbol) {
  BoundLink l(*d, std::string("PROVIDE(obj = 4);\nPROVIDE(extra = 8);\n") + kSections);
  ASSERT_EQ(l.status, 0) << l.err;
  EXPECT_EQ(l.symbol("obj")->elfObject() != nullptr, true);
  // Still one value: the PROVIDE of 4 was not added to the object's definition.
  EXPECT_EQ(l.symbol("obj")->valueCount(), 1u);
  EXPECT_TRUE(l.link->globalSymtab()->getExistingProvideSymbol("obj"));
  EXPECT_TRUE(l.link->globalSymtab()->getExistingProvideSymbol("extra"));
  // Nothing refers to extra, so it stays a provide symbol and gets no global one.
  EXPECT_FALSE(l.symbol("extra"));
}

TEST_F(LdBinding, MemoryAndPhdrsEvaluation) {
  BoundLink l(*d,
              "MEMORY { rom (rx) : ORIGIN = 0x100, LENGTH = 2K  ram (w) : ORIGIN = 0x1000 + 0x10, LENGTH = 0x100 }\n"
              "REGION_ALIAS(\"code\", rom)\n"
              "PHDRS { text PT_LOAD FLAGS(5); data 1 AT(0x2000); }\n"
              "SECTIONS { .text : { *(.text) } >code :text .data : { *(.data) *(.bss) } >ram AT>rom :data }\n");
  ASSERT_EQ(l.status, 0) << l.err;
  // Looking up the alias must give the region rom itself, with its origin 0x100 and 2K = 0x800
  // bytes.
  auto rom = l.settings.mMemoryMap.getMemoryRegion(l.settings.mWordMap.get("code"));
  ASSERT_TRUE(rom);
  EXPECT_EQ(rom->origin(), 0x100u);
  EXPECT_EQ(rom->length(), 0x800u);
  auto data = l.settings.mPHdrs.get(l.settings.mWordMap.get("data"));
  ASSERT_TRUE(data);
  EXPECT_EQ(data->type(), 1u);
  EXPECT_EQ(data->lma(), 0x2000u);
  // After the 16 bytes of .text, the next free load address in rom is 0x110. The AT(0x2000) of the
  // segment overrides it, with a warning that leaves the status at 0.
  EXPECT_EQ(l.err, "qv-ld: warning: section '.data' lma 0x00000110 adjusted to 0x00002000\n");
}

}  // namespace
