// The IDE bridge (qvplugin_ide.h): one debugger interface kept between the
// plug-in's calls, and one worker thread for the calls that let the target
// run, so the IDE stays responsive.
//
//   PlContinue(file, 0, 0, panel)   caller: Thfree true -> false, start job
//                                   worker: Interface->PlContinue(file, ...)
//                                           panel->ReportPosition(file, 24, true)
//                                           Thfree := true (its last act)
//   PlStop(file, &line, &valid)     caller: stops the target; the job ends
//
// A job holds copies of its arguments. While it runs, every caller-thread
// function but PlStop and DeInit behaves as without an interface, so the
// caller never races the worker over the interface. No exception leaves an
// exported function.
//
// The plug-in calls from one thread, but a host may call from several: the
// session lock makes Init, DeInit and the other caller-thread functions take
// turns, so one of several Inits wins, the others see a live session and
// fail, and several DeInits end the one session once. Worker jobs never
// take it (DeInit holds it while it waits for the worker).
#include "qvplugin_ide.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "qvdbg_interface.h"
#include "qvdbg_line_output.h"
#include "qvplugin_ide_state.h"

namespace qvplugin {

std::string BinPath;
std::atomic<bool> Inicialized{false};
TInterface* Interface = nullptr;
boost::thread Thread;
std::atomic<bool> Thfree{true};
std::string* ErrorMesageFromModelToGeany = nullptr;
uint64_t CurrentLine = 0;
bool NextPosIsValid = false;
int DataPrintingType = 0;
bool DataPrintingTypeWasSetByLabel = false;
std::list<std::string> Files;

}  // namespace qvplugin

using namespace qvplugin;

namespace {

// DeInit's own buffer: the longest source file name the interface writes.
constexpr size_t kFileBufferSize = 1024;
constexpr auto kStopPoll = std::chrono::milliseconds(10);

// The library's text (the worker's reports and command output, the model
// thread's trace) reaches the host's std::cout a whole line at a time, so no
// thread's line is cut by another's. std::cout keeps the buffer the host
// gave it: the host's own text is neither held back nor redirected.
struct TLibraryOutput {
  TLineStream lines{std::cout};
  TLibraryOutput() { SendDebuggerOutputTo(lines); }
  ~TLibraryOutput() { SendDebuggerOutputTo(std::cout); }
} gLibraryOutput;

// Set on the worker thread: a job must not wait for itself to end.
thread_local bool tOnWorker = false;

// Taken by every caller-thread function for its whole call; recursive, as
// the plug-in's ReportPosition may call back into the library from PlJump.
std::recursive_mutex gSessionMutex;

// The session lock, on a caller's thread; none on the worker, whose jobs
// run while DeInit holds it.
std::unique_lock<std::recursive_mutex> sessionLock() {
  if (tOnWorker) return std::unique_lock<std::recursive_mutex>();
  return std::unique_lock<std::recursive_mutex>(gSessionMutex);
}

template <typename Body>
auto shielded(decltype(std::declval<Body>()()) refused, Body body) noexcept {
  try {
    return body();
  } catch (...) {
    return refused;
  }
}

template <typename Body>
void shielded(Body body) noexcept {
  try {
    body();
  } catch (...) {
  }
}

// A session the caller may use now: loaded, and no job running on it.
bool usable() { return Inicialized.load(std::memory_order_acquire) && Thfree.load(std::memory_order_acquire); }

void joinWorker() {
  if (Thread.joinable()) Thread.join();
}

void runJob(const std::function<void()>& job) noexcept {
  tOnWorker = true;
  try {
    job();
  } catch (...) {
  }
  Thfree.store(true, std::memory_order_release);
}

// Starts `job` on a new worker thread, or drops it while one runs. A stop
// from now on is for this job, even before it starts running the target.
void startJob(std::function<void()> job) {
  if (!Thfree.exchange(false, std::memory_order_acq_rel)) return;
  if (Interface != nullptr) Interface->Bridge.StopRequest = false;
  try {
    joinWorker();
    Thread = boost::thread([job = std::move(job)] { runJob(job); });
  } catch (...) {
    Thfree.store(true, std::memory_order_release);
  }
}

// Worker: where the program goes on, to the plug-in.
void reportPosition(TDBGParrent* parent, char* file) {
  parent->ReportPosition(file, static_cast<unsigned>(CurrentLine), NextPosIsValid);
}

void copyPrintingType() {
  DataPrintingType = Interface->DataPrintingType;
  DataPrintingTypeWasSetByLabel = Interface->DataPrintingTypeWasSetByLabel;
}

// Source file names given to the session are normalised as the project
// functions do (with a project open, every backslash becomes '/'); CheckSlach
// keeps the length, so the text goes back into the same buffer.
void normaliseFileName(char* name) {
  std::string text = name;
  CheckSlach(text);
  std::memcpy(name, text.data(), std::min(text.size(), std::strlen(name)));
}

void endSession() {
  delete Interface;
  Interface = nullptr;
  Inicialized.store(false, std::memory_order_release);
}

}  // namespace

