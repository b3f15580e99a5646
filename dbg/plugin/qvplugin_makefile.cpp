// Makefile generation: one image linked by qv-ld from the project's
// assembly sources (qv-as), C sources (qv-lcc) and other objects and
// libraries, the project folder, and a clean rule.
//
//   /w/p/demo.imagebin : /w/p/a.o /w/p/m.o | /w/p/
//   	'../bin/qv-ld' '/w/p/a.o' '/w/p/m.o'  --output='/w/p/demo.imagebin'
//   /w/p/ :
//   	mkdir -p '/w/p/'
//   /w/p/a.o : /w/p/a.asm
//   	'../bin/qv-as' '/w/p/a.asm'  --output='/w/p/a.o'
//   ...
//
// Every path or argument in a command is one single-quoted shell word and
// every option text is split into such words, so no name or option can run
// a command; targets and prerequisites are escaped for make. Names that no
// rule can hold, and options holding a NUL, are refused before anything is
// written.
#include <algorithm>
#include <cctype>
#include <iterator>
#include <map>
#include <new>
#include <sstream>
#include <utility>

#include "qvdbg_text_encoding.h"
#include "qvplugin_project.h"
#include "qvplugin_settings.h"
#include "qvplugin_text_file.h"

namespace {

const char* const kG3Code = "QVp5200000001";
const char* const kCannotWrite = "Cannot write makefile.";
const char* const kNoMemory = "Cannot write makefile: not enough memory.";

// A rule's target or prerequisite cannot hold these: make would read a line
// end, a recipe, a pattern, a variable or an order-only mark in them.
const char* const kRuleUnusable = "\n\r\t%;=|";
// A command word cannot hold a line end: it would end the recipe line.
const char* const kWordUnusable = "\n\r";

// make reads a name that holds '(' and ends in ')' as a member of an
// archive (lib(m): member m of lib), and no escape makes it a plain name.
bool namesArchiveMember(const std::string& name) {
  return !name.empty() && name.back() == ')' && name.find('(') != std::string::npos;
}

// The slots generation changes, each with the slot that keeps its copy.
const std::pair<int, int> kMakeCopies[] = {
    {psIncludeDir, psIncludeDirCopy},
    {psLibs, psLibsCopy},
    {psFiles, psFilesCopy},
    {psAsemblerOptions, psAsemblerOptionsCopy},
    {psLinkerOptions, psLinkerOptionsCopy},
    {psC89Options, psC89OptionsCopy},
};

enum SourceKind { skNone, skAssembly, skC, skIgnored };

struct Extension {
  const char* text;
  SourceKind kind;
};
const Extension kExtensions[] = {
    {".s", skAssembly}, {".asm", skAssembly}, {".c", skC}, {".h", skIgnored}, {".inc", skIgnored},
};

// The kind of a project file, by the extension of its last component.
SourceKind kindOf(const std::string& path) {
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return skNone;
  const std::string extension = path.substr(dot);
  for (const Extension& e : kExtensions)
    if (extension == e.text) return e.kind;
  return skNone;
}

const std::string& firstOf(const TextList& list) {
  static const std::string kEmpty;
  return list.empty() ? kEmpty : list.front();
}

std::string slashed(std::string path) {
  TProject::CorrectSlaches(path);
  return path;
}

// One shell word: single-quoted, a quote as '\'', and '$' doubled for make.
std::string shellWord(const std::string& text) {
  std::string word = "'";
  for (char c : text) {
    if (c == '\'')
      word += "'\\''";
    else if (c == '$')
      word += "$$";
    else
      word += c;
  }
  return word + "'";
}

// An option text as shell words, split at blanks.
std::string optionWords(const std::string& text) {
  std::string words;
  size_t at = 0;
  while (at < text.size()) {
    if (std::isspace(static_cast<unsigned char>(text[at]))) {
      ++at;
      continue;
    }
    size_t end = at;
    while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end]))) ++end;
    if (!words.empty()) words += ' ';
    words += shellWord(text.substr(at, end - at));
    at = end;
  }
  return words;
}

}  // namespace

std::string TProject::MakeCygWinHappy(std::string path) {
  size_t colon = path.find(':');
  if (colon == std::string::npos) return path;
  path.erase(colon, 1);
  return "/cygdrive/" + path;
}

std::string TProject::PrepareSpacesForMakefile(const std::string& path) {
  std::string escaped;
  for (char c : path) {
    if (c == '$')
      escaped += '$';
    else if (c == ' ' || c == '#' || c == ':' || c == '*' || c == '?' || c == '[')
      escaped += '\\';
    escaped += c;
  }
  return escaped;
}

