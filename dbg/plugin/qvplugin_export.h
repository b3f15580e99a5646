// The mark of the functions that the IDE plug-in binds by name: C linkage
// and default visibility, so they stay reachable from a shared library
// built with hidden symbols.
//
//   QVPLUGIN_API bool ProjMake();
#pragma once

#define QVPLUGIN_VISIBLE __attribute__((visibility("default")))
#define QVPLUGIN_API extern "C" QVPLUGIN_VISIBLE
