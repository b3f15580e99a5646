// Helpers of the qv-ld driver and layout tests: D6 objects made by the real
// qv-as, the real qv-ld run in a directory, and an in-process link whose
// output sections are read back as a table.
//
//   LinkDir d("layout_");
//   d.assemble("a", ".data\n.long 1\n");                 // d.path("a.o")
//   LdRun r = d.ld("-T s.ld a.o");                        // status, out, err
//   Layout l = d.link("SECTIONS { .data 0x100 : { *(.data) } }", {"a.o"});
//   l.sections == ".data vma=00000100 lma=00000100 size=00000004\n..."
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "qv_test_support.h"
#include "qvld_code_generation.h"
#include "qvld_settings.h"

namespace qvld_test {

// A host tool the outside checks call; a test skips without it.
inline bool haveTool(const std::string& tool) {
  return qv_test::run("command -v " + tool + " >/dev/null 2>&1 && echo yes") == "yes\n";
}

#define QVLD_SKIP_WITHOUT(tool) \
  if (!qvld_test::haveTool(tool)) GTEST_SKIP() << tool " is not installed"

struct LdRun {
  int status = -1;
  std::string out;
  std::string err;
};

struct Layout {
  int status = -1;
  std::string err;
  std::string sections;  // one line per output section, in script order
  std::string segments;  // one line per program header holding sections, by LMA
};

inline std::string hex8(uint64_t v) {
  char text[24];
  std::snprintf(text, sizeof text, "%08llX", static_cast<unsigned long long>(v));
  return text;
}

// With QVLD_LINK_SEEDS=<dir> in the environment, one input of the link fuzz
// target is written to <dir>/<name>: the script, then each object or
// archive after the marker line (fuzz/qvld_link_corpus holds them).
inline void writeLinkSeed(const std::string& name, const std::string& script, const std::vector<std::string>& files) {
  const char* dir = std::getenv("QVLD_LINK_SEEDS");
  if (!dir) return;
  std::string seed = script;
  for (const std::string& file : files) seed += "\n--qvld-object--\n" + file;
  std::ofstream(std::string(dir) + "/" + name, std::ios::binary) << seed;
}

class LinkDir {
public:
  explicit LinkDir(const std::string& prefix) : mDir(qv_test::makeTempDir(prefix)) {}

  std::string path(const std::string& name) const { return mDir + name; }
  const std::string& dir() const { return mDir; }

  void write(const std::string& name, const std::string& text) const {
    std::ofstream(path(name), std::ios::binary) << text;
  }

  // name.s assembled by qv-as into name.o.
  void assemble(const std::string& name, const std::string& source) const {
    write(name + ".s", source);
    const std::string command =
        std::string(QV_AS_PATH) + " -o " + path(name + ".o") + " " + path(name + ".s") + " 2>&1";
    const std::string out = qv_test::run(command);
    ASSERT_TRUE(out.empty()) << name << ".s: " << out;
  }

  // `ar rcs` of objects of this directory.
  void archive(const std::string& name, const std::string& members) const {
    ASSERT_EQ(std::system(("cd " + mDir + " && ar rcs " + name + " " + members).c_str()), 0);
  }

  // The real qv-ld, run in this directory; `prefix` goes before it in the
  // shell command ("ulimit -n 64;", "timeout 20").
  LdRun ld(const std::string& args, const std::string& prefix = "") const {
    LdRun r;
    const std::string command = "cd " + mDir + " && " + prefix + " " + QV_LD_PATH + " " + args + " >" + mDir +
                                ".ld.out 2>" + mDir + ".ld.err";
    const int raw = std::system(command.c_str());
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = qv_test::readFile(mDir + ".ld.out");
    r.err = qv_test::withoutPrefix(qv_test::readFile(mDir + ".ld.err"), mDir);
    // The program's own name, as the messages write argv[0].
    const std::string prog = QV_LD_PATH;
    for (size_t at; (at = r.err.find(prog)) != std::string::npos;) r.err.replace(at, prog.size(), "qv-ld");
    return r;
  }

  // The bytes of one section of an image of this directory (objcopy).
  std::string sectionBytes(const std::string& image, const std::string& section) const {
    const std::string out = path("section.bin");
    std::remove(out.c_str());
    qv_test::run("objcopy -I elf32-little -O binary -j " + section + " " + path(image) + " " + out + " 2>&1");
    return qv_test::readFile(out);
  }

  // A link in this process over `script` (empty: the built-in one) and
  // objects of this directory; the table of its output sections.
  Layout link(const std::string& script, const std::vector<std::string>& objects) const {
    qvld::Settings settings;
    if (!script.empty()) {
      write("link.ld", script);
      settings.mScriptFileName = path("link.ld");
    }
    for (const std::string& object : objects) settings.mFileName.emplace_back(path(object), true);
    settings.mOutFileName = qvld::ArgString(path("image.bin"), true);
    Layout layout;
    qvld::CodeGeneration link(&settings);
    testing::internal::CaptureStderr();
    layout.status = link.generateCode();
    layout.err = qv_test::withoutPrefix(testing::internal::GetCapturedStderr(), mDir);
    const auto& acg = link.archCodeGen();
    if (!acg) return layout;
    for (const auto& top : settings.mProgStmt) {
      auto cmd = dynamic_cast<qvld::CommandStmt*>(top.get());
      if (!cmd || cmd->tag() != qvld::Token::TAG_CMD_SECTIONS) continue;
      for (const auto& child : *cmd) {
        auto stmt = dynamic_cast<qvld::OutSectionStmt*>(child.get());
        if (!stmt) continue;
        auto osfd = acg->outSectionMap().get(stmt->name(), stmt->index());
        if (!osfd) continue;
        layout.sections += stmt->strName() + " vma=" + hex8(osfd->vma()) + " lma=" + hex8(osfd->lma()) +
                           " size=" + hex8(osfd->size()) + "\n";
      }
    }
    for (auto it = settings.mPHdrs.cbegin(); it != settings.mPHdrs.cend(); ++it) {
      const auto& header = *it;
      std::string line = "type=" + std::to_string(header->type()) + " lma=" + hex8(header->lma()) +
                         " flags=" + std::to_string(header->flags()) + ":";
      for (auto s = header->cbegin(); s != header->cend(); ++s) line += " " + (*s)->strName();
      layout.segments += line + "\n";
    }
    return layout;
  }

private:
  std::string mDir;
};

}  // namespace qvld_test