std::string TProject::SwitchFilePasses(const std::string& folder, const std::string& path) {
  size_t separator = path.find_last_of("/\\");
  return folder + (separator == std::string::npos ? path : path.substr(separator + 1));
}

void TProject::FillMakeFromList(std::ostream& out, const char* prefix, const char* suffix, TextList& list,
                                bool cygdrive, bool escape) {
  for (std::string& element : list) {
    if (element.empty()) continue;
    CorrectSlaches(element);
    if (element.size() > 1 && element.back() == '/') element.pop_back();
    std::string copy = cygdrive ? MakeCygWinHappy(element) : element;
    if (escape) copy = PrepareSpacesForMakefile(copy);
    out << prefix << copy << suffix << ' ';
  }
}

bool TProject::usesGlobalSettings() const { return firstOf(Lists[psIsDefault]) == "TRUE"; }

// All copies or none: restoring from a copy half made would lose values.
void TProject::takeMakeCopies() {
  mMakeCopies = false;
  TextList copies[std::size(kMakeCopies)];
  for (size_t i = 0; i < std::size(kMakeCopies); ++i) copies[i] = Lists[kMakeCopies[i].first];
  for (size_t i = 0; i < std::size(kMakeCopies); ++i) Lists[kMakeCopies[i].second].swap(copies[i]);
  mMakeCopies = true;
}

void TProject::PrepareForMake() {
  takeMakeCopies();

  const bool global = usesGlobalSettings();
  TGlobalSettings& settings = ConfigFileInformation;
  std::string* tools = global ? &settings.BinFolder : Lists[psBinStr].empty() ? nullptr : &Lists[psBinStr].front();
  const std::string code = global ? settings.ProcessorType : firstOf(Lists[psProcessorType]);
  mG3 = code == kG3Code;
  mDebugBuild = global ? settings.DebugBuild : firstOf(Lists[psCompileType]) == "DBG";

  mTools = tools != nullptr ? *tools : std::string();
  if (mTools.find_first_of("/\\") != std::string::npos && mTools.back() != '/' && mTools.back() != '\\') {
    mTools += '/';
    *tools = mTools;
  }
  Lists[psPathToAssembler] = {mTools + "qv-as"};
  Lists[psPathToC89] = {mTools + (mG3 ? "qv-lcc-g3" : "qv-lcc-h3")};
  Lists[psPathToLinker] = {mTools + "qv-ld"};
  Lists[psProjectPath] = {projectFolder()};

  // qv-as takes no processor or debug options: the assembler's list is the
  // user's alone.
  TextList& cOptions = Lists[psC89Options];
  mUserLinkerOptions = Lists[psLinkerOptions].size();
  if (mDebugBuild && !mG3) {
    cOptions.push_back("-g -Wa--enable-hardware-debugging");
    Lists[psLinkerOptions].push_back(mTools + "../lib/QVp5300000002/soft_breakpoints.o");
  } else if (mDebugBuild) {
    cOptions.push_back("-g");
  }
  if (!global) {
    cOptions.push_back(mG3 ? "-target=qvp -Wa--arch=QVp5200000001" : "-target=qvp-h3 -Wa--arch=QVp5300000002");
  } else {
    cOptions.push_back(mG3 ? "-target=qvp" : "-target=qvp-h3");
    cOptions.push_back("-Wa--arch=" + code);
  }
  cOptions.push_front("-lccdir=" + mTools);
  if (global) {
    Lists[psIncludeDir].insert(Lists[psIncludeDir].end(), settings.Includes.begin(), settings.Includes.end());
    Lists[psLibs].insert(Lists[psLibs].end(), settings.Libs.begin(), settings.Libs.end());
  }
}

// What one makefile builds: the sources (assembly first, as their rules
// follow) with their objects, and the objects of the image in file order.
struct TProject::MakePlan {
  std::string folder;  // D, with its final '/'
  std::string image;   // D, E, ".imagebin"
  TextList objects;
  std::vector<std::string> sources;
  std::vector<std::string> sourceObjects;
  size_t assemblySources = 0;
  bool cygdrive = false;

  std::string target(const std::string& path) const {
    return PrepareSpacesForMakefile(cygdrive ? MakeCygWinHappy(path) : path);
  }
  std::string cleanWord(const std::string& path) const { return shellWord(cygdrive ? MakeCygWinHappy(path) : path); }
};

