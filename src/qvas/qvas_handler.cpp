// The stage driver of qv-as (see qvas_handler.h).
//
// Stage order: parse, semantic check, forming, debug-section rules, the two
// calculator passes (each followed by an error check), then image filling,
// the text images, the object writer and the verbose listing.
#include "qvas_handler.h"

#include <elf.h>

#include <cstdint>
#include <fstream>
#include <iostream>

#include "qv_assert.h"
#include "qv_location.h"
#include "qvas.h"
#include "qvas_code_generator.h"
#include "qvas_compilation_unit_data.h"
#include "qvas_d6_arch_parser.h"
#include "qvas_d6_arch_semantic.h"
#include "qvas_d6_architecture.h"
#include "qvas_debug_info_producer.h"
#include "qvas_expression_calculator.h"
#include "qvas_helpers.h"
#include "qvas_options.h"
#include "qvas_section.h"

namespace qvas {

namespace {

// Prints every message and tells whether the run must stop here.
bool stopOnErrors(CompilationUnitData& unit) {
  if (unit.messageList.errorCount() == 0) return false;
  unit.messageList.print(std::cerr);
  return true;
}

qv::LocationSPtr defaultLocation() { return std::make_shared<qv::Location>(); }

struct StandardSection {
  const char* name;
  SectionType type;
  SectionFlag flags;
  bool hasSymbol;  // the pseudo-sections have no section symbol
};

const StandardSection kStandardSections[] = {
    {ABS_SECTION_NAME, SectionType::stABS, sfN, false},
    {COMMON_SECTION_NAME, SectionType::stCOMMON, sfN, false},
    {TEXT_SECTION_NAME, SectionType::stPROGBITS, SectionFlag(sfA | sfE), true},
    {DATA_SECTION_NAME, SectionType::stPROGBITS, SectionFlag(sfA | sfW), true},
    {BSS_SECTION_NAME, SectionType::stNOBITS, SectionFlag(sfA | sfW), true},
};

// The text-image form of `size` bytes at `data` (the format qv-ld writes too).
std::string textImage(const char* data, size_t size) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(size * 2 + size / 8 + 16);
  size_t i = 0;
  for (; i < size; ++i) {
    unsigned char byte = static_cast<unsigned char>(data[i]);
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0xF];
    if (i % 8 == 7) text += '\n';
  }
  for (; i % 8 != 0; ++i) text += "00";
  return text;
}

// The bytes of all sections must fit the 32-bit offsets of one object file;
// checked before any image is made, so that a run that cannot succeed
// never allocates them.
void reportObjectTooLarge(CompilationUnitData& unit) {
  uint64_t bytes = sizeof(Elf32_Ehdr);
  for (const Section& section : *unit.sectab)
    if (!section.isAbs() && !section.isCommon() && section.type() != SectionType::stNOBITS)
      bytes += section.size();
  if (bytes <= kMaxSectionSize) return;
  unit.messageList.addError(defaultLocation(), "the sections of the object hold " + std::to_string(bytes) +
                                                   " bytes; an object file cannot exceed " +
                                                   std::to_string(kMaxSectionSize) + " bytes");
}

}  // namespace

int Handler::make(const Options& options) {
  CompilationUnitData unit;
  return make(options, unit);
}

int Handler::make(const Options& options, CompilationUnitData& unit) {
  if (!initCompilationUnitData(options, unit)) return 1;

  {
    D6ArchParser parser(&options, &unit);
    parser.parse();
  }
  if (stopOnErrors(unit)) return unit.messageList.errorCount();

  D6ArchSemantic(&unit).check();
  if (stopOnErrors(unit)) return unit.messageList.errorCount();

  unit.sectab->form();
  if (stopOnErrors(unit)) return unit.messageList.errorCount();

  std::shared_ptr<DebugInfoProducer> producer = qvas::checkDebugInformation(options.inputFileName, &unit);
  if (stopOnErrors(unit)) return unit.messageList.errorCount();

  calculateSectionExpressions(unit);
  calculateSymbolValues(unit);
  if (unit.messageList.errorCount() == 0) {
    reportNobitsData(*unit.sectab, unit.messageList);
    reportObjectTooLarge(unit);
  }
  if (stopOnErrors(unit)) return unit.messageList.errorCount();

  unit.arch->fillSectionImageTable(unit.sectab.get(), unit.secImgtab.get(), unit.symtab.get(),
                                   unit.reltab.get());

  if (options.do_tcom == 1) {
    writeSection(unit.secImgtab->get(unit.wordMap.get(DATA_SECTION_NAME)), "tcom.idm.txt", unit);
    writeSection(unit.secImgtab->get(unit.wordMap.get(TEXT_SECTION_NAME)), "tcom.ipm.txt", unit);
  }

  CodeGenerator generator(&unit, producer);
  generator.generate(options.outputFileName);
  if (!generator.getError().empty()) unit.messageList.addError(defaultLocation(), generator.getError());

  if (options.do_verbose != 0) unit.sectab->print(std::cout);

  unit.messageList.print(std::cerr);
  return unit.messageList.errorCount();
}

bool Handler::initCompilationUnitData(const Options& options, CompilationUnitData& unit) {
  QV_ASSERT(options.arch == "D6", "unknown cpu");
  unit.arch = std::make_unique<D6Architecture>(&unit.wordMap);
  qv::FileNameVector::get().push_back("qv-as-d6");
  for (const StandardSection& s : kStandardSections) {
    Symtab* symtab = s.hasSymbol ? unit.symtab.get() : nullptr;
    if (AddSection(*unit.sectab, symtab, unit.messageList, defaultLocation(),
                   unit.wordMap.get(s.name), s.type, s.flags, 0) == nullptr)
      return false;
  }
  return true;
}

void Handler::calculateSectionExpressions(CompilationUnitData& unit) {
  qvas::calculateSectionExpressions(unit);
}

void Handler::calculateSymbolValues(CompilationUnitData& unit) { qvas::calculateSymbolValues(unit); }

void Handler::writeSection(const SectionImage* image, const std::string& fileName, CompilationUnitData& unit) {
  QV_ASSERT(image != nullptr, "null pointer");
  std::ofstream out(fileName, std::ios::out | std::ios::trunc);
  if (!out) {
    unit.messageList.addError(defaultLocation(), "failed to open file '" + fileName + "' for writing");
    return;
  }
  out << textImage(image->constData(), image->getSize());
}

}  // namespace qvas
