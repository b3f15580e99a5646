// The functions through which the IDE plug-in manages projects: open,
// create, choose, edit, save and build them, and keep the global settings
// and the list of open projects in the settings file.
//
//   OpenResentProj();                    // settings and last session's projects
//   std::string why;
//   if (ProjInitOpen(why, "/w/p/demo.proj")) report(why);
//   ProjDefineHeadder("Files#")->push_back("/w/p/src/a.s");
//   ProjSave(nullptr);  ProjMake();      // demo.proj and /w/p/makefile
//   ProjDeInitAll();                     // settings and project list written
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "qvplugin_export.h"
#include "qvplugin_project.h"
#include "qvplugin_settings.h"

// The open projects, in the order they were added, and the current one.
// Not exported: the plug-in chooses with SetPointer and SetPointerByName.
extern std::vector<std::unique_ptr<TProject>> PList;
extern TProject* Project;

// UTF-8 to the user's code page; PrepFileOutput points at it. Both have C++
// names: a plug-in linked with the library reaches them as declared here,
// dlsym only by their mangled names (libqvdbg.map lists them).
QVPLUGIN_VISIBLE std::string PFileOutput(const std::string& text);
extern QVPLUGIN_VISIBLE std::string (*PrepFileOutput)(const std::string& text);

QVPLUGIN_API bool ProjInitNew(std::string& errorText);
QVPLUGIN_API bool ProjInitOpen(std::string& errorText, const char* path);
QVPLUGIN_API void SetPointer(TProject* project);
QVPLUGIN_API bool SetPointerByName(const char* path);
QVPLUGIN_API bool ProjIsInizialized();
QVPLUGIN_API std::string* GetName();
QVPLUGIN_API bool ProjSave(const char* path);
QVPLUGIN_API bool ProjMake();
QVPLUGIN_API void ProjDeInit();
QVPLUGIN_API TextList* ProjDefineHeadder(const char* key);

QVPLUGIN_API void GetIncludeDirs(std::string& out);
QVPLUGIN_API void GetLibDirs(std::string& out);
QVPLUGIN_API void GetLibs(std::string& out);
QVPLUGIN_API void GetFiles(std::string& out);
QVPLUGIN_API void GetObjectFiles(std::string& out);
QVPLUGIN_API void GetProjectPath(std::string& out);
QVPLUGIN_API void GetLanguage(std::string& out);
QVPLUGIN_API void GetAsemblerOptions(std::string& out);
QVPLUGIN_API void GetLinkerOptions(std::string& out);
QVPLUGIN_API void CheckSlach(std::string& text);

QVPLUGIN_API void RestorGlobalSettingsToDefault();
QVPLUGIN_API bool OpenResentProj();
QVPLUGIN_API void ProjDeInitAll();

// The user's code page to UTF-8. A string result has no C form; the
// plug-in is C++ and binds it by this name.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wreturn-type-c-linkage"
#endif
QVPLUGIN_API std::string PFilePrintOutput(const char* text);
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
