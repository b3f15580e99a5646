// A D6 compilation unit for tests, run through the assembler's stages in
// the driver's order: parse, switchboard check, forming, the driver's two
// calculator passes and image filling.
//
//   D6Harness h;
//   h.assemble("p: add_l @1, @2\n   complete\n");
//   h.words(".text")       // {0x02240042}
//   h.messages()           // "t.s:1:4: error: ..." lines, in reading order
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "qvas_arch_command.h"
#include "qvas_compilation_unit_data.h"
#include "qvas_d6_arch_command_argument.h"
#include "qvas_d6_arch_parser.h"
#include "qvas_d6_arch_semantic.h"
#include "qvas_d6_architecture.h"
#include "qvas_data.h"
#include "qvas_handler.h"
#include "qvas_helpers.h"
#include "qvas_options.h"
#include "qvas_section.h"
#include "qvas_section_image.h"
#include "qvas_symbol.h"
#include "qv_test_support.h"
#include "file_names_support.h"

namespace d6_test {

using namespace qvas;

class D6Harness {
public:
  D6Harness() {
    qvas_test::startFileNames();
    unit.arch = std::make_unique<D6Architecture>(&unit.wordMap);
    auto loc = std::make_shared<qv::Location>();
    addSection("*ABS*", SectionType::stABS, sfN, false);
    addSection("*COMMON*", SectionType::stCOMMON, sfN, false);
    addSection(".text", SectionType::stPROGBITS, sfA | sfE, true);
    addSection(".data", SectionType::stPROGBITS, sfA | sfW, true);
    addSection(".bss", SectionType::stNOBITS, sfA | sfW, true);
  }

  D6Architecture& arch() { return static_cast<D6Architecture&>(*unit.arch); }

  // Parses `text` as the main file "t.s"; true when no error was reported.
  bool parse(const std::string& text) {
    options.inputFileName = writeFile("t.s", text);
    D6ArchParser parser(&options, &unit);
    parser.parse();
    return errors() == 0;
  }

  bool check() {
    D6ArchSemantic semantic(&unit);
    semantic.check();
    return errors() == 0;
  }

  // Every stage up to the filled images, stopping where the driver stops.
  bool assemble(const std::string& text) {
    if (!parse(text) || !check() || !unit.sectab->form()) return false;
    Handler().calculateSectionExpressions(unit);
    Handler().calculateSymbolValues(unit);
    if (errors() != 0) return false;
    unit.arch->fillSectionImageTable(unit.sectab.get(), unit.secImgtab.get(), unit.symtab.get(),
                                     unit.reltab.get(), &unit.messageList);
    return true;
  }

  int errors() const { return unit.messageList.errorCount(); }

  // The messages as qv-as prints them, without the temporary directory.
  std::string messages() const {
    std::ostringstream out;
    unit.messageList.print(out);
    return qv_test::withoutPrefix(out.str(), dir());
  }

  qv::WordSPtr word(const std::string& text) { return unit.wordMap.get(text); }
  Section* section(const std::string& name) { return unit.sectab->get(word(name)); }
  SectionImage* image(const std::string& name) { return unit.secImgtab->get(word(name)); }

  // The commands of a section in layout order, `complete` included, as the
  // section stores them.
  std::vector<StoredCommand> commands(const std::string& sectionName) {
    std::vector<StoredCommand> all;
    for (const DataBlock& block : *section(sectionName))
      for (const auto& item : block)
        if (auto run = dataAs<CommandData>(item.get())) {
          CommandData::Cursor cursor = run->cursor();
          for (StoredCommand command; cursor.next(command);) all.push_back(command);
        }
    return all;
  }

  // Listing texts of those commands: "add_l @1, @2".
  std::vector<std::string> listing(const std::string& sectionName) {
    std::vector<std::string> texts;
    for (const StoredCommand& command : commands(sectionName)) {
      std::ostringstream out;
      command.print(out);
      texts.push_back(out.str());
    }
    return texts;
  }

  std::vector<uint8_t> bytes(const std::string& sectionName) {
    const SectionImage* img = image(sectionName);
    if (img == nullptr) return {};
    return std::vector<uint8_t>(img->constData(), img->constData() + img->getSize());
  }

  // The image read as little-endian 32-bit words.
  std::vector<uint32_t> words(const std::string& sectionName) {
    std::vector<uint8_t> b = bytes(sectionName);
    std::vector<uint32_t> w;
    for (size_t i = 0; i + 4 <= b.size(); i += 4)
      w.push_back(uint32_t(b[i]) | uint32_t(b[i + 1]) << 8 | uint32_t(b[i + 2]) << 16 | uint32_t(b[i + 3]) << 24);
    return w;
  }

  // "<offset> <name> <type>" per relocation of the section, offset in hexadecimal.
  std::vector<std::string> relocations(const std::string& sectionName) {
    std::vector<std::string> texts;
    const RellocationVector* list = unit.reltab->get(section(sectionName));
    if (list == nullptr) return texts;
    for (const auto& rel : *list) {
      std::ostringstream out;
      out << std::hex << rel.offset() << ' ' << rel.symName()->lexeme() << ' '
          << qv::relTypeAsString(rel.type());
      texts.push_back(out.str());
    }
    return texts;
  }

  static std::string writeFile(const std::string& name, const std::string& text) {
    const std::string path = dir() + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  static std::string dir() {
    static const std::string path = qv_test::makeTempDir("qvas_d6_");
    return path;
  }

  Options options;
  CompilationUnitData unit;

private:
  void addSection(const char* name, SectionType type, SectionFlag flags, bool withSymbol) {
    AddSection(*unit.sectab, withSymbol ? unit.symtab.get() : nullptr, unit.messageList,
               std::make_shared<qv::Location>(), word(name), type, flags, 0);
  }
};

}  // namespace d6_test
