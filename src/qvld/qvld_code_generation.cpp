// The link driver: reading the script and the inputs, and the -l search.
#include "qvld_code_generation.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <sstream>

#include "qv_assert.h"
#include "qv_file_stat.h"
#include "qv_output_files.h"
#include "qvld_parser.h"

namespace qvld {

namespace {

constexpr uint16_t kMachineD6 = 0x8200;
const char* const kD6ArchName = "QVpD6";

}  // namespace

CodeGeneration::CodeGeneration(Settings* settings) : mSettings(settings) {
  QV_ASSERT(mSettings, "null pointer; settings not defined");
}

bool CodeGeneration::fatal(const std::string& text) {
  ++mErrorCount;
  std::cerr << "qv-ld: fatal error: " << text << "\n";
  return false;
}

int CodeGeneration::generateCode() {
  mErrorCount = 0;
  mSettings->mPathName.push_front(ArgString(".", false));

  auto linkerLocation = std::make_shared<Location>("qv-ld");
  mAbsWord = mSettings->mWordMap.get("*ABS*");
  mGlobalSymtab = std::make_shared<GlobalSymtab>(&mSettings->mWordMap);

  const bool dotExisted = mGlobalSymtab->getExistingSymbol(".") != nullptr;
  mLocationCounter = mGlobalSymtab->getWithAddSymbol(".");
  mLocationCounterCounted = !dotExisted;
  auto zero = std::make_shared<ENNode>(0, cvDECIMAL, linkerLocation, mAbsWord);
  mLocationCounter->value()->set(std::make_shared<Expression>(linkerLocation, zero), mAbsWord, false, kShndxScript);

  if (mSettings->mScriptFileName.empty())
    mErrorCount = Parser().parse(mSettings, std::string(defaultLinkerScript));
  else
    mErrorCount = Parser().parse(mSettings, "");
  if (mErrorCount != 0) return mErrorCount;

  if (!mSettings->mStartupFileName.empty()) mSettings->mFileName.push_front(mSettings->mStartupFileName);
  if (mSettings->mFileName.empty() && mSettings->mOutputArch.empty()) {
    std::cerr << "qv-ld: error: no input files\n";
    return 1;
  }
  if (mSettings->mOutFileName.empty()) mSettings->mOutFileName = ArgString("image.bin", false);

  if (!readInputFiles() || !setTarget() || !checkElfObjects()) return mErrorCount;
  if (!addLibraries()) return mErrorCount;
  // Only now, when every member is in: a COMMON that a member's definition
  // replaced needs no room, whether that member came in for it or not.
  mallocForCommonSymbols();

  if (!checkOutputs()) return mErrorCount;
  if (mACG) mErrorCount = mACG->generate();
  if (mSettings->mIsVerbose) mSettings->print();
  if (mSettings->mIsPrintMap && mErrorCount == 0) printMap();
  if (mErrorCount == 0) publishOutputs();
  return mErrorCount;
}

// The image and the text images replace earlier ones only when everything,
// the listing and the map on the standard output too, was written.
void CodeGeneration::publishOutputs() {
  // A write that failed set errno; nothing since has (successful calls
  // leave it), so it still holds the reason.
  std::cout.flush();
  const bool written = !std::cout.fail() && std::fflush(stdout) == 0 && !std::ferror(stdout);
  if (!written) {
    ++mErrorCount;
    std::cerr << "qv-ld: fatal error: can't write to the standard output"
              << (errno != 0 ? std::string(": ") + std::strerror(errno) : std::string()) << "\n";
    return;
  }
  if (mACG && !mACG->publishOutputs()) mErrorCount = mACG->errorCount();
}

// Before anything is written: an output that is one of the files the link
// reads (same device and inode) would be overwritten while, or before, it is
// read, and of two outputs that are one file the later would replace the
// earlier. The null device takes any number of outputs.
bool CodeGeneration::checkOutputs() {
  std::vector<std::string> inputs = mReadFiles;
  for (const auto& file : mInputFile) inputs.push_back(file->getLocation());
  if (!mSettings->mScriptFileName.empty()) inputs.push_back(mSettings->mScriptFileName);
  // An archive an -l option names is an input whether the search opened it
  // or not: the image must not replace a library.
  for (const ArgString& arg : mSettings->mArchName) {
    const std::string library = libraryFile(arg.mArg);
    if (!library.empty()) inputs.push_back(library);
  }
  inputs.insert(inputs.end(), mSettings->mIncludedFileName.begin(), mSettings->mIncludedFileName.end());

  const std::string& image = mSettings->mOutFileName.mArg;
  std::vector<std::string> outputs{image};
  if (mSettings->mDoTCOM)
    for (const char* name : ArchCodeGen::textImageNames(mSettings->mDoRAM)) outputs.push_back(name);
  for (size_t i = 0; i < outputs.size(); ++i) {
    const std::string& output = outputs[i];
    if (qv::OutputFiles::isNullDevice(output)) continue;
    for (const std::string& input : inputs)
      if (qv::isSameFile(output, input)) return fatal(output + ": output file is also an input file");
    for (size_t j = 0; j < i; ++j)
      if (qv::isSameEntry(output, outputs[j]) || qv::isSameFile(output, outputs[j]))
        return fatal(outputs[j] + ": output file is also the text image '" + output + "'");
  }
  return true;
}

// `name` as written when it exists, else in the search directories from the
// last to the first ("." comes last); the last path tried when none exists.
qv::FileStat CodeGeneration::searchedFile(const std::string& name) const {
  qv::FileStat found(name);
  for (auto it = mSettings->mPathName.rbegin(); it != mSettings->mPathName.rend() && !found.isExists(); ++it)
    found = it->mArg + qv::FileStat::separator() + name;
  return found;
}

// The file an -l namespec stands for, as the search would open it; empty
// when there is none.
std::string CodeGeneration::libraryFile(const std::string& namespec) const {
  if (!namespec.empty() && namespec[0] == ':') return namespec.substr(1);
  const qv::FileStat found = searchedFile("lib" + namespec + ".a");
  return found.isExists() ? found.filePath() : std::string();
}

bool CodeGeneration::findFile(std::string& name) {
  const qv::FileStat found = searchedFile(name);
  if (!found.isExists()) return fatal("can't open '" + name + "' for reading: no such file");
  if (!found.isReg()) return fatal("can't open '" + found.filePath() + "' for reading: no regular file");
  name = found.filePath();
  return true;
}

bool CodeGeneration::readInputFiles() {
  for (ArgString& arg : mSettings->mFileName)
    if (!readInputFile(arg)) return false;
  return true;
}

bool CodeGeneration::readInputFile(ArgString& arg) {
  if (!arg.mIsCommandLineArg && !findFile(arg.mArg)) return false;
  auto file = std::make_shared<InputFile>(arg.mArg);
  mInputFile.push_back(file);
  if (!openInputFile(file)) return false;
  if (!file->isObject()) return fatal(arg.mArg + ": not an elf object file");
  ElfObject* object = loadElfObject(file, 0);
  if (!object) return false;
  const int result = object->loadSymtab();
  file->release();
  if (result > 0) return true;
  ++mErrorCount;
  if (result == 0) std::cerr << "qv-ld: fatal error: " << arg.mArg << ": " << object->getLastError() << "\n";
  return false;
}

bool CodeGeneration::openInputFile(const std::shared_ptr<InputFile>& file) {
  if (file->openFile()) return true;
  return fatal(file->getLocation() + ": " + file->getLastError());
}

ElfObject* CodeGeneration::loadElfObject(const std::shared_ptr<InputFile>& file, uint64_t offset) {
  ElfObject* object = file->load(offset, mGlobalSymtab, &mSettings->mWordMap);
  if (!object) {
    fatal(file->getLocation() + ": " + file->getLastError());
    return nullptr;
  }
  if (!object->checkShdr()) {
    fatal(object->getLocation() + ": " + object->getLastError());
    return nullptr;
  }
  return object;
}

bool CodeGeneration::setTarget() {
  uint16_t machine = 0;
  if (mSettings->mOutputArch.empty()) {
    QV_ASSERT(!mInputFile.empty() && mInputFile.front()->cbegin() != mInputFile.front()->cend(),
              "i != mInputFile.front()->cend()");
    machine = mInputFile.front()->cbegin()->second->e_machine();
  } else if (mSettings->mOutputArch.mArg == kD6ArchName) {
    machine = kMachineD6;
  } else {
    ++mErrorCount;
    std::cerr << "qv-ld: error: unsupported architecture '" << mSettings->mOutputArch.mArg << "'\n";
    return false;
  }
  if (machine == kMachineD6) {
    mACG = std::make_shared<QVpD6_CG>(mSettings, &mInputFile, mGlobalSymtab);
    return true;
  }
  ++mErrorCount;
  std::ostringstream text;
  text << "qv-ld: error: unsupported architecture 0x" << std::uppercase << std::hex << std::setw(4)
       << std::setfill('0') << machine << "\n";
  std::cerr << text.str();
  return false;
}

bool CodeGeneration::checkElfObject(ElfObject* object, bool isError) {
  const char* suffix = nullptr;
  if (object->e_machine() != mACG->getTarget())
    suffix = ": diffrent architecture of object files\n";
  else if (object->ei_data() != mACG->getTargetEndian())
    suffix = ": ineligible data encoding\n";
  else if (object->e_type() != ET_REL)
    suffix = ": not a relocatable file\n";
  else if (object->ei_class() != ELFCLASS32)
    suffix = ": not 32-bit elf object file\n";
  if (!suffix) return true;
  if (isError) ++mErrorCount;
  std::cerr << (isError ? "qv-ld: error: " : "qv-ld: warning: ") << object->getLocation() << suffix;
  return false;
}

bool CodeGeneration::checkElfObjects() {
  for (const auto& file : mInputFile)
    for (auto it = file->cbegin(); it != file->cend(); ++it)
      if (!checkElfObject(it->second.get(), true)) return false;
  return true;
}

void CodeGeneration::mallocForCommonSymbols() {
  for (const auto& file : mInputFile) mallocForCommonSymbols(file);
}

void CodeGeneration::mallocForCommonSymbols(const std::shared_ptr<InputFile>& file) {
  for (auto it = file->cbegin(); it != file->cend(); ++it) it->second->mallocForCommonSymbols();
}

ArSymbols* CodeGeneration::readLibrary(const std::shared_ptr<InputFile>& file) {
  if (!openInputFile(file)) return nullptr;
  if (!file->isLibrary()) {
    fatal(file->getLocation() + (file->isThinArchive() ? ": thin archives are not supported" : ": not an ar file"));
    return nullptr;
  }
  ArSymbols* symbols = file->loadArSymbols();
  if (!symbols) fatal(file->getLocation() + ": " + file->getLastError());
  return symbols;
}

// Some global name is undefined or only weakly defined. The symbol "." is
// made by the linker and defined by the script, but the table counted it as
// undefined when it was entered.
bool CodeGeneration::isSymbolPending() const {
  if (mGlobalSymtab->wdSymbolCount() > 0) return true;
  int undefined = mGlobalSymtab->guSymbolCount();
  if (mLocationCounterCounted && mLocationCounter->elfObject() == nullptr) --undefined;
  return undefined > 0;
}

bool CodeGeneration::addLibraries() {
  if (mSettings->mArchName.empty() || mSettings->mPathName.empty()) return true;
  bool pending = isSymbolPending();
  for (const ArgString& arg : mSettings->mArchName) {
    if (!pending) break;
    const std::string& namespec = arg.mArg;
    std::string name;
    if (!namespec.empty() && namespec[0] == ':') {
      name = namespec.substr(1);
      if (name.empty()) continue;
      qv::FileStat stat(name);
      if (!stat.isExistsAndReg())
        return fatal("can't open '" + name + "' for reading: " + (stat.isExists() ? "no regular file" : "no such file"));
    } else {
      name = "lib" + namespec + ".a";
      if (!findFile(name)) return false;
    }
    auto file = std::make_shared<InputFile>(name);
    mReadFiles.push_back(name);
    if (!searchLibrary(file, namespec, pending)) return false;
  }
  return true;
}

// One -l archive: the members it gives stay in the link, its file is closed.
bool CodeGeneration::searchLibrary(const std::shared_ptr<InputFile>& file, const std::string& namespec,
                                   bool& pending) {
  ArSymbols* index = readLibrary(file);
  if (!index) return false;
  if (!searchArchiveIndex(file, index, namespec, pending)) return false;
  file->release();
  if (file->loadedElfObjectCount() != 0) mInputFile.push_back(file);
  return true;
}

// Passes over the archive's symbol index while names are pending and the
// previous pass loaded a member.
bool CodeGeneration::searchArchiveIndex(const std::shared_ptr<InputFile>& file, ArSymbols* index,
                                        const std::string& namespec, bool& pending) {
  bool used = true;
  while (pending && used) {
    used = false;
    index->reset();
    std::string name;
    for (uint64_t offset = index->getNextSymbol(name); pending && (offset != 0 || !name.empty());
         offset = index->getNextSymbol(name)) {
      if (file->isLoaded(offset) || !mGlobalSymtab->isGUOrWDSymbolFound(name)) continue;
      ElfObject* member = loadElfObject(file, offset);
      if (!member) return false;
      if (!checkElfObject(member, false)) {
        std::cerr << "qv-ld: warning: skipping incompatible " << file->getLocation() << " when searching for -l"
                  << namespec << "\n";
        file->unload(offset);
        continue;
      }
      const int result = member->loadSymtab();
      if (result <= 0) {
        ++mErrorCount;
        if (result == 0)
          std::cerr << "qv-ld: fatal error: " << member->getLocation() << ": " << member->getLastError() << "\n";
        return false;
      }
      used = true;
      pending = isSymbolPending();
    }
  }
  return true;
}

}  // namespace qvld
