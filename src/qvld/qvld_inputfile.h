// Input files of the link: a relocatable object or an `ar` archive of them,
// opened through libelf, and the walker over an archive's symbol index.
//
//   InputFile lib("libm.a");
//   lib.openFile();                          // kind ELF_K_AR
//   ArSymbols* index = lib.loadArSymbols();
//   std::string name;
//   while (uint64_t off = index->getNextSymbol(name))
//     lib.load(off, symtab, words);          // the member defining `name`
#pragma once

#include <libelf.h>
#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qvld_elfobject.h"

namespace qvld {

class ArSymbols {
public:
  ArSymbols() { reset(); }
  ArSymbols(Elf_Arsym* arSymbolList, uint64_t arSymbolCount) {
    set(arSymbolList, arSymbolCount);
    reset();
  }
  void set(Elf_Arsym* arSymbolList, uint64_t arSymbolCount);
  void reset() { mIndex = 0; }
  // The member offset of the next entry (its name in `name`), 0 at the end.
  uint64_t getNextSymbol(std::string& name);

private:
  Elf_Arsym* mArSymbolList = nullptr;
  uint64_t mArSymbolCount = 0;
  uint64_t mCount = 0;
  uint64_t mIndex = 0;
};

class InputFile {
public:
  using ObjectMap = std::map<uint64_t, std::unique_ptr<ElfObject>>;

  explicit InputFile(const std::string& location);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  bool openFile();
  bool isLibrary() const { return mFD >= 0 && mElfKind == ELF_K_AR; }
  bool isObject() const { return mFD >= 0 && mElfKind == ELF_K_ELF; }
  bool isData() const { return mFD >= 0 && mElfKind == ELF_K_NONE; }
  // An archive that holds only the names of its members ("!<thin>\n").
  bool isThinArchive() const;
  ArSymbols* loadArSymbols();
  ElfObject* load(uint64_t offset, const GlobalSymtabSPtr& globalSymtab, qv::WordMap* wordMap);
  void unload(uint64_t offset);
  // Closes the file and ends every libelf handle once the loaded objects
  // have read their headers and symbols; they read section data from the
  // file by its path when asked. A link of many objects thus holds no
  // descriptor per file.
  void release();
  bool isLoaded(uint64_t offset) const { return mLoadedElfObject.count(offset) != 0; }
  uint64_t loadedElfObjectCount() const { return mLoadedElfObject.size(); }
  ObjectMap::const_iterator cbegin() const { return mLoadedElfObject.cbegin(); }
  ObjectMap::const_iterator cend() const { return mLoadedElfObject.cend(); }
  std::string getLocation() const { return mLocation; }
  std::string getLastError() const { return mLastError; }

private:
  ElfObject* fail(const std::string& text) {
    mLastError = text;
    return nullptr;
  }
  void closeFile();
  bool readImage();
  bool readBytes(uint64_t offset, uint64_t size, std::vector<char>& bytes) const;
  enum class MemberHeader { sound, damaged, missing };
  static constexpr uint64_t kMemberHeaderSize = 60;
  Elf* openMember(uint64_t offset, std::string& location);
  Elf* failMember(const std::string& text);
  Elf* failMemory(const std::string& member);
  MemberHeader readMemberHeader(uint64_t offset, uint64_t& size, std::string* name = nullptr) const;
  void findArchiveTables();
  const char* archiveTableAt(uint64_t offset);
  // From the name field of the member's header.
  std::string memberName(const std::string& field, const std::string& fallback);
  bool isSymbolIndexSound() const;
  void endMembers();
  void endMember(Elf* handle);

  std::string mLocation;
  int mFD = -1;
  uint64_t mFileSize = 0;  // of the open file, a regular one
  struct stat mFileIdentity {};  // of the open file, for the objects that read it again
  std::unique_ptr<char[]> mImage;  // an object file's bytes while it is open
  ObjectMap mLoadedElfObject;
  Elf* mElf = nullptr;
  Elf_Kind mElfKind = ELF_K_NONE;
  std::unique_ptr<ArSymbols> mArSymbols;
  std::vector<Elf*> mMemberHandles;  // of the loaded members, in the order they were made
  // The archive's own tables, as [start, end) offsets, found on first need.
  bool mTablesFound = false;
  std::pair<uint64_t, uint64_t> mSymbolIndex{0, 0};
  std::pair<uint64_t, uint64_t> mLongNames{0, 0};
  std::string mLongNameTable;
  std::string mLastError = "No error";
};

}  // namespace qvld
