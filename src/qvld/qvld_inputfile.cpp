// Opening input files and loading their objects: a plain object under offset
// 0, archive members by their offset in the archive.
#include "qvld_inputfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "qv_assert.h"
#include "qv_helpers.h"

namespace qvld {

// ---------------------------------------------------------------- ArSymbols

void ArSymbols::set(Elf_Arsym* arSymbolList, uint64_t arSymbolCount) {
  mArSymbolList = arSymbolList;
  mArSymbolCount = arSymbolList ? arSymbolCount : 0;
  mCount = mArSymbolCount == 0 ? 0 : mArSymbolCount - 1;  // the last entry only terminates
}

uint64_t ArSymbols::getNextSymbol(std::string& name) {
  name.clear();
  if (mIndex >= mCount) return 0;
  const Elf_Arsym& entry = mArSymbolList[mIndex++];
  if (entry.as_name) name = entry.as_name;
  return entry.as_off;
}

// ---------------------------------------------------------------- InputFile

InputFile::InputFile(const std::string& location) : mLocation(location) {}

InputFile::~InputFile() {
  mArSymbols.reset();
  endMembers();
  mLoadedElfObject.clear();
  closeFile();
}

void InputFile::closeFile() {
  if (mElf) elf_end(mElf);
  mElf = nullptr;
  if (mFD >= 0) close(mFD);
  mFD = -1;
  mFileSize = 0;
  mImage.reset();
  mElfKind = ELF_K_NONE;
  mTablesFound = false;
  mSymbolIndex = mLongNames = {0, 0};
  mLongNameTable.clear();
}

// A member has a libelf handle of its own; a plain object shares the file's.
// libelf lists an archive's members newest first, and ending one walks that
// list up to it: the newest are ended first, so that each is found at once
// and the members of a large archive cost time in proportion to their
// number.
void InputFile::endMembers() {
  for (auto handle = mMemberHandles.rbegin(); handle != mMemberHandles.rend(); ++handle) elf_end(*handle);
  mMemberHandles.clear();
}

void InputFile::endMember(Elf* handle) {
  auto found = std::find(mMemberHandles.rbegin(), mMemberHandles.rend(), handle);
  if (found == mMemberHandles.rend()) return;
  elf_end(handle);
  mMemberHandles.erase(std::next(found).base());
}

bool InputFile::openFile() {
  if (mFD >= 0) return true;
  if (elf_version(EV_CURRENT) == EV_NONE) {
    mLastError = std::string("ELF library initialization failed: ") + elf_errmsg(-1);
    return false;
  }
  struct stat status;
  int error = 0;
  const int fd = qv::openRegularFile(mLocation.c_str(), &status, &error);
  if (fd < 0) {
    mLastError = error != 0 ? "faild to open file '" + mLocation + "': " + std::strerror(error)
                            : "'" + mLocation + "' is not a regular file";
    return false;
  }
  mFD = fd;
  mFileIdentity = status;
  mFileSize = status.st_size < 0 ? 0 : static_cast<uint64_t>(status.st_size);
  mElf = readImage() ? elf_memory(mImage.get(), mFileSize) : elf_begin(mFD, ELF_C_READ, nullptr);
  if (!mElf) {
    mLastError = std::string("elf_begin() failed: ") + elf_errmsg(-1);
    closeFile();
    return false;
  }
  mElfKind = elf_kind(mElf);
  if (mElfKind != ELF_K_NONE && mElfKind != ELF_K_AR && mElfKind != ELF_K_ELF) {
    mLastError = "ELF library initialization failed: unknown file format";
    closeFile();
    return false;
  }
  return true;
}

// An object file is read whole, in one call, and its headers, symbols and
// relocations are taken from memory: libelf would read each of them apart,
// and each call to the system costs more than a small object's parsing. An
// archive (read member by member as the search needs them), an object too
// large to hold, or anything else is left to libelf.
bool InputFile::readImage() {
  constexpr uint64_t kMaxImage = uint64_t(64) << 20;
  char magic[SELFMAG];
  if (mFileSize < SELFMAG || mFileSize > kMaxImage || pread(mFD, magic, SELFMAG, 0) != SELFMAG ||
      std::memcmp(magic, ELFMAG, SELFMAG) != 0)
    return false;
  mImage.reset(new char[mFileSize]);
  if (qv::readAt(mFD, 0, mImage.get(), mFileSize)) return true;
  mImage.reset();  // libelf reads it, and reports what fails
  return false;
}

bool InputFile::isThinArchive() const {
  static const char kMagic[] = "!<thin>\n";
  char magic[sizeof kMagic - 1];
  return mFD >= 0 && pread(mFD, magic, sizeof magic, 0) == static_cast<ssize_t>(sizeof magic) &&
         std::memcmp(magic, kMagic, sizeof magic) == 0;
}

ArSymbols* InputFile::loadArSymbols() {
  if (mArSymbols) return mArSymbols.get();
  if (!isLibrary()) {
    mLastError = "not an ar file";
    return nullptr;
  }
  if (!isSymbolIndexSound()) {
    mLastError = "malformed archive: its symbol index names more symbols than it holds names for";
    return nullptr;
  }
  size_t count = 0;
  Elf_Arsym* list = elf_getarsym(mElf, &count);
  if (!list) {
    mLastError = std::string("getarsym() failed: ") + elf_errmsg(-1);
    return nullptr;
  }
  mArSymbols = std::make_unique<ArSymbols>(list, count);
  return mArSymbols.get();
}

ElfObject* InputFile::load(uint64_t offset, const GlobalSymtabSPtr& globalSymtab, qv::WordMap* wordMap) {
  QV_ASSERT(globalSymtab && wordMap, "load() needs the global symbol table and the word map");
  auto loaded = mLoadedElfObject.find(offset);
  if (loaded != mLoadedElfObject.end()) return loaded->second.get();
  if (mFD < 0) return fail("file not open");

  Elf* handle = nullptr;
  std::string location;
  switch (mElfKind) {
    case ELF_K_AR: {
      if (offset == 0) return fail("invalid offset for ar file");
      handle = openMember(offset, location);
      if (!handle) return nullptr;
      break;
    }
    case ELF_K_ELF:
      if (offset != 0) return fail("invalid offset for elf object file");
      handle = mElf;
      location = mLocation;
      break;
    case ELF_K_NONE:
      return fail("not an elf object or ar file");
    default:
      return fail("unknown file format");
  }

  auto object = std::make_unique<ElfObject>(handle, location, globalSymtab, wordMap);
  object->setFilePath(mLocation, mFileIdentity);
  if (!object->loadHeaders(handle == mElf ? mFileSize : 0)) {
    mLastError = object->getLastError();
    if (handle != mElf && mLastError == ElfObject::kOutOfMemory) failMemory(location.substr(mLocation.size() + 1));
    endMember(handle);
    return nullptr;
  }
  ElfObject* result = object.get();
  mLoadedElfObject.emplace(offset, std::move(object));
  return result;
}

// The member whose header starts at `offset`, with its location in
// `location`; null, with the reason, when the archive is malformed there.
// The header's own bytes decide the member's size: libelf cuts a member
// that runs past the end of the file down to what is there.
Elf* InputFile::openMember(uint64_t offset, std::string& location) {
  const std::string at = " at offset " + std::to_string(offset);
  if (const char* table = archiveTableAt(offset))
    return failMember("its symbol index names offset " + std::to_string(offset) + ", which lies inside " + table);
  uint64_t size = 0;
  std::string field;
  const MemberHeader header = readMemberHeader(offset, size, &field);
  if (header == MemberHeader::missing)
    return failMember("its symbol index names a member" + at + ", past the end of the file");
  if (header == MemberHeader::damaged || elf_rand(mElf, offset) != offset)
    return failMember("the member header" + at + " is damaged");
  errno = 0;
  Elf* handle = elf_begin(mFD, ELF_C_READ, mElf);
  if (!handle && ElfObject::isOutOfMemory()) return failMemory(memberName(field, ""));
  if (!handle) return failMember("the member" + at + " cannot be read: " + elf_errmsg(-1));
  const Elf_Arhdr* arhdr = elf_getarhdr(handle);
  if (!arhdr) {
    elf_end(handle);
    return failMember("the member header" + at + " is damaged");
  }
  const std::string name = memberName(field, arhdr->ar_name ? arhdr->ar_name : "");
  if (size > mFileSize - offset - kMemberHeaderSize) {
    elf_end(handle);
    return failMember("member '" + name + "'" + at + " has " + std::to_string(size) +
                      " bytes, which run past the end of the file");
  }
  if (elf_kind(handle) != ELF_K_ELF) {
    elf_end(handle);
    return failMember("its symbol index names member '" + name + "'" + at + ", which is not an ELF object");
  }
  location = mLocation + ":" + name;
  mMemberHandles.push_back(handle);
  return handle;
}

// The archive's own tables come first: the symbol index ("/", or "/SYM64/"
// with 8-byte numbers) and the table of long member names ("//"). Each is
// found once, from its header.
void InputFile::findArchiveTables() {
  if (mTablesFound) return;
  mTablesFound = true;
  uint64_t offset = 8;  // after "!<arch>\n"
  for (int i = 0; i < 2; ++i) {
    uint64_t size = 0;
    std::string name;
    if (readMemberHeader(offset, size, &name) != MemberHeader::sound || size > mFileSize - offset - kMemberHeaderSize)
      return;
    const uint64_t end = offset + kMemberHeaderSize + size + (size & 1);
    if (name == "/" || name == "/SYM64/") {
      mSymbolIndex = {offset, end};
    } else if (name == "//") {
      mLongNames = {offset, end};
      mLongNameTable.resize(size);
      if (!qv::readAt(mFD, offset + kMemberHeaderSize, &mLongNameTable[0], size)) mLongNameTable.clear();
    } else {
      return;
    }
    offset = end;
  }
}

// Which of the archive's own tables holds `offset`; null for none.
const char* InputFile::archiveTableAt(uint64_t offset) {
  findArchiveTables();
  if (offset >= mSymbolIndex.first && offset < mSymbolIndex.second) return "the symbol index itself";
  if (offset >= mLongNames.first && offset < mLongNames.second) return "the table of long member names";
  return nullptr;
}

// The member's whole name. A GNU archive ends a name with '/' and keeps a
// long one (or one with a '/' in it, "d2/ext.o") in the "//" table as
// "/<offset>", ended by "/\n" there; libelf stops such a name at its first
// '/'. Any other form is libelf's reading.
std::string InputFile::memberName(const std::string& field, const std::string& fallback) {
  if (field.empty()) return fallback;
  if (field[0] != '/') return field.back() == '/' ? field.substr(0, field.size() - 1) : fallback;
  findArchiveTables();
  uint64_t at = 0;
  size_t digits = 1;
  for (; digits < field.size() && field[digits] >= '0' && field[digits] <= '9'; ++digits)
    at = at * 10 + static_cast<uint64_t>(field[digits] - '0');
  if (digits == 1 || digits != field.size() || at >= mLongNameTable.size()) return fallback;
  const size_t end = mLongNameTable.find('\n', at);
  std::string name = mLongNameTable.substr(at, end == std::string::npos ? std::string::npos : end - at);
  if (!name.empty() && name.back() == '/') name.pop_back();
  return name.empty() ? fallback : name;
}

Elf* InputFile::failMember(const std::string& text) {
  fail("malformed archive: " + text);
  return nullptr;
}

// A sound member that memory did not suffice for.
Elf* InputFile::failMemory(const std::string& member) {
  fail(std::string(ElfObject::kOutOfMemory) + " reading member '" + member + "'");
  return nullptr;
}

// The 60-byte header: name, date, owner, group, mode, the size as decimal
// digits padded with spaces, and the end mark "`\n".
InputFile::MemberHeader InputFile::readMemberHeader(uint64_t offset, uint64_t& size, std::string* name) const {
  char header[kMemberHeaderSize];
  const uint64_t fileSize = mFileSize;
  if (offset > fileSize || fileSize - offset < kMemberHeaderSize ||
      pread(mFD, header, kMemberHeaderSize, static_cast<off_t>(offset)) != static_cast<ssize_t>(kMemberHeaderSize))
    return MemberHeader::missing;
  if (header[58] != '`' || header[59] != '\n') return MemberHeader::damaged;
  size = 0;
  int digits = 0;
  for (int i = 48; i < 58 && header[i] != ' '; ++i, ++digits) {
    if (header[i] < '0' || header[i] > '9') return MemberHeader::damaged;
    size = size * 10 + static_cast<uint64_t>(header[i] - '0');
  }
  if (digits == 0) return MemberHeader::damaged;
  if (name) {  // the 16-byte name field without its padding
    size_t length = 16;
    while (length > 0 && header[length - 1] == ' ') --length;
    name->assign(header, length);
  }
  return MemberHeader::sound;
}

// The symbol index, the member "/" (or "/SYM64/" with 8-byte numbers) right
// after the magic: a count N, N member offsets, then N names, each ended by
// a zero byte. libelf takes the names as they come, so a name without its
// zero byte would be read past the index; such an index is refused here.
// An archive without an index passes, for libelf to report.
bool InputFile::isSymbolIndexSound() const {
  constexpr uint64_t kIndexHeader = 8;  // after "!<arch>\n"
  uint64_t size = 0;
  if (readMemberHeader(kIndexHeader, size) != MemberHeader::sound) return true;
  char name[16];
  if (pread(mFD, name, sizeof name, kIndexHeader) != static_cast<ssize_t>(sizeof name)) return true;
  const std::string kind(name, sizeof name);
  const uint64_t width = kind.compare(0, 2, "/ ") == 0 ? 4 : kind.compare(0, 8, "/SYM64/ ") == 0 ? 8 : 0;
  if (width == 0) return true;
  const uint64_t start = kIndexHeader + kMemberHeaderSize;
  if (size > mFileSize - start || size < width) return false;
  std::string index(size, '\0');
  if (pread(mFD, &index[0], size, static_cast<off_t>(start)) != static_cast<ssize_t>(size)) return false;
  uint64_t count = 0;
  for (uint64_t i = 0; i < width; ++i) count = count << 8 | static_cast<unsigned char>(index[i]);
  if (count > size / width - 1) return false;
  const uint64_t names = (count + 1) * width;
  return static_cast<uint64_t>(std::count(index.begin() + names, index.end(), '\0')) >= count;
}

// A small object or member keeps the bytes of its sections: opening and
// reading its file again for them would cost more than they take in memory.
// When they cannot be read now, they are read (and a failure reported) when
// they are written.
void InputFile::release() {
  constexpr uint64_t kKeepLimit = 16 << 10;
  mArSymbols.reset();
  std::vector<char> member;
  endMembers();
  for (auto& loaded : mLoadedElfObject) {
    ElfObject* object = loaded.second.get();
    object->forgetElfDescriptor();
    if (object->imageSize() > kKeepLimit) continue;
    if (mImage)
      object->keepSectionBytes(mImage.get());
    else if (readBytes(object->fileBase(), object->imageSize(), member))
      object->keepSectionBytes(member.data());
  }
  closeFile();
}

bool InputFile::readBytes(uint64_t offset, uint64_t size, std::vector<char>& bytes) const {
  if (mFD < 0 || offset > mFileSize || size > mFileSize - offset) return false;
  bytes.resize(size);
  return qv::readAt(mFD, offset, bytes.data(), size);
}

void InputFile::unload(uint64_t offset) {
  auto loaded = mLoadedElfObject.find(offset);
  if (loaded == mLoadedElfObject.end()) return;
  endMember(loaded->second->getElfDescriptor());
  mLoadedElfObject.erase(loaded);
}

}  // namespace qvld
