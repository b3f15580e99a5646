// The debugger functions of libqvdbg.so, through which the IDE plug-in
// loads an image and drives one debug session from its own thread. Step,
// run, continue, command lines and the plug-in's own jobs run on one worker
// thread; the worker answers a step, run or continue through the plug-in's
// TDBGParrent. Everything else runs at once on the caller's thread.
//
// On examples/sum.s, assembled and linked in /w/p (its total at 0x88):
//
//   struct Panel : TDBGParrent {
//     int ReportPosition(char* file, unsigned line, bool valid) override;
//   } panel;
//   char file[1024], name[] = "sum.s";
//   Init("/w/p/sum.bin");                           // true
//   PlBreak(name, 24);
//   PlContinue(file, nullptr, nullptr, &panel);
//   // on the worker: panel.ReportPosition("/w/p/sum.s", 24, true)
//   // once that call has returned, on the caller's thread:
//   Print("*(int*)0x88", 1);                        // "0": before the loop
//   ClearBreaks();
//   PlContinue(file, nullptr, nullptr, &panel);
//   // panel.ReportPosition("/w/p/sum.s", 42, false): the end
//   Print("*(int*)0x88", 1);                        // "26"
//   DeInit();
//
// This header also brings in the project functions (qvplugin_api.h): the
// library exports both groups, PFileOutput, ConfigFile and PrepFileOutput,
// and nothing else.
#pragma once

#include <cstdint>
#include <list>
#include <string>

#include "qvplugin_api.h"
#include "qvplugin_export.h"

// The plug-in's answer object. The bridge calls ReportPosition only: on the
// worker after a step, run or continue, and on the caller's thread after a
// successful PlJump. The result is ignored.
class TDBGParrent {
 public:
  virtual int ReportPosition(char* file, unsigned line, bool valid) = 0;

 protected:
  ~TDBGParrent() = default;
};

// Session. Init loads an image (false: none loaded, nothing printed);
// DeInit stops the target and ends the session and every thread of ours.
QVPLUGIN_API bool Init(const char* path);
QVPLUGIN_API void DeInit();

// At once, on the caller's thread. Before Init, after DeInit and while a
// worker job runs they do nothing and give false or null (PlStop works
// during a job: it is how a running continue is stopped). Null pointers
// are refused the same way. A file buffer receives a source file name of at
// most 1023 characters and the terminator.
QVPLUGIN_API void ClearBreaks();
QVPLUGIN_API bool PlStop(char* file, uint64_t* line, bool* valid);
QVPLUGIN_API void PlBreak(char* file, int line);
QVPLUGIN_API bool PlJump(char* file, unsigned line, TDBGParrent* parent);
QVPLUGIN_API char* Print(const char* expression, int format);
QVPLUGIN_API void PlSet(char* destination, char* value);
QVPLUGIN_API void FreeCharString();
QVPLUGIN_API std::list<std::string>* PlLoadFiles();
QVPLUGIN_API void PlSetCell(int cell);
QVPLUGIN_API void* ConnectByJtagPart1(uint32_t* a, uint32_t* b);
QVPLUGIN_API void ConnectByJtagPart2(uint32_t a, uint32_t b);

// Worker jobs: dropped while another job runs. The source file of the next
// paragraph goes into `file` (at most 1023 characters and the terminator),
// then to parent->ReportPosition with its line and whether it is valid; the
// two middle pointers are not used. Step modes: 0 step, 1 over, 2 out.
QVPLUGIN_API void PlStep(char* file, uint64_t* unusedLine, bool* unusedValid, TDBGParrent* parent,
                         int mode);
QVPLUGIN_API void PlRun(char* file, uint64_t* unusedLine, bool* unusedValid, TDBGParrent* parent);
QVPLUGIN_API void PlContinue(char* file, uint64_t* unusedLine, bool* unusedValid,
                             TDBGParrent* parent);
// A console command line; "quit" ends the host process with status 1, and
// a line longer than the console's 1023 characters is refused whole.
QVPLUGIN_API void PlPutCMD(std::string line);
// function(argument) on the worker, with or without a session.
QVPLUGIN_API void PlExecute(void* argument, void (*function)(void*));
QVPLUGIN_API void PlExecute2(void* first, void* second, void (*function)(void*));