namespace {

// The words of an option and a space; nothing for an option without a
// word, so that an empty value (what a reopened project holds for an option
// never set) writes the same as no value.
void appendOption(std::string& out, const std::string& words) {
  if (!words.empty()) out += words + ' ';
}

// prefix + one shell word per non-empty path, each followed by a space.
void appendPaths(std::string& out, const char* prefix, const TextList& paths) {
  for (const std::string& path : paths)
    if (!path.empty()) out += prefix + shellWord(path) + ' ';
}

}  // namespace

void TProject::planMake(MakePlan& plan) {
  plan.cygdrive = ConfigFileInformation.CygwinPaths;
  for (std::string& element : Lists[psProjectPath]) {
    CorrectSlaches(element);
    if (plan.folder.empty()) plan.folder = element;
  }
  CorrectSlaches(FileName);
  plan.image = plan.folder + baseNameOf(FileName) + ".imagebin";

  TextList& files = Lists[psFiles];
  for (std::string& file : files) CorrectSlaches(file);
  bool hasC = std::any_of(files.begin(), files.end(), [](const std::string& f) { return kindOf(f) == skC; });
  if (hasC) {
    const char* startup = mG3           ? "../lib/QVp5200000001/crt0.o"
                          : mDebugBuild ? "../lib/QVp5300000002/crt0_dbg.o"
                                        : "../lib/QVp5300000002/crt0.o";
    files.push_front(mTools + startup);
  }

  std::vector<std::string> cSources, cObjects;
  for (const std::string& file : files) {
    SourceKind kind = file.empty() ? skIgnored : kindOf(file);
    if (kind == skIgnored) continue;
    if (kind == skNone) {
      plan.objects.push_back(file);
      continue;
    }
    std::string object = SwitchFilePasses(plan.folder, file.substr(0, file.rfind('.')) + ".o");
    (kind == skAssembly ? plan.sources : cSources).push_back(file);
    (kind == skAssembly ? plan.sourceObjects : cObjects).push_back(object);
    plan.objects.push_back(object);
  }
  plan.assemblySources = plan.sources.size();
  plan.sources.insert(plan.sources.end(), cSources.begin(), cSources.end());
  plan.sourceObjects.insert(plan.sourceObjects.end(), cObjects.begin(), cObjects.end());

  for (std::string& libraryFolder : Lists[psLibDir]) {
    CorrectSlaches(libraryFolder);
    if (libraryFolder.size() > 1 && libraryFolder.back() == '/') libraryFolder.pop_back();
  }
}

bool TProject::refuseUnusableNames(const MakePlan& plan) {
  // Sources first: a refusal names what the user gave.
  std::vector<std::string> ruleNames = plan.sources;
  ruleNames.insert(ruleNames.end(), {plan.folder, plan.image});
  ruleNames.insert(ruleNames.end(), plan.objects.begin(), plan.objects.end());
  std::vector<std::string> words = {firstOf(Lists[psPathToAssembler]), firstOf(Lists[psPathToLinker]),
                                    firstOf(Lists[psPathToC89]), mTools};
  for (int slot : {psIncludeDir, psLibDir, psLibs}) words.insert(words.end(), Lists[slot].begin(), Lists[slot].end());

  for (const std::string& name : ruleNames)
    if (qvplugin::holdsAnyOf(name, kRuleUnusable, true) || namesArchiveMember(name)) {
      ErrorText = "Cannot write makefile: unusable name '" + name + "'.";
      return true;
    }
  for (const std::string& word : words)
    if (qvplugin::holdsAnyOf(word, kWordUnusable, true)) {
      ErrorText = "Cannot write makefile: unusable name '" + word + "'.";
      return true;
    }
  return false;
}

// An option is split into shell words at blanks, so only a NUL is left that
// no word can carry: make would stop on it.
bool TProject::refuseUnusableOptions() {
  for (int slot : {psAsemblerOptions, psLinkerOptions, psC89Options})
    for (const std::string& option : Lists[slot])
      if (qvplugin::holdsAnyOf(option, "", true)) {
        ErrorText = "Cannot write makefile: unusable option '" + option + "'.";
        return true;
      }
  return false;
}

bool TProject::refuseSharedObject(const MakePlan& plan) {
  std::map<std::string, size_t> firstSource;
  for (size_t i = 0; i < plan.sourceObjects.size(); ++i) {
    auto found = firstSource.emplace(plan.sourceObjects[i], i);
    if (!found.second) {
      ErrorText = "Cannot write makefile: '" + plan.sources[found.first->second] + "' and '" + plan.sources[i] +
                  "' give one object.";
      return true;
    }
  }
  return false;
}

