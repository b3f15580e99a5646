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

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "qvplugin_text_file.h"

using qvplugin::readLine;
using qvplugin::readUpToSemicolon;

const char* const kNewProjectName = "Add new project here";

namespace {

const char* const kHeader = "DO-Durized";
const char* const kVersion2 = "DO-Durized-V2";
const char* const kVersion1 = "QV-Assembler";
const char* const kDamaged = "This DO-Durized file is damaged.";
const char* const kCannotWrite = "Can`t write to the file.";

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
  FileName = path != nullptr ? path : "";
  LoadedName = FileName;
  std::ifstream in;
  struct stat st;
  // Only a regular file: a folder holds no text, and a device or a pipe
  // may never end.
  if (path != nullptr && ::stat(path, &st) == 0 && S_ISREG(st.st_mode)) in.open(path, std::ios::binary);
  if (!in.is_open()) {
    fail("Cannot open file.");
    return;
  }
  readFile(in);
}

void TProject::fail(const char* text) {
  ErrorText = text;
  ErrorFlag = true;
}

// The two lines that end every record and the header: the rest of the
// line after the ';' and the empty line.
static void skipRecordEnd(std::istream& in) {
  std::string line;
  readLine(in, line);
  readLine(in, line);
}

void TProject::readFile(std::istream& in) {
  std::string header;
  readUpToSemicolon(in, header);
  skipRecordEnd(in);
  if (!startsWith(header, kHeader)) return fail("This is not an DO-Durized`s file.");
  TextList& language = Lists[psLanguage];
  GetRecord(in, kSlotKeys[psLanguage], language);
  if (language.size() != 1) return fail("More than one language is specified.");
  if (language.front() == kVersion2)
    readVersion2(in);
  else if (language.front() == kVersion1)
    readVersion1(in);
  else
    fail("Specified unknown language.");
}

void TProject::readVersion2(std::istream& in) {
  const size_t kPathRecords = 4;  // the records up to "Files#" must be sound
  bool failedBefore = false;
  for (size_t i = 0; i < std::size(kVersion2Slots); ++i) {
    if (i == kPathRecords) failedBefore = ErrorFlag;
    GetRecord(in, kSlotKeys[kVersion2Slots[i]], Lists[kVersion2Slots[i]]);
  }
  // Files written before the later records existed read without failure.
  ErrorFlag = failedBefore;
  TextList& isDefault = Lists[psIsDefault];
  if (isDefault.empty() || (isDefault.front() != "TRUE" && isDefault.front() != "FALSE")) isDefault = {"TRUE"};
  forEachPath(&TProject::makeAbsolute);
  Lists[psProjectPath] = {projectFolder()};
}

bool TProject::readSingle(std::istream& in, int slot, const char* failure) {
  GetRecord(in, kSlotKeys[slot], Lists[slot]);
  if (Lists[slot].size() == 1) return true;
  fail(failure);
  return false;
}

bool TProject::readVersion1(std::istream& in) {
  for (const SingleRecord& single : kVersion1Singles)
    if (!readSingle(in, single.slot, single.failure)) return false;
  for (int slot : kVersion1Lists) GetRecord(in, kSlotKeys[slot], Lists[slot]);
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

void TProject::PrepPathAsRelateve(std::string& path) const {
  CorrectSlaches(path);
  if (path.empty() || startsWith(path, "///")) return;
  std::string name = Get_Folder_FileName(path);
  std::string folder = Prep_Folder(path);
  std::string base = Prep_Folder(FileName);
  if (folder.empty() || base.empty() || folder[0] != base[0]) return;
  while (!folder.empty() && !base.empty() && Get_Folder(folder) == Get_Folder(base)) {
    Rem_Folder(folder, false);
    Rem_Folder(base, false);
  }
  std::string relative = folder + name;
  while (!base.empty()) {
    if (relative.empty() || relative[0] != '/') relative.insert(0, "/");
    relative.insert(0, "/..");
    Rem_Folder(base, false);
  }
  if (relative.empty() || relative[0] != '/') relative.insert(0, "/");
  path = "//" + relative;
}

void TProject::RestorePathFromRelateve(std::string& path) {
  CorrectSlaches(path);
  CorrectSlaches(FileName);
  if (!startsWith(path, "///")) return;
  path.erase(0, 3);
  if (path.empty()) return;
  std::string folder = Prep_Folder(FileName);
  while (Get_Folder(path) == "/..") {
    Rem_Folder(path, false);
    Rem_Folder(folder, true);
  }
  path = folder + "/" + path;
}

void TProject::forEachPath(void (TProject::*convert)(std::string&)) {
  for (int slot : kPathSlots)
    for (std::string& path : Lists[slot]) (this->*convert)(path);
}

void TProject::PrepareForSave() {
  std::string target = FileName;
  FileName = LoadedName;
  forEachPath(&TProject::makeAbsolute);
  FileName = target;
  forEachPath(&TProject::makeRelative);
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

bool TProject::Save() {
  if (FileName.empty() || isUnnamed(*this)) {
    fail(kCannotWrite);
    return false;
  }
  const std::string target = FileName;  // the writer assigns FileName
  return WriteProjectToFile(target.c_str());
}

bool TProject::WriteProjectToFile(const char* path) {
  if (path == nullptr || *path == '\0') {
    fail(kCannotWrite);
    return false;
  }
  if (refuseUnwritableValue()) return false;
  FileName = path;
  PrepareForSave();
  Lists[psLanguage] = {kVersion2};
  FileName = withProjectExtension(FileName);

  std::ostringstream text;
  text << kHeader << ";\n\n";
  FillFealdFromList(text, kSlotKeys[psLanguage], Lists[psLanguage]);
  for (int slot : kVersion2Slots) FillFealdFromList(text, kSlotKeys[slot], Lists[slot]);
  bool written = qvplugin::replaceFile(FileName, text.str());

  forEachPath(&TProject::makeAbsolute);
  if (!written) {
    fail(kCannotWrite);
    return false;
  }
  Lists[psProjectPath] = {projectFolder()};
  return true;
}
