// One relocatable object read through libelf: its headers, the check of its
// .text/.data/.bss, its symbols and the raw bytes of its sections.
//
//   ElfObject* o = file.load(0, symtab, words);   // headers read
//   o->checkShdr();                               // .text, .data, .bss found
//   o->loadSymtab();                              // 1, 0 or -1
//   o->mallocForCommonSymbols();                  // COMMONs placed in .bss
//
// Everything read from the file is checked before use: a damaged object is
// refused with a reason in getLastError(), never read past its bytes.
#pragma once

#include <gelf.h>
#include <libelf.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qv_location.h"
#include "qv_word_map.h"
#include "qvld_globalsymtab.h"

namespace qvld {

class ElfObject {
public:
  ElfObject(Elf* elf, const std::string& location, const GlobalSymtabSPtr& globalSymtab, qv::WordMap* wordMap);
  ElfObject(const ElfObject&) = delete;
  ElfObject& operator=(const ElfObject&) = delete;

  // fileSize: the whole input file's size when known (a regular file), else 0.
  bool loadHeaders(uint64_t fileSize = 0);
  // The file the object's bytes are read from (the archive for a member);
  // section data is read from it when asked for, after the libelf handle
  // is gone.
  void setFilePath(const std::string& path) { mFilePath = path; }
  // The libelf handle is no longer used: headers and symbols are read.
  void forgetElfDescriptor() { mElf = nullptr; }
  bool checkShdr();
  // 1 success, 0 failure (lastError set), -1 after reported multiple definitions.
  int loadSymtab();
  void mallocForCommonSymbols();

  std::string getSectionName(uint64_t index) const;
  const Elf64_Shdr* getShdr(uint64_t index);
  uint64_t getSectionFlags(uint64_t index) const;
  uint64_t getRelSectionIndexFor(uint64_t sIndex) const;
  SymbolSPtr getSectionSymbol(uint64_t index);
  // Exactly sh_size bytes into `buffer`, which holds at least that many.
  bool getRawSectionData(uint64_t index, char* buffer);
  bool isText(uint64_t index) const;
  uint64_t findSection(uint64_t index, uint32_t type, uint64_t flags) const;

  Elf* getElfDescriptor() const { return mElf; }
  unsigned char ei_data() const { return mEIdent.size() > EI_DATA ? mEIdent[EI_DATA] : 0; }
  unsigned char ei_class() const { return mEIdent.size() > EI_CLASS ? mEIdent[EI_CLASS] : 0; }
  uint16_t e_machine() const { return mEHdr.e_machine; }
  uint16_t e_type() const { return mEHdr.e_type; }
  uint32_t e_flags() const { return mEHdr.e_flags; }
  uint64_t e_shstrndx() const { return mSHStrNdx; }
  uint64_t e_shnum() const { return mSHdr.size(); }
  bool isLoad() const { return mIsLoad; }
  const std::string& getLastError() const { return mLastError; }
  const std::string& getLocation() const { return mLocation; }
  const std::vector<std::unique_ptr<Elf64_Shdr>>& getSectionVector() const { return mSHdr; }

  // Read directly by the link driver (relocations, symbol values).
  uint64_t mSymtabIndex = 0;
  std::vector<SymbolSPtr> mSymtab;

private:
  bool fail(const std::string& text);
  bool failElf(const std::string& call);
  uint64_t imageSize(uint64_t fileSize) const;
  bool readSectionHeaders();
  bool checkRelocationSections();
  bool checkAlignments();
  bool readStringTable(uint64_t index, std::string& table);
  std::string nameAt(const std::string& table, uint64_t offset) const;
  bool readSymbol(Elf_Data* data, uint64_t i, GElf_Sym& symbol);
  bool addGlobalSymbol(const GElf_Sym& symbol, int& result);
  void reportMultipleDefinition(const GElf_Sym& symbol, const Symbol& first) const;
  WordSPtr sectionWord(uint64_t index) const { return mWordMap->get(getSectionName(index)); }

  bool mIsLoad = false;
  std::string mLastError = "No error";
  std::string mLocation;
  LocationSPtr mSymbolLocation;  // the location text, for the values of symbols
  Elf* mElf;
  std::vector<unsigned char> mEIdent;
  GElf_Ehdr mEHdr{};
  uint64_t mSHStrNdx = 0;
  uint64_t mFileSize = 0;
  uint64_t mFileBase = 0;  // where the object starts in its file
  std::string mFilePath;
  std::string mSHStrTab;
  std::vector<std::unique_ptr<Elf64_Shdr>> mSHdr;
  std::vector<uint64_t> mSecSym;
  std::map<uint64_t, uint64_t> mRelSectionIndex;
  std::vector<std::unique_ptr<Elf64_Phdr>> mPHdr;
  std::string mStrTab;
  uint64_t mSymtabLocalCount = 0;
  qv::WordMap* mWordMap;
  GlobalSymtabSPtr mGlobalSymtab;
  uint64_t mTextIndex = 0;
  uint64_t mDataIndex = 0;
  uint64_t mBssIndex = 0;
};

}  // namespace qvld