std::string TProject::imageRule(MakePlan& plan) const {
  std::ostringstream prerequisites;
  FillMakeFromList(prerequisites, "", "", plan.objects, plan.cygdrive, true);
  // The folder is order-only: writing the image into it (a temporary renamed
  // into place) makes the folder newer than the image, which as an ordinary
  // prerequisite would relink the image on every make.
  std::string text = plan.target(plan.image) + " : " + prerequisites.str() + "| " + plan.target(plan.folder) + "\n";
  text += "\t" + shellWord(slashed(firstOf(Lists[psPathToLinker]))) + " ";
  appendPaths(text, "", plan.objects);
  appendPaths(text, "--library-path=", Lists[psLibDir]);
  appendPaths(text, "--library=:", Lists[psLibs]);
  // The user's options, then the soft-breakpoint object: one word.
  size_t index = 0;
  for (const std::string& option : Lists[psLinkerOptions])
    appendOption(text, index++ < mUserLinkerOptions ? optionWords(option) : shellWord(option));
  return text + " --output=" + shellWord(plan.image) + "\n";
}

std::string TProject::sourceRule(const MakePlan& plan, size_t source) const {
  const std::string& path = plan.sources[source];
  const std::string& object = plan.sourceObjects[source];
  std::string text = plan.target(object) + " : " + plan.target(path) + "\n\t";
  const TextList& includes = Lists[psIncludeDir];
  if (source < plan.assemblySources) {
    text += shellWord(slashed(firstOf(Lists[psPathToAssembler]))) + " " + shellWord(path) + " ";
    appendPaths(text, "--include-path=", includes);
    for (const std::string& option : Lists[psAsemblerOptions]) appendOption(text, optionWords(option));
    return text + " --output=" + shellWord(object) + "\n";
  }
  text += shellWord(slashed(firstOf(Lists[psPathToC89]))) + " ";
  // The first C option is "-lccdir=" and the tools folder: one word.
  size_t index = 0;
  for (const std::string& option : Lists[psC89Options])
    appendOption(text, index++ == 0 ? shellWord(option) : optionWords(option));
  text += " -c " + shellWord(path) + " ";
  appendPaths(text, " -I", includes);
  return text + " -o " + shellWord(object) + "\n";
}

std::string TProject::makefileText(MakePlan& plan) const {
  std::string text = imageRule(plan);
  text += plan.target(plan.folder) + " :\n";
  text += "\tmkdir -p " + shellWord(plan.cygdrive ? MakeCygWinHappy(plan.folder) : plan.folder) + "\n";
  for (size_t source = 0; source < plan.sources.size(); ++source) text += sourceRule(plan, source);
  text += "\nclean : \n\trm -f " + plan.cleanWord(plan.image) + " ";
  for (const std::string& object : plan.sourceObjects) text += plan.cleanWord(object) + " ";
  return text;
}

// Swapping back allocates nothing, so it also serves after a failed
// allocation; the copy slots are left holding the build form.
void TProject::restoreAfterMake() {
  if (!mMakeCopies) return;
  for (const auto& slots : kMakeCopies) Lists[slots.first].swap(Lists[slots.second]);
  mMakeCopies = false;
}

bool TProject::GenerateMakeFile() {
  try {
    return generateMakeFile();
  } catch (const std::bad_alloc&) {
    // A project too large for the memory left: refused, and kept whole.
    restoreAfterMake();
    ErrorText = kNoMemory;
    return false;
  }
}

bool TProject::generateMakeFile() {
  // The makefile and the objects go to the project's folder, which only an
  // absolute name fixes (a bare "demo.proj" would give "/").
  const std::string name = slashed(FileName);
  if (isUnnamed(*this) || name.empty() || name[0] != '/') {
    ErrorText = kCannotWrite;
    return false;
  }
  PrepareForMake();
  MakePlan plan;
  planMake(plan);
  bool written = false;
  if (!refuseUnusableNames(plan) && !refuseUnusableOptions() && !refuseSharedObject(plan)) {
    written = qvplugin::replaceFile(plan.folder + "makefile", FileOutput(makefileText(plan)));
    if (written)
      Lists[psObjectFiles].swap(plan.objects);
    else
      ErrorText = kCannotWrite;
  }
  restoreAfterMake();
  return written;
}
