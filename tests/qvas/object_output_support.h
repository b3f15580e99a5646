// Test support for the object writer and the DWARF line producer: builds a
// compilation unit the way the parser would (sections, labels, data, .file
// and .loc records), runs the stages from forming to the object file, and
// runs the independent ELF tools on the result.
//
//   TestUnit u;
//   u.label("start", ".text");
//   u.longData(".data", u.symbol("ext"));
//   u.file(1, "prog.s");
//   u.loc(".text", 1, 10);
//   std::string err = u.writeObject("/tmp/x.o");
#pragma once

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qv_location.h"
#include "qvas_code_generator.h"
#include "qvas_compilation_unit_data.h"
#include "qvas_d6_arch_parser.h"
#include "qvas_d6_arch_semantic.h"
#include "qvas_d6_architecture.h"
#include "qvas_debug_info_producer.h"
#include "qvas_expression.h"
#include "qvas_expression_calculator.h"
#include "qvas_helpers.h"
#include "qvas_options.h"
#include "qvas_source_info.h"
#include "qvas_token.h"
#include "qv_test_support.h"
#include "file_names_support.h"

namespace output_test {

using namespace qvas;

inline qv::LocationSPtr defaultLoc() { return std::make_shared<qv::Location>(); }

class TestUnit {
public:
  // The driver's standard sections, on the D6 target.
  TestUnit() {
    qvas_test::startFileNames();
    unit.arch = std::make_unique<D6Architecture>(&unit.wordMap);
    section("*ABS*", SectionType::stABS, sfN, false);
    section("*COMMON*", SectionType::stCOMMON, sfN, false);
    section(".text", SectionType::stPROGBITS, sfA | sfE);
    section(".data", SectionType::stPROGBITS, sfA | sfW);
    section(".bss", SectionType::stNOBITS, sfA | sfW);
  }

  Section* section(const std::string& name, SectionType type = SectionType::stPROGBITS,
                   SectionFlag flags = sfA | sfE, bool withSymbol = true) {
    if (Section* s = get(name)) return s;
    return AddSection(*unit.sectab, withSymbol ? unit.symtab.get() : nullptr, unit.messageList,
                      defaultLoc(), unit.wordMap.get(name), type, flags, 0);
  }
  Section* get(const std::string& name) { return unit.sectab->get(unit.wordMap.get(name)); }

  // Expressions as the parser makes them: numbers in "*ABS*", references by name.
  ExpressionUPtr number(int64_t value) {
    return numberIn(get("*ABS*")->currentDataBlock(), value);
  }
  ExpressionUPtr numberIn(const DataBlock* block, int64_t value) {
    auto token = std::make_shared<NumberToken>(value, cvDECIMAL, defaultLoc());
    return std::make_unique<Expression>(defaultLoc(), std::make_shared<ENNode>(token, block));
  }
  ExpressionUPtr symbol(const std::string& name) {
    WordSPtr word = unit.wordMap.get(name);
    size_t index = unit.symtab->getSymbol(word)->valueIndex();
    auto token = std::make_shared<IdToken>(word, defaultLoc());
    return std::make_unique<Expression>(defaultLoc(), std::make_shared<ESNode>(token, index));
  }
  // The address of the next byte of a section, as a label or `.loc` takes it.
  ExpressionUPtr here(const std::string& sectionName) {
    const DataBlock* block = get(sectionName)->currentDataBlock();
    return numberIn(block, static_cast<int64_t>(block->assemblingAddress()));
  }

  Symbol* label(const std::string& name, const std::string& sectionName) {
    Symbol* s = unit.symtab->getSymbol(unit.wordMap.get(name));
    s->setValue(here(sectionName));
    s->setIsConstant(true);
    return s;
  }
  Symbol* equ(const std::string& name, int64_t value) {
    Symbol* s = unit.symtab->getSymbol(unit.wordMap.get(name));
    s->setValue(number(value));
    return s;
  }
  void longData(const std::string& sectionName, ExpressionUPtr e) {
    section(sectionName)->addExpression(4, std::move(e));
  }
  void space(const std::string& sectionName, uint32_t bytes) {
    section(sectionName)->addFiller(bytes, 1, nullptr);
  }

  void file(int64_t number, const std::string& name) {
    unit.sourceInfoList->addSourceInfo(std::make_unique<SourceFile>(name, this->number(number)));
  }
  struct LocOptions {
    ExpressionUPtr column, isStmt, isa, discriminator;
    bool basicBlock = false, prologueEnd = false, epilogueBegin = false;
  };
  void loc(const std::string& sectionName, int64_t file, int64_t line) {
    loc(sectionName, file, line, LocOptions());
  }
  void loc(const std::string& sectionName, int64_t file, int64_t line, LocOptions o) {
    unit.sourceInfoList->addSourceInfo(std::make_unique<SourceLoc>(
        here(sectionName), number(file), number(line), std::move(o.column), o.basicBlock,
        o.prologueEnd, o.epilogueBegin, std::move(o.isStmt), std::move(o.isa),
        std::move(o.discriminator)));
  }

  // Parses a source file and checks it, as the driver does; false when
  // either left an error.
  bool parse(const std::string& sourcePath) {
    Options options;
    options.inputFileName = sourcePath;
    D6ArchParser(&options, &unit).parse();
    if (errors()) return false;
    D6ArchSemantic(&unit).check();
    return errors() == 0;
  }

  // The driver's stages from forming the sections up to the object writer,
  // which forms the images. False when a stage left an error.
  bool prepare(const std::string& primaryFileName = "prog.s") {
    unit.sectab->form();
    if (errors()) return false;
    producer = checkDebugInformation(primaryFileName, &unit);
    if (errors()) return false;
    calculateSectionExpressions(unit);
    calculateSymbolValues(unit);
    return errors() == 0;
  }

