// The stage driver of qv-as (see qvas_handler.h).
//
// Stage order: parse, semantic check, forming, debug-section rules, the two
// calculator passes (each followed by an error check), then the object
// writer (which fills the section images as it writes them), the text
// images and the verbose listing.
//
// The object and the text images are written to temporaries beside their
// targets and renamed into place only at the very end, when every one of
// them and the listing were written: a run that fails or is stopped at any
// point keeps the object and the images of an earlier run as they were.
#include "qvas_handler.h"

#include <elf.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>

#include "qv_assert.h"
#include "qv_file_stat.h"
#include "qv_file_writer.h"
#include "qv_ioelf_base.h"
#include "qv_location.h"
#include "qv_output_files.h"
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

const TextImage kTextImages[2] = {{DATA_SECTION_NAME, "tcom.idm.txt"}, {TEXT_SECTION_NAME, "tcom.ipm.txt"}};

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

// Writes `text` as the whole content of the empty file open at `fd`; false,
// with the system's reason, when a write fails (a full disk, say).
bool writeWholeFile(int fd, const std::string& text, std::string& reason) {
  qv::FileWriter out(fd);
  if (out.write(text.data(), text.size()) && out.flush()) return true;
  reason = std::strerror(out.error());
  return false;
}

// Writes `image` as the text image `fileName` into a temporary of `outputs`.
bool writeTextImage(qv::OutputFiles& outputs, const SectionImage* image, const std::string& fileName,
                    CompilationUnitData& unit) {
  QV_ASSERT(image != nullptr, "null pointer");
  const int fd = outputs.add(fileName);
  if (fd < 0) {
    unit.messageList.addError(defaultLocation(), "failed to open file '" + fileName + "' for writing");
    return false;
  }
  std::string reason;
  if (!writeWholeFile(fd, textImage(image->constData(), image->getSize()), reason)) {
    unit.messageList.addError(defaultLocation(), "failed to write file '" + fileName + "': " + reason);
    return false;
  }
  return true;
}

// Writes the object, its section images formed on the way, then with -t
// the data- and program-memory images, into temporaries of `outputs`; false
// (reported) when one cannot be written.
bool writeOutputs(const Options& options, const std::shared_ptr<DebugInfoProducer>& producer,
                  CompilationUnitData& unit, qv::OutputFiles& outputs) {
  CodeGenerator generator(&unit, producer);
  if (options.do_tcom == 1)
    for (const TextImage& t : kTextImages) generator.keepImage(unit.wordMap.get(t.section));
  const int object = outputs.add(options.outputFileName);
  if (object < 0) {
    generator.fillWithoutObject();
    unit.messageList.addError(defaultLocation(), "error occurred while initializing output file '" +
                                                     options.outputFileName + "': " +
                                                     qv::IOElfBase::errorText(qv::IOElfBase::OPEN_ERROR));
    return false;
  }
  generator.generate(options.outputFileName, object);
  if (!generator.getError().empty()) {
    unit.messageList.addError(defaultLocation(), generator.getError());
    return false;
  }
  if (options.do_tcom != 1) return true;
  bool ok = true;  // every image is tried, so that each failure is reported
  for (const TextImage& t : kTextImages)
    ok = writeTextImage(outputs, unit.secImgtab->get(unit.wordMap.get(t.section)), t.fileName, unit) && ok;
  return ok;
}

// Renames the written outputs into place.
void publishOutputs(qv::OutputFiles& outputs, CompilationUnitData& unit) {
  if (!outputs.commit())
    unit.messageList.addError(defaultLocation(),
                              "failed to write file '" + outputs.failedTarget() + "': " + outputs.error());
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

std::string outputNamedBy(const Options& options, const std::string& path) {
  if (qv::isSameFile(path, options.outputFileName)) return options.outputFileName;
  if (options.do_tcom == 1)
    for (const TextImage& image : kTextImages)
      if (qv::isSameFile(path, image.fileName)) return image.fileName;
  return std::string();
}

bool standardOutputWritten() {
  std::cout.flush();
  return !std::cout.fail() && std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
}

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

  // The outputs stay temporaries until the listing is out as well: a run
  // that fails or is stopped at any point leaves the earlier files as they
  // were (the destructor removes what was not renamed into place).
  qv::OutputFiles outputs;
  const bool written = writeOutputs(options, producer, unit, outputs);

  if (options.do_verbose != 0) unit.sectab->print(std::cout);

  // A standard output that cannot be written fails the run; main reports it.
  if (written && standardOutputWritten()) publishOutputs(outputs, unit);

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
  qv::OutputFiles outputs;
  if (writeTextImage(outputs, image, fileName, unit) && !outputs.commit())
    unit.messageList.addError(defaultLocation(), "failed to write file '" + fileName + "': " + outputs.error());
}

}  // namespace qvas
