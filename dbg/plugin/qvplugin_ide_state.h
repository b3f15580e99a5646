// The state behind the IDE bridge (qvplugin_ide.h): one debugger interface
// per process and the worker that runs step, run, continue, command lines
// and the plug-in's jobs. Not exported: the library's tests that link the
// bridge statically read it.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <string>

#include <boost/thread/thread.hpp>

class TInterface;

namespace qvplugin {

extern std::string BinPath;             // the image path of the live interface
extern std::atomic<bool> Inicialized;   // a loaded interface lives
extern TInterface* Interface;           // owned while Inicialized
extern boost::thread Thread;            // the last worker job
extern std::atomic<bool> Thfree;        // no worker job runs
extern std::string* ErrorMesageFromModelToGeany;  // the model's error text
extern uint64_t CurrentLine;            // worker: line of the next paragraph
extern bool NextPosIsValid;             // worker: the next address is set
extern int DataPrintingType;            // copied after Print and PlSet
extern bool DataPrintingTypeWasSetByLabel;
extern std::list<std::string> Files;    // filled by PlLoadFiles

}  // namespace qvplugin