  // prepare(), then the object writer; the writer's error text, or the
  // messages when an earlier stage failed.
  std::string writeObject(const std::string& path, const std::string& primary = "prog.s") {
    if (!prepare(primary)) return messages();
    CodeGenerator generator(&unit, producer);
    generator.generate(path);
    return generator.getError();
  }

  int errors() const { return unit.messageList.errorCount(); }
  std::string messages() const {
    std::ostringstream out;
    unit.messageList.print(out);
    return out.str();
  }

  CompilationUnitData unit;
  std::shared_ptr<DebugInfoProducer> producer;
};



using qv_test::readFile;
using qv_test::run;

inline bool fileExists(const std::string& path) { return std::ifstream(path).good(); }

// A fresh path in the build tree for one test's output. The directory is
// named after the running test, so tests that run in parallel processes
// never share a file.
inline std::string outputPath(const std::string& name) {
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  std::string dir = std::string(QV_BUILD_DIR) + "/test-output/" +
                    (test ? std::string(test->test_suite_name()) + "." + test->name() : "none");
  run("mkdir -p '" + dir + "'");
  std::string path = dir + "/" + name;
  std::remove(path.c_str());
  return path;
}

// The bytes of one section, extracted by objcopy (which dumps only
// allocated sections, hence the flag for the debug sections).
inline std::string sectionBytes(const std::string& object, const std::string& section) {
  std::string bin = object + section + ".bin";
  run("objcopy -I elf32-little -O binary --set-section-flags '" + section + "=alloc' -j '" +
      section + "' '" + object + "' '" + bin + "'");
  std::string bytes = readFile(bin);
  std::remove(bin.c_str());
  return bytes;
}

// One line of `readelf -S -W`.
struct SectionRow {
  std::string name, type;
  uint32_t offset = 0, size = 0, entsize = 0;
  std::string flags;
  uint32_t link = 0, info = 0, align = 0;
};

inline std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

inline uint32_t hex(const std::string& s) { return static_cast<uint32_t>(std::stoul(s, nullptr, 16)); }

// The section headers as readelf lists them, index 0 included.
inline std::vector<SectionRow> readSections(const std::string& object) {
  std::vector<SectionRow> rows;
  std::istringstream in(run("readelf -S -W '" + object + "'"));
  for (std::string line; std::getline(in, line);) {
    size_t close = line.find("] ");
    if (line.compare(0, 3, "  [") != 0 || close == std::string::npos || line.find("Nr]") != std::string::npos)
      continue;
    std::vector<std::string> w = words(line.substr(close + 2));
    if (w.size() == 8) w.insert(w.begin(), "");       // the null header: no name,
    if (w.size() == 9) w.insert(w.begin() + 6, "");   // and no flags
    if (w.size() != 10) continue;
    SectionRow r;
    r.name = w[0];
    r.type = w[1];
    r.offset = hex(w[3]);
    r.size = hex(w[4]);
    r.entsize = hex(w[5]);
    r.flags = w[6];
    r.link = std::stoul(w[7]);
    r.info = std::stoul(w[8]);
    r.align = std::stoul(w[9]);
    rows.push_back(r);
  }
  return rows;
}

inline std::vector<std::string> sectionNames(const std::string& object) {
  std::vector<std::string> names;
  for (const SectionRow& r : readSections(object)) names.push_back(r.name);
  return names;
}

// One line of `readelf -s -W`.
struct SymbolRow {
  uint32_t value = 0, size = 0;
  std::string type, bind, ndx, name;
};

inline std::vector<SymbolRow> readSymbols(const std::string& object) {
  std::vector<SymbolRow> rows;
  std::istringstream in(run("readelf -s -W '" + object + "'"));
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> w = words(line);
    if (w.size() < 7 || w[0].empty() || w[0].back() != ':' || w[0] == "Num:") continue;
    SymbolRow r;
    r.value = hex(w[1]);
    r.size = static_cast<uint32_t>(std::stoul(w[2]));
    r.type = w[3];
    r.bind = w[4];
    r.ndx = w[6];
    r.name = w.size() > 7 ? w[7] : "";
    rows.push_back(r);
  }
  return rows;
}

// One relocation entry: its section, offset, info word and symbol name.
struct RelocationRow {
  std::string section;
  uint32_t offset = 0, info = 0;
  std::string symbol;
};

inline std::vector<RelocationRow> readRelocations(const std::string& object) {
  std::vector<RelocationRow> rows;
  std::istringstream in(run("readelf -r -W '" + object + "'"));
  std::string current;
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, 20, "Relocation section '") == 0) {
      current = line.substr(20, line.find('\'', 20) - 20);
      continue;
    }
    std::vector<std::string> w = words(line);
    if (w.size() < 3 || w[0].size() != 8 || w[0].find_first_not_of("0123456789abcdef") != std::string::npos)
      continue;
    RelocationRow r;
    r.section = current;
    r.offset = hex(w[0]);
    r.info = hex(w[1]);
    r.symbol = w.back();
    rows.push_back(r);
  }
  return rows;
}

inline const SymbolRow* findSymbol(const std::vector<SymbolRow>& rows, const std::string& name) {
  for (const SymbolRow& r : rows)
    if (r.name == name) return &r;
  return nullptr;
}

inline const SectionRow* findSection(const std::vector<SectionRow>& rows, const std::string& name) {
  for (const SectionRow& r : rows)
    if (r.name == name) return &r;
  return nullptr;
}

// The header index of a section; the number of rows when it is absent.
inline size_t indexOf(const std::vector<SectionRow>& rows, const std::string& name) {
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].name == name) return i;
  return rows.size();
}

}  // namespace output_test