bool Init(const char* path) {
  return shielded(false, [&] {
    const auto lock = sessionLock();
    if (path == nullptr || Inicialized.load(std::memory_order_acquire)) return false;
    BinPath = path;  // the interface keeps a pointer to it
    auto loaded = std::make_unique<TInterface>(&BinPath[0]);
    loaded->FileNameHook = normaliseFileName;
    loaded->PluginLoadFlag = true;
    loaded->LoadFile();
    if (!loaded->PluginLoadFlag) return false;  // the destructor releases the load
    Interface = loaded.release();
    ErrorMesageFromModelToGeany = Interface->ModelErrorText;
    Inicialized.store(true, std::memory_order_release);
    return true;
  });
}

void DeInit() {
  shielded([] {
    const auto lock = sessionLock();
    if (tOnWorker) return;
    if (!Inicialized.load(std::memory_order_acquire)) {
      // No session; a plug-in job may still run: the host may unload us next.
      while (!Thfree.load(std::memory_order_acquire)) std::this_thread::sleep_for(kStopPoll);
      joinWorker();
      return;
    }
    char file[kFileBufferSize] = {};
    uint64_t line = 0;
    bool valid = false;
    Interface->PlStop(file, &line, &valid);
    while (!Thfree.load(std::memory_order_acquire)) {
      std::this_thread::sleep_for(kStopPoll);
      Interface->PlStop(file, &line, &valid);
    }
    Thfree.store(false, std::memory_order_relaxed);
    joinWorker();
    try {
      Thread = boost::thread(endSession);
      Thread.join();
    } catch (...) {
      if (Inicialized.load()) endSession();
    }
    ErrorMesageFromModelToGeany = nullptr;
    Thfree.store(true, std::memory_order_release);
  });
}

void ClearBreaks() {
  shielded([] {
    const auto lock = sessionLock();
    if (usable()) Interface->ClearBreaks();
  });
}

bool PlStop(char* file, uint64_t* line, bool* valid) {
  return shielded(false, [&] {
    const auto lock = sessionLock();
    if (file == nullptr || line == nullptr || valid == nullptr) return false;
    if (!Inicialized.load(std::memory_order_acquire)) return false;
    return Interface->PlStop(file, line, valid);
  });
}

void PlBreak(char* file, int line) {
  shielded([&] {
    const auto lock = sessionLock();
    if (file == nullptr || !usable()) return;
    // The name is normalised in a copy (the plug-in may pass a literal) and
    // written back only when that changed it.
    const size_t length = std::strlen(file);
    std::vector<char> name(file, file + length + 1);
    if (!Interface->SetFileByName(name.data())) return;
    if (std::strlen(name.data()) == length && std::memcmp(name.data(), file, length) != 0)
      std::memcpy(file, name.data(), length);
    Interface->SetBreak(static_cast<unsigned long>(line));
  });
}

bool PlJump(char* file, unsigned line, TDBGParrent* parent) {
  return shielded(false, [&] {
    const auto lock = sessionLock();
    if (file == nullptr || parent == nullptr || !usable()) return false;
    uint64_t address = 0;
    if (!Interface->PlJump(std::string(file), line, &address)) return false;
    uint64_t at = 0;
    bool epilogue = false;
    Interface->DefinePositionInFileByAddress(file, &at, address, &epilogue);
    parent->ReportPosition(file, static_cast<unsigned>(at), true);
    return true;
  });
}

