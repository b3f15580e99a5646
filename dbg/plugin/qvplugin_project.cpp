// Project files: the slot table, record reading and writing, the two file
// versions, and the conversion of paths between absolute and
// project-relative form.
//
//   project file /w/p/demo.proj
//   /w/p/src/a.c   <->  ///src/a.c
//   /w/lib/x.a     <->  ///../lib/x.a
//   a.c, /a.c          stored as they are (no folder in common to start from)
#include "qvplugin_project.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>
#include <sstream>

#include "qvplugin_text_file.h"

using qvplugin::readLine;
using qvplugin::readUpToSemicolon;

const char* const kNewProjectName = "Add new project here";
const char* const kNoMemoryToRead = "Cannot open file: not enough memory.";

namespace {

const char* const kHeader = "DO-Durized";
const char* const kVersion2 = "DO-Durized-V2";
const char* const kVersion1 = "QV-Assembler";
const char* const kDamaged = "This DO-Durized file is damaged.";
const char* const kCannotWrite = "Can`t write to the file.";
const char* const kTooLarge = "This DO-Durized file is too large.";
const char* const kNoMemoryToWrite = "Can`t write to the file: not enough memory.";

// Indexed by ProjectSlot, five slots a row.
// clang-format off
const char* const kSlotKeys[psCount] = {
    "IncludeDir#",   nullptr,            "LibDir#",        "Libs#",        nullptr,
    "Files#",        nullptr,            "ObjectFiles#",   "ProjectPath#", "PathToAssembler#",
    "PathToLinker#", "PathToC89#",       "Language#",      nullptr,        nullptr,
    nullptr,         "AsemblerOptions#", "LinkerOptions#", "C89Options#",  "ProcessorType#",
    "CompileType#",  "AsmStr#",          "CStr#",          "LinkStr#",     "Crt0Str#",
    "BinStr#",       "UploadStr#",       "UploadType#",    "DebTarget#",   "IsDefault#",
};
// clang-format on

const int kPathSlots[] = {psIncludeDir, psLibDir, psLibs, psFiles};

// The records of a version 2 file after "Language#", in file order.
const int kVersion2Slots[] = {
    psIncludeDir,    psLibDir,      psLibs,      psFiles,     psAsemblerOptions, psLinkerOptions, psC89Options,
    psProcessorType, psCompileType, psAsmStr,    psCStr,      psLinkStr,         psCrt0Str,       psBinStr,
    psUploadStr,     psUploadType,  psDebTarget, psIsDefault,
};

// Version 1: the four one-value records, then the lists.
struct SingleRecord {
  int slot;
  const char* failure;
};
const SingleRecord kVersion1Singles[] = {
    {psProjectPath, "More than one path of the project is specified."},
    {psPathToAssembler, "More than one path to assembler is specified."},
    {psPathToLinker, "More than one path to linker is specified."},
    {psPathToC89, "More than one path to C 89 is specified."},
};
const int kVersion1Lists[] = {psIncludeDir,      psLibDir,        psLibs,      psFiles,
                              psAsemblerOptions, psLinkerOptions, psC89Options};

// A value holding one of these would split or shift the records on reading.
const char* const kUnwritable = ",;\n\r";

bool startsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

std::string relativeTo(const std::string& base, std::string path);
std::string absoluteFrom(const std::string& projectFolder, std::string path);

}  // namespace

std::string withProjectExtension(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  size_t dot = path.rfind('.');
  bool inLast = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (inLast ? path.substr(0, dot) : path) + ".proj";
}

std::string baseNameOf(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

TProject::TProject() = default;

TProject::TProject(const char* path) {
  try {
    FileName = path != nullptr ? path : "";
    LoadedName = FileName;
    readFile(path);
  } catch (const std::bad_alloc&) {
    fail(kNoMemoryToRead);
  }
}

void TProject::fail(const char* text) {
  ErrorText = text;
  ErrorFlag = true;
}

namespace {

// The whole file, unless it holds more than kMaxProjectFile bytes.
bool readBounded(std::istream& in, std::string& text) {
  std::vector<char> chunk(size_t(1) << 16);
  while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
    const size_t got = static_cast<size_t>(in.gcount());
    if (text.size() + got > kMaxProjectFile) return false;
    text.append(chunk.data(), got);
  }
  return true;
}

// Where the line after the one holding text[at] starts (the end when none).
size_t lineAfter(const std::string& text, size_t at) {
  size_t lineEnd = text.find('\n', at);
  return lineEnd == std::string::npos ? text.size() : lineEnd + 1;
}

}  // namespace

