// The plug-in settings file (see qvplugin_settings.h): one table gives the
// order of its lines and records, for reading and for writing.
#include "qvplugin_settings.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "qvplugin_text_file.h"

// Turns the global settings object into text and back, together with a list of project names, and
// works out where that text is kept. The format is positional: a version line, the fields in table
// order, then the names between two marks, so reader and writer stay in step by walking the same
// table. Reading stores straight into the global object, while formatting only reads it and hands
// the text to its caller.
TGlobalSettings ConfigFileInformation;
const char* ConfigFile = nullptr;

namespace qvplugin {

namespace {

const char* const kVersions[] = {"Geany qv-dbg plugin v1.1", "Geany qv-dbg plugin v1.4", "Geany qv-dbg plugin v1.4.2"};
const char* const kCurrentVersion = kVersions[2];
const char* const kProjectsMark = "@Projects@";
const char* const kEndMark = "@END@";

enum FieldKind { fkText, fkFlag, fkJtag, fkList };

// Only the member pointer that matches `kind` is set; the others are null and must not be applied,
// so `kind` has to be tested first.
struct Field {
  FieldKind kind;
  std::string TGlobalSettings::*text;
  bool TGlobalSettings::*flag;
  TextList TGlobalSettings::*list;
  const char* key;  // record key of a list
};

constexpr Field text(std::string TGlobalSettings::*member) { return {fkText, member, nullptr, nullptr, nullptr}; }
constexpr Field flag(bool TGlobalSettings::*member) { return {fkFlag, nullptr, member, nullptr, nullptr}; }
constexpr Field list(TextList TGlobalSettings::*member, const char* key) {
  return {fkList, nullptr, nullptr, member, key};
}
constexpr Field jtag() { return {fkJtag, nullptr, nullptr, nullptr, nullptr}; }

// Lines 2 to 16 of the file, a record counting as one; line 16 only in
// the current version.
const Field kFields[] = {
    text(&TGlobalSettings::AssemblerName),
    text(&TGlobalSettings::BinFolder),
    text(&TGlobalSettings::CompilerName),
    text(&TGlobalSettings::SettingText),
    flag(&TGlobalSettings::DebugBuild),
    list(&TGlobalSettings::Includes, "Includes#"),
    jtag(),
    flag(&TGlobalSettings::CygwinPaths),
    list(&TGlobalSettings::Libs, "Libs#"),
    text(&TGlobalSettings::LinkerName),
    text(&TGlobalSettings::LoaderName),
    flag(&TGlobalSettings::SettingFlagB),
    text(&TGlobalSettings::ProcessorType),
    flag(&TGlobalSettings::SettingFlagA),
    flag(&TGlobalSettings::SettingFlagC),
};
// Drops just the last table entry, 15 - 1 = 14 fields, so a new field needs this count and the
// version test in readSettings adapted together.
const size_t kOlderVersionFields = std::size(kFields) - 1;

const char* truth(bool value) { return value ? "TRUE" : "FALSE"; }

// An unset variable and a relative path both give an empty string, which makes settingsPath try
// its next choice.
std::string absoluteEnv(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] == '/' ? std::string(value) : std::string();
}

// A list takes its text up to the ';' plus two line ends, matching what FillFealdFromList writes;
// every other kind takes one line.
void readField(std::istream& in, const Field& field, TGlobalSettings& settings, TProject& records) {
  if (field.kind == fkList) {
    records.GetRecord(in, field.key, settings.*field.list);
    return;
  }
  std::string line;
  readLine(in, line);
  switch (field.kind) {
    case fkText: settings.*field.text = line; break;
    case fkFlag: settings.*field.flag = line == "TRUE"; break;
    // Only 1 and 0 survive a round trip: writeField stores any value other than 1 as "FuncModel",
    // which comes back as 0.
    case fkJtag: settings.UseJtag = line == "JTAG" ? 1 : 0; break;
    case fkList: break;
  }
}

// A text line may not hold a line end; a list value not ',' or ';' either.
bool writeField(std::ostream& out, const Field& field, const TGlobalSettings& settings) {
  switch (field.kind) {
    case fkText:
      // A line end inside the value would push every later field down a line.
      if (holdsAnyOf(settings.*field.text, "\n\r")) return false;
      out << settings.*field.text << '\n';
      return true;
    case fkFlag: out << truth(settings.*field.flag) << '\n'; return true;
    case fkJtag: out << (settings.UseJtag == 1 ? "JTAG" : "FuncModel") << '\n'; return true;
    case fkList:
      for (const std::string& value : settings.*field.list)
        if (holdsAnyOf(value, ",;\n\r")) return false;
      TProject::FillFealdFromList(out, field.key, settings.*field.list);
      return true;
  }
  return false;
}

}  // namespace

// With only HOME=/home/u set, the result is /home/u/.config/geany/plugins/QV.log; an empty result
// means no base folder was found.
std::string settingsPath() {
  if (ConfigFile != nullptr && ConfigFile[0] != '\0') return ConfigFile;
  std::string base = absoluteEnv("APPDATA");
  if (base.empty()) base = absoluteEnv("XDG_CONFIG_HOME");
  if (base.empty()) {
    base = absoluteEnv("HOME");
    if (base.empty()) return std::string();
    base += "/.config";
  }
  return base + "/geany/plugins/QV.log";
}

bool readSettings(const std::string& path, std::vector<std::string>& projects) {
  projects.clear();
  std::ifstream in;
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) in.open(path, std::ios::binary);
  if (!in.is_open()) return false;
  std::string line;
  readLine(in, line);
  // One past the last index stands for "no version matched".
  size_t version = std::size(kVersions);
  for (size_t i = 0; i < std::size(kVersions); ++i)
    if (line == kVersions[i]) version = i;
  if (version == std::size(kVersions)) return false;

  TGlobalSettings& settings = ConfigFileInformation;
  // Serves only to call GetRecord, whose error state stays in this object.
  TProject records;
  bool current = version == std::size(kVersions) - 1;
  for (size_t i = 0; i < (current ? std::size(kFields) : kOlderVersionFields); ++i)
    readField(in, kFields[i], settings, records);
  // Older files have no line for this flag, so it gets a fixed value.
  if (!current) settings.SettingFlagC = true;

  // Fields are already stored when this check returns false. Past it, a missing end mark is
  // accepted and the names run to the end of the file.
  if (!readLine(in, line) || line != kProjectsMark) return false;
  while (readLine(in, line) && line != kEndMark) projects.push_back(line);
  return true;
}

bool formatSettings(const std::vector<std::string>& projects, std::string& text) {
  std::ostringstream out;
  out << kCurrentVersion << '\n';
  for (const Field& field : kFields)
    if (!writeField(out, field, ConfigFileInformation)) return false;
  out << kProjectsMark << '\n';
  for (const std::string& name : projects) {
    if (holdsAnyOf(name, "\n\r")) return false;
    out << name << '\n';
  }
  out << kEndMark;
  // Assigned only after every value has passed, so a refusal leaves the caller's text untouched.
  text = out.str();
  return true;
}

}  // namespace qvplugin