char* Print(const char* expression, int format) {
  return shielded(static_cast<char*>(nullptr), [&]() -> char* {
    const auto lock = sessionLock();
    if (expression == nullptr || !usable()) return nullptr;
    DataPrintingTypeWasSetByLabel = false;
    Interface->DataPrintingTypeWasSetByLabel = false;
    std::string text = expression;
    const char* result = Interface->PlPrint(&text, format);
    copyPrintingType();
    return const_cast<char*>(result);  // the interface's PrintResult
  });
}

void PlSet(char* destination, char* value) {
  shielded([&] {
    const auto lock = sessionLock();
    if (destination == nullptr || value == nullptr || !usable()) return;
    DataPrintingTypeWasSetByLabel = false;
    Interface->DataPrintingTypeWasSetByLabel = false;
    Interface->PlSet(destination, value);
    copyPrintingType();
  });
}

void FreeCharString() {}

std::list<std::string>* PlLoadFiles() {
  return shielded(&Files, [] {
    const auto lock = sessionLock();
    if (usable()) Interface->PlLoadFiles(&Files);
    return &Files;
  });
}

void PlSetCell(int cell) {
  shielded([&] {
    const auto lock = sessionLock();
    if (usable()) Interface->SetCell(cell);
  });
}

void* ConnectByJtagPart1(uint32_t* a, uint32_t* b) {
  return shielded(static_cast<void*>(nullptr), [&] {
    const auto lock = sessionLock();
    return usable() ? Interface->Bridge.ConnectByJtagPart1(a, b) : nullptr;
  });
}

void ConnectByJtagPart2(uint32_t a, uint32_t b) {
  shielded([&] {
    const auto lock = sessionLock();
    if (usable()) Interface->Bridge.ConnectByJtagPart2(a, b);
  });
}

void PlStep(char* file, uint64_t*, bool*, TDBGParrent* parent, int mode) {
  shielded([&] {
    const auto lock = sessionLock();
    if (file == nullptr || parent == nullptr || mode < 0 || mode > 2 || !usable()) return;
    startJob([file, parent, mode] {
      if (!Inicialized.load(std::memory_order_acquire)) return;
      Interface->PlStep(file, &CurrentLine, &NextPosIsValid, mode);
      reportPosition(parent, file);
    });
  });
}

void PlRun(char* file, uint64_t*, bool*, TDBGParrent* parent) {
  shielded([&] {
    const auto lock = sessionLock();
    if (file == nullptr || parent == nullptr || !usable()) return;
    startJob([file, parent] {
      if (!Inicialized.load(std::memory_order_acquire)) return;
      Interface->PlRun(file, &CurrentLine, &NextPosIsValid);
      reportPosition(parent, file);
    });
  });
}

void PlContinue(char* file, uint64_t*, bool*, TDBGParrent* parent) {
  shielded([&] {
    const auto lock = sessionLock();
    if (file == nullptr || parent == nullptr || !usable()) return;
    startJob([file, parent] {
      if (!Inicialized.load(std::memory_order_acquire)) return;
      NextPosIsValid = true;
      Interface->PlContinue(file, &CurrentLine, &NextPosIsValid);
      reportPosition(parent, file);
    });
  });
}

void PlPutCMD(std::string line) {
  shielded([&] {
    const auto lock = sessionLock();
    if (!usable()) return;
    startJob([line = std::move(line)] {
      if (Inicialized.load(std::memory_order_acquire)) Interface->PlPutCMD(line);
    });
  });
}

void PlExecute(void* argument, void (*function)(void*)) {
  shielded([&] {
    const auto lock = sessionLock();
    if (function == nullptr) return;
    startJob([argument, function] { function(argument); });
  });
}

void PlExecute2(void* first, void* second, void (*function)(void*)) {
  shielded([&] {
    const auto lock = sessionLock();
    if (function == nullptr) return;
    startJob([first, second, function] {
      function(first);
      function(second);
    });
  });
}