// A record is the text up to its ';'; the rest of that line and the line
// ends before the next record separate them. Text after the last ';' is no
// record. The first record is the header; of the others, the first of each
// slot's key is kept, whatever its place.
void TProject::Records::split(const std::string& text) {
  size_t end = text.find(';');
  if (end == std::string::npos) return;
  header = text.substr(0, end);
  for (size_t at = lineAfter(text, end); (end = text.find(';', at)) != std::string::npos; at = lineAfter(text, end))
    keep(text, std::min(text.find_first_not_of("\r\n", at), end), end);
}

// Keeps the record text[at, end) when it is the first of its key.
void TProject::Records::keep(const std::string& text, size_t at, size_t end) {
  for (int slot = 0; slot < psCount; ++slot) {
    const char* key = kSlotKeys[slot];
    if (key == nullptr || text.compare(at, std::min(end - at, std::strlen(key)), key) != 0) continue;
    if (!found[slot]) byKey[slot] = text.substr(at, end - at);
    found[slot] = true;
    return;
  }
}

void TProject::readFile(const char* path) {
  std::ifstream in;
  struct stat st;
  // Only a regular file: a folder holds no text, and a device or a pipe
  // may never end.
  if (path != nullptr && ::stat(path, &st) == 0 && S_ISREG(st.st_mode)) in.open(path, std::ios::binary);
  if (!in.is_open()) return fail("Cannot open file.");
  std::string text;
  if (static_cast<size_t>(st.st_size) > kMaxProjectFile || !readBounded(in, text)) return fail(kTooLarge);
  Records records;
  records.split(text);
  text = std::string();
  readRecords(records);
}

void TProject::readRecords(Records& records) {
  if (!startsWith(records.header, kHeader)) return fail("This is not an DO-Durized`s file.");
  TextList& language = Lists[psLanguage];
  readRecord(records, psLanguage);
  if (language.size() != 1) return fail("More than one language is specified.");
  if (language.front() == kVersion2)
    readVersion2(records);
  else if (language.front() == kVersion1)
    readVersion1(records);
  else
    fail("Specified unknown language.");
}

// Records are taken by key, so one missing or out of place costs only its
// own slot. A missing record is damage: its slot gets one empty value.
bool TProject::readRecord(Records& records, int slot) {
  if (records.found[slot]) {
    GetArgs(records.byKey[slot], Lists[slot]);
    return true;
  }
  fail(kDamaged);
  Lists[slot].push_back(std::string());
  return false;
}

void TProject::readVersion2(Records& records) {
  const size_t kPathRecords = 4;  // the records up to "Files#" must be there
  bool failedBefore = false;
  for (size_t i = 0; i < std::size(kVersion2Slots); ++i) {
    if (i == kPathRecords) failedBefore = ErrorFlag;
    readRecord(records, kVersion2Slots[i]);
  }
  // Files written before the later records existed read without failure.
  ErrorFlag = failedBefore;
  TextList& isDefault = Lists[psIsDefault];
  if (isDefault.empty() || (isDefault.front() != "TRUE" && isDefault.front() != "FALSE")) isDefault = {"TRUE"};
  forEachPath(absoluteFrom, Prep_Folder(FileName));
  Lists[psProjectPath] = {projectFolder()};
}

bool TProject::readSingle(Records& records, int slot, const char* failure) {
  readRecord(records, slot);
  if (Lists[slot].size() == 1) return true;
  fail(failure);
  return false;
}

bool TProject::readVersion1(Records& records) {
  for (const SingleRecord& single : kVersion1Singles)
    if (!readSingle(records, single.slot, single.failure)) return false;
  for (int slot : kVersion1Lists) readRecord(records, slot);
  return true;
}

bool TProject::CheckHeadder(const char* text, const char* key) {
  return text != nullptr && key != nullptr && std::strncmp(text, key, std::strlen(key)) == 0;
}

TextList* TProject::DefineHeadder(const char* text) {
  if (text == nullptr || text[0] == '\0') return nullptr;
  for (int slot = 0; slot < psCount; ++slot)
    if (kSlotKeys[slot] != nullptr && CheckHeadder(text + 1, kSlotKeys[slot])) return &Lists[slot];
  return nullptr;
}

