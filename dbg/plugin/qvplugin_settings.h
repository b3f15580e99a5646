// The global build settings of the IDE plug-in and the settings file that
// keeps them, with the list of open projects, from one IDE run to the next.
//
//   Geany qv-dbg plugin v1.4.2
//   qv-as
//   ../bin/
//   ...
//   Includes#/opt/d6/include;
//
//   FuncModel
//   ...
//   @Projects@
//   /w/p/demo.proj
//   @END@
#pragma once

#include <string>
#include <vector>

#include "qvplugin_export.h"
#include "qvplugin_project.h"

struct TGlobalSettings {
  std::string AssemblerName;
  std::string BinFolder;
  std::string CompilerName;
  std::string SettingText;
  bool DebugBuild = false;
  TextList Includes;
  int UseJtag = 0;
  bool CygwinPaths = false;
  TextList Libs;
  std::string LinkerName;
  std::string LoaderName;
  bool SettingFlagB = false;
  std::string ProcessorType;
  bool SettingFlagA = false;
  bool SettingFlagC = false;
};

// Not exported: only the library's own code reads and writes it.
extern TGlobalSettings ConfigFileInformation;

// The settings file's path as the plug-in sets it; null: the default place.
extern QVPLUGIN_VISIBLE const char* ConfigFile;

namespace qvplugin {

// The settings file: ConfigFile, else "geany/plugins/QV.log" under
// $APPDATA, $XDG_CONFIG_HOME or $HOME/.config (the first that is an
// absolute path); empty when there is none.
std::string settingsPath();

// Reads the settings file into ConfigFileInformation (defaults first) and
// the project list into `projects`; false when the file cannot be read or
// does not list projects.
bool readSettings(const std::string& path, std::vector<std::string>& projects);

// The settings text with the given project list; false (text unusable) when
// a value would break the lines or records on reading.
bool formatSettings(const std::vector<std::string>& projects, std::string& text);

}  // namespace qvplugin
