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
#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "qv_word_map.h"
#include "qvld_globalsymtab.h"

namespace qvld {

class ElfObject {
public:
  ElfObject(Elf* elf, const std::string& location, const GlobalSymtabSPtr& globalSymtab, qv::WordMap* wordMap);
  ~ElfObject();
  ElfObject(const ElfObject&) = delete;
  ElfObject& operator=(const ElfObject&) = delete;

  // fileSize: the whole input file's size when known (a regular file), else 0.
  bool loadHeaders(uint64_t fileSize = 0);
  // The file the object's bytes are read from (the archive for a member),
  // as it was when it was opened; section data is read from it when asked
  // for, after the libelf handle is gone, and only while it is still that
  // same file.
  void setFilePath(const std::string& path, const struct stat& identity) {
    mFilePath = path;
    mFileIdentity = identity;
  }
  // The libelf handle is no longer used: headers and symbols are read.
  void forgetElfDescriptor() { mElf = nullptr; }
  // Copies the bytes of the sections still to be read (all but the symbol
  // and string tables) out of `image`, the object's imageSize() bytes;
  // section data is then taken from the copy, and the file is not opened
  // again.
  void keepSectionBytes(const char* image);
  // Where the object's bytes start in its file, and how many there are.
  uint64_t fileBase() const { return mFileBase; }
  uint64_t imageSize() const { return mFileSize; }
  bool checkShdr();
  // 1 success, 0 failure (lastError set), -1 after reported multiple definitions.
  int loadSymtab();
  void mallocForCommonSymbols();

  std::string getSectionName(uint64_t index) const;
  const Elf64_Shdr* getShdr(uint64_t index);
  uint64_t getSectionFlags(uint64_t index) const;
  uint64_t getRelSectionIndexFor(uint64_t sIndex) const;
  Symbol* getSectionSymbol(uint64_t index);
  // Exactly sh_size bytes into `buffer`, which holds at least that many.
  bool getRawSectionData(uint64_t index, char* buffer);
  // Closes the file kept open for the sections read from their files when
  // the image is written (one file at a time, for all objects).
  static void closeFileAgain();
  // Whether the libelf call that just failed ran out of memory.
  static bool isOutOfMemory();
  static constexpr const char* kOutOfMemory = "out of memory";
  bool isText(uint64_t index) const;
  // The R_VOSTREL_PLT_32 entries of the object's relocation sections, found
  // while the headers were read: (relocation section, entry index, r_offset, r_info).
  struct PltRelocation {
    uint64_t relIndex;
    uint64_t entryIndex;
    uint32_t offset;
    uint32_t info;
  };
  // Those of relocation section `relIndex`, in their order, as [first, last).
  std::pair<const PltRelocation*, const PltRelocation*> pltRelocationsOf(uint64_t relIndex) const;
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

  // Read directly by the link driver (relocations, symbol values): by ELF
  // index, the object's own local symbols, then the global table's entries.
  uint64_t mSymtabIndex = 0;
  std::vector<Symbol*> mSymtab;

private:
  bool fail(const std::string& text);
  bool failElf(const std::string& call);
  uint64_t imageSize(uint64_t fileSize) const;
  bool readSectionHeaders();
  bool checkRelocationSections();
  bool checkAlignments();
  bool findPltRelocations();
  bool readStringTable(uint64_t index, std::string& table);
  std::string nameAt(const std::string& table, uint64_t offset) const;
  bool readSymbol(Elf_Data* data, uint64_t i, GElf_Sym& symbol);
  bool readAgain(uint64_t offset, char* buffer, size_t size, std::string& reason) const;
  std::string_view symbolName(const GElf_Sym& symbol) const;
  bool addGlobalSymbol(const GElf_Sym& symbol, int& result);
  void reportMultipleDefinition(const GElf_Sym& symbol, const Symbol& first) const;
  const WordSPtr& sectionWord(uint16_t index);

  bool mIsLoad = false;
  std::string mLastError = "No error";
  std::string mLocation;
  Elf* mElf;
  std::vector<unsigned char> mEIdent;
  GElf_Ehdr mEHdr{};
  uint64_t mSHStrNdx = 0;
  uint64_t mFileSize = 0;
  uint64_t mFileBase = 0;  // where the object starts in its file
  std::string mFilePath;
  struct stat mFileIdentity {};
  std::vector<char> mKeptBytes;  // see keepSectionBytes
  std::vector<uint64_t> mKeptAt;  // by section index: where in mKeptBytes, kNotKept when not
  std::string mSHStrTab;
  std::vector<Elf64_Shdr> mSHdr;
  std::vector<uint64_t> mSecSym;
  std::vector<uint64_t> mRelSectionIndex;  // by section index: its relocation section, 0 for none
  std::vector<PltRelocation> mPltRelocations;
  std::vector<std::unique_ptr<Elf64_Phdr>> mPHdr;
  std::string mStrTab;
  uint64_t mSymtabLocalCount = 0;
  std::vector<Symbol> mLocalSymbols;  // ELF indexes 0 .. sh_info - 1
  // The words of the section names symbols refer to, made on first use:
  // by section index, then "*UND*", "*ABS*" and "*COM*".
  std::vector<WordSPtr> mSectionWords;
  qv::WordMap* mWordMap;
  GlobalSymtabSPtr mGlobalSymtab;
  uint64_t mTextIndex = 0;
  uint64_t mDataIndex = 0;
  uint64_t mBssIndex = 0;
};

}  // namespace qvld