// The two lines that end a record read from a stream: the rest of the line
// after the ';' and the empty line.
static void skipRecordEnd(std::istream& in) {
  std::string line;
  readLine(in, line);
  readLine(in, line);
}

bool TProject::GetRecord(std::istream& in, const char* key, TextList& list) {
  std::string record;
  bool read = readUpToSemicolon(in, record);
  if (read) skipRecordEnd(in);
  if (!read || !CheckHeadder(record.c_str(), key)) {
    fail(kDamaged);
    list.push_back(std::string());
    return false;
  }
  GetArgs(record, list);
  return true;
}

void TProject::GetArgs(std::string& record, TextList& list) {
  TextList values;
  size_t start = 0;
  for (;;) {
    size_t comma = record.find(',', start);
    values.push_back(record.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  std::string& first = values.front();
  size_t hash = first.find('#');
  if (hash != std::string::npos) first.erase(0, hash + 1);
  list.splice(list.begin(), values);
}

void TProject::FillFealdFromList(std::ostream& out, const char* key, const TextList& list) {
  out << key;
  size_t left = list.size();
  for (const std::string& value : list) {
    out << value;
    if (--left > 0 && !value.empty()) out << ',';
  }
  out << ";\n\n";
}

void TProject::FillStringFromList(std::string& out, const TextList& list) {
  out.clear();
  for (const std::string& value : list) {
    if (value.empty()) continue;
    if (!out.empty()) out += ',';
    out += value;
  }
}

// --- Paths -----------------------------------------------------------------

void TProject::CorrectSlaches(std::string& path) {
  for (char& c : path)
    if (c == '\\') c = '/';
}

std::string TProject::Prep_Folder(std::string path) {
  CorrectSlaches(path);
  if (!path.empty() && path.back() == '/') path.pop_back();
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string TProject::Get_Folder(std::string path) {
  CorrectSlaches(path);
  return "/" + path.substr(0, path.find('/'));
}

std::string TProject::Get_Folder_FileName(std::string path) {
  CorrectSlaches(path);
  if (!path.empty() && path.back() == '/') path.pop_back();
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(slash);
}

std::string TProject::Rem_Folder(std::string& path, bool last) {
  CorrectSlaches(path);
  size_t slash = last ? path.rfind('/') : path.find('/');
  if (slash == std::string::npos) {
    path.clear();
    return std::string();
  }
  std::string removed;
  if (last) {
    removed = path.substr(slash);
    path.erase(slash);
  } else {
    removed = "/" + path.substr(0, slash);
    path.erase(0, slash + 1);
  }
  return removed;
}

std::string TProject::projectFolder() const { return Prep_Folder(FileName) + "/"; }

namespace {

// Where the component of `path` that starts at `at` ends (its '/' or the end).
size_t componentEnd(const std::string& path, size_t at) {
  size_t slash = path.find('/', at);
  return slash == std::string::npos ? path.size() : slash;
}

// Where the component after the one at `at` starts (the end when none).
size_t nextComponent(const std::string& path, size_t at) {
  size_t end = componentEnd(path, at);
  return end == path.size() ? end : end + 1;
}

// Both conversions walk their paths once by offsets: a stored path may hold
// a great many components.

// The stored form of `path` against the project folder `base` ('/' only).
std::string relativeTo(const std::string& base, std::string path) {
  TProject::CorrectSlaches(path);
  if (path.empty() || startsWith(path, "///")) return path;
  const std::string name = TProject::Get_Folder_FileName(path);
  const std::string folder = TProject::Prep_Folder(path);
  if (folder.empty() || base.empty() || folder[0] != base[0]) return path;
  size_t f = 0, b = 0;
  while (f < folder.size() && b < base.size() &&
         folder.compare(f, componentEnd(folder, f) - f, base, b, componentEnd(base, b) - b) == 0) {
    f = nextComponent(folder, f);
    b = nextComponent(base, b);
  }
  std::string rest = folder.substr(f) + name;
  if (rest.empty() || rest[0] != '/') rest.insert(0, "/");
  std::string relative = "//";
  for (; b < base.size(); b = nextComponent(base, b)) relative += "/..";
  return relative + rest;
}

// The absolute form of a stored `path` against the project folder.
std::string absoluteFrom(const std::string& projectFolder, std::string path) {
  TProject::CorrectSlaches(path);
  if (!startsWith(path, "///")) return path;
  if (path.size() == 3) return std::string();  // "///" alone: no file
  std::string folder = projectFolder;
  size_t at = 3;
  while (path.compare(at, componentEnd(path, at) - at, "..") == 0) {
    at = nextComponent(path, at);
    size_t slash = folder.rfind('/');
    folder.erase(slash == std::string::npos ? 0 : slash);
  }
  return folder + "/" + path.substr(at);
}

}  // namespace

void TProject::PrepPathAsRelateve(std::string& path) const { path = relativeTo(Prep_Folder(FileName), path); }

void TProject::RestorePathFromRelateve(std::string& path) {
  CorrectSlaches(FileName);
  path = absoluteFrom(Prep_Folder(FileName), path);
}

void TProject::forEachPath(std::string (*convert)(const std::string& folder, std::string path),
                           const std::string& folder) {
  for (int slot : kPathSlots)
    for (std::string& path : Lists[slot]) path = convert(folder, path);
}

void TProject::PrepareForSave() {
  forEachPath(absoluteFrom, Prep_Folder(LoadedName));
  forEachPath(relativeTo, Prep_Folder(FileName));
}

// --- Writing ---------------------------------------------------------------

bool TProject::refuseUnwritableValue() {
  for (int slot : kVersion2Slots)
    for (const std::string& value : Lists[slot])
      if (qvplugin::holdsAnyOf(value, kUnwritable)) {
        ErrorText = "Can`t save a value holding ',', ';' or a line end: " + value;
        ErrorFlag = true;
        return true;
      }
  return false;
}

bool TProject::Save() { return SaveAs(FileName.c_str()); }

bool TProject::SaveAs(const char* path) {
  if (path == nullptr || std::strcmp(path, kNewProjectName) == 0) {
    fail(kCannotWrite);
    return false;
  }
  return WriteProjectToFile(path);
}

bool TProject::WriteProjectToFile(const char* path) {
  if (path == nullptr || *path == '\0') {
    fail(kCannotWrite);
    return false;
  }
  if (refuseUnwritableValue()) return false;
  try {
    return writeProject(withProjectExtension(path));
  } catch (const std::bad_alloc&) {
    fail(kNoMemoryToWrite);
    return false;
  }
}

namespace {

// "IsDefault#" as it is in effect: anything but "TRUE" builds with the
// project's own settings, and a reader takes those only from "FALSE" (an
// empty or unknown value reads as "TRUE").
TextList isDefaultInEffect(TextList isDefault) {
  if (isDefault.empty())
    isDefault.push_back("FALSE");
  else if (isDefault.front() != "TRUE")
    isDefault.front() = "FALSE";
  return isDefault;
}

}  // namespace

// Everything a save changes is made aside first, and the project takes it
// only once the file is in place: a failed save leaves the project as it
// was, its name included.
bool TProject::writeProject(std::string target) {
  const std::string loadedFolder = Prep_Folder(LoadedName);
  const std::string folder = Prep_Folder(target);
  const TextList* written[psCount];
  for (int slot = 0; slot < psCount; ++slot) written[slot] = &Lists[slot];
  TextList stored[std::size(kPathSlots)], kept[std::size(kPathSlots)];
  for (size_t i = 0; i < std::size(kPathSlots); ++i) {
    for (const std::string& path : Lists[kPathSlots[i]]) {
      stored[i].push_back(relativeTo(folder, absoluteFrom(loadedFolder, path)));
      kept[i].push_back(absoluteFrom(folder, stored[i].back()));
    }
    written[kPathSlots[i]] = &stored[i];
  }
  TextList language = {kVersion2};
  const TextList isDefault = isDefaultInEffect(Lists[psIsDefault]);
  written[psIsDefault] = &isDefault;
  TextList projectPath = {folder + "/"};

  std::ostringstream text;
  text << kHeader << ";\n\n";
  FillFealdFromList(text, kSlotKeys[psLanguage], language);
  for (int slot : kVersion2Slots) FillFealdFromList(text, kSlotKeys[slot], *written[slot]);
  if (!qvplugin::replaceFile(target, text.str())) {
    fail(kCannotWrite);
    return false;
  }
  FileName.swap(target);
  for (size_t i = 0; i < std::size(kPathSlots); ++i) Lists[kPathSlots[i]].swap(kept[i]);
  Lists[psLanguage].swap(language);
  Lists[psProjectPath].swap(projectPath);
  return true;
}
