// Writer of the relocatable ELF32 object of one assembly.
//
//   [ 0]            NULL
//   [ 1] .text      PROGBITS  AX      (command words)
//   [ 2] .rel.text  REL       I       link .symtab, info 1
//   [ 3] .data      PROGBITS  WA
//   [ 4] .bss       NOBITS    WA
//   ...  every other section in table order (DWARF sections among them)
//   [ n] .strtab, .symtab, .shstrtab
//
// The section images are formed as their bytes are written, straight into
// the file; the headers are declared after them and before anything else is
// written, so every section and symbol index is fixed when the relocation
// entries and the DWARF producer ask for them. A failed write never leaves
// a partial object behind.
#pragma once

#include <elf.h>
#include <libdwarf/libdwarf.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qv_endian_conversion.h"
#include "qv_oelf.h"
#include "qv_word_map.h"
#include "qvas_section_image.h"
#include "qvas_word_index.h"

namespace qvas {

class CompilationUnitData;
class DebugInfoProducer;
class Section;
class Symbol;
class Symtab;

// The .symtab index of each output symbol by name. The symbols keep their
// index themselves; this view answers by name.
class ElfSymMap {
public:
  explicit ElfSymMap(const Symtab* symtab) : mSymtab(symtab) {}
  // The index of `name`, or 0 when it has no entry.
  Elf32_Word find(const qv::Word* name) const;

private:
  const Symtab* mSymtab;
};

class CodeGenerator {
public:
  CodeGenerator(CompilationUnitData* cuData, std::shared_ptr<DebugInfoProducer> producer);
  ~CodeGenerator();
  CodeGenerator(const CodeGenerator&) = delete;
  CodeGenerator& operator=(const CodeGenerator&) = delete;

  // Forms the section images, entering relocations and the messages of
  // values cut to their width, and writes the object; afterwards getError()
  // is empty on success.
  void generate(const std::string& fileName);
  // The same through `fd`, an empty temporary open for writing that the
  // caller renames to `fileName` (or discards); the error texts name
  // `fileName`.
  void generate(const std::string& fileName, int fd);
  const std::string& getError() const { return mErrStr; }
  // The image of section `name` stays in the unit's image table (a text
  // image is made of it); call before generate.
  void keepImage(const qv::WordSPtr& name);
  // Forms the section images for their relocations and messages alone, when
  // no object can be written.
  void fillWithoutObject();

  // Section callback of the DWARF producer. Every header exists already: it gives
  // the DWARF section `name` its header values and returns its ELF index
  // (0 for relocations that have nowhere to go).
  static int dwarfSection(const char* name, int size, Dwarf_Unsigned type, Dwarf_Unsigned flags,
                          Dwarf_Unsigned link, Dwarf_Unsigned info,
                          Dwarf_Unsigned* sectNameIndex, void* userData, int* error);

private:
  bool fail(const std::string& text);
  bool failOnWrite(qv::IOElfBase::errc code);
  void write(std::unique_ptr<qv::OElf> out, const std::string& fileName);
  void discardOutput();

  bool failOnStream();

  std::vector<const Section*> outputOrder() const;
  bool isDebugSection(const Section& section) const;
  SectionImage::Sink fileSink(uint64_t offset);
  void fillSectionImages(bool toFile);
  bool checkSectionCount();
  void formOutputSectionSequence();
  void addSectionToOutputSectionSequence(const Section* section);
  bool needsRelocationSection(const Section& section) const;
  void collectRelocatedNames();
  void formSymbolTableSection();
  bool isWritten(const Symbol& symbol, const Section* section) const;
  Elf32_Section sectionIndex(const Section* section);
  bool checkRelocations();
  bool formDebugInfoData();
  SectionImage* dwarfTarget(Elf32_Half index);
  bool appendDebugChunk(SectionImage& image, Elf32_Half index, const char* bytes,
                        Dwarf_Unsigned length);
  bool writeSectionData();
  bool writeSymtab();
  bool writeRelSectionData();
  int declareDwarfSection(const std::string& name, Dwarf_Unsigned type, Dwarf_Unsigned flags,
                          Dwarf_Unsigned link, Dwarf_Unsigned info,
                          Dwarf_Unsigned* sectNameIndex);

  const Section* section(const std::string& name) const;
  SectionImage* image(const std::string& name) const;

  CompilationUnitData* mCuData;
  std::shared_ptr<DebugInfoProducer> mDebugIndoProducer;
  qv::Encoding mEncoding;  // the target's byte order
  std::string mErrStr;
  std::string mFileName;  // the object's name in messages
  std::string mPath;      // the file written by name, or empty: the caller's descriptor
  std::unique_ptr<qv::OElf> outFile;
  std::vector<const Section*> mSecSeq;
  std::vector<const Section*> mRelSecSeq;
  std::map<const Section*, uint16_t> mSecIdx;
  std::map<const Section*, uint16_t> mRelSecIdx;
  // The last answer of sectionIndex: symbols of one section come in runs.
  const Section* mLastSection = nullptr;
  Elf32_Section mLastSectionIndex = SHN_UNDEF;
  // Where the sections written while their images were formed stand.
  struct Placement {
    uint64_t offset;
    uint32_t size;
  };
  std::map<const Section*, Placement> mPlaced;
  uint64_t mPlacedEnd = 0;
  // The first failure of a write while images were formed, with its errno.
  qv::IOElfBase::errc mStreamError = qv::IOElfBase::NONE_ERROR;
  int mStreamErrno = 0;
  // Sections whose images stay in the unit's table.
  std::vector<const qv::Word*> mKept;
  uint16_t mStrtabIndex = 0;
  uint16_t mSymtabIndex = 0;
  // Each symbol's .symtab group in table order, or kNotWritten.
  std::vector<uint8_t> mGroupOf;
  size_t mStrtabSize = 0;
  size_t mSymbolCount = 0;  // .symtab entries, the null entry included
  Elf32_Word mFirstGlobal = 0;  // .symtab's sh_info
  ElfSymMap mElfSym;
  // Names that some relocation of the unit refers to.
  WordIndex<const qv::Word> mRelocated;
};

}  // namespace qvas
