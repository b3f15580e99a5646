// The IDE plug-in's view of libqvdbg.so for the tests: the library opened
// with dlopen and every export bound by dlsym, a TDBGParrent that records
// each report (and can hold the worker inside one), and images assembled
// and linked by the real qv-as and qv-ld.
//
//   ide_test::Library lib;                        // dlopen + dlsym, or lib.error
//   ide_test::Recorder panel;
//   lib.Init(image.c_str());
//   lib.PlContinue(file, nullptr, nullptr, &panel);
//   panel.waitFor(1);                             // {"sum.s", 24, true, worker}
#pragma once

#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qv_test_support.h"
#include "qvplugin_ide.h"

namespace ide_test {

using namespace std::chrono_literals;

// The C-linkage exports, bound by their own names.
#define QV_IDE_C_EXPORTS(X)                                                                        \
  X(ProjInitNew) X(ProjInitOpen) X(SetPointer) X(SetPointerByName) X(ProjIsInizialized) X(GetName) \
  X(ProjSave) X(ProjMake) X(ProjDeInit) X(ProjDefineHeadder) X(GetIncludeDirs) X(GetLibDirs)       \
  X(GetLibs) X(GetFiles) X(GetObjectFiles) X(GetProjectPath) X(GetLanguage) X(GetAsemblerOptions)  \
  X(GetLinkerOptions) X(CheckSlach) X(RestorGlobalSettingsToDefault) X(OpenResentProj)             \
  X(ProjDeInitAll) X(PFilePrintOutput) X(Init) X(DeInit) X(ClearBreaks) X(PlStop) X(PlBreak)       \
  X(PlJump) X(Print) X(PlSet) X(FreeCharString) X(PlLoadFiles) X(PlSetCell) X(ConnectByJtagPart1)  \
  X(ConnectByJtagPart2) X(PlStep) X(PlRun) X(PlContinue) X(PlPutCMD) X(PlExecute) X(PlExecute2)

// The C++ names: PFileOutput(std::string const&) and the PrepFileOutput
// pointer, whose type carries the abi:cxx11 tag.
constexpr const char* kPFileOutputSymbol = "_Z11PFileOutputRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE";
constexpr const char* kPrepFileOutputSymbol = "_Z14PrepFileOutputB5cxx11";

// Every name the library may export, and nothing else.
inline std::vector<std::string> exportedNames() {
  std::vector<std::string> names = {
#define QV_IDE_NAME(name) #name,
      QV_IDE_C_EXPORTS(QV_IDE_NAME)
#undef QV_IDE_NAME
          "ConfigFile",
      kPFileOutputSymbol, kPrepFileOutputSymbol};
  return names;
}

class Library {
 public:
  Library() {
    mHandle = dlopen(QV_LIBQVDBG_PATH, RTLD_NOW | RTLD_LOCAL);
    if (mHandle == nullptr) {
      error = dlerror();
      return;
    }
#define QV_IDE_BIND(name) bind(name, #name);
    QV_IDE_C_EXPORTS(QV_IDE_BIND)
#undef QV_IDE_BIND
    bind(PFileOutput, kPFileOutputSymbol);
    bind(PrepFileOutput, kPrepFileOutputSymbol);
    bind(ConfigFile, "ConfigFile");
  }
  ~Library() { close(); }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  bool ok() const { return error.empty(); }

  // Ends the session, then unloads: no thread of the library may be left to
  // run unmapped code. (ProjDeInitAll writes the settings file: the tests
  // that open projects call it themselves, with ConfigFile set.)
  void close() {
    if (mHandle == nullptr) return;
    if (ok()) {
      DeInit();
      *ConfigFile = nullptr;
    }
    dlclose(mHandle);
    mHandle = nullptr;
  }

#define QV_IDE_MEMBER(name) decltype(&::name) name = nullptr;
  QV_IDE_C_EXPORTS(QV_IDE_MEMBER)
#undef QV_IDE_MEMBER
  std::string (*PFileOutput)(const std::string&) = nullptr;
  std::string (**PrepFileOutput)(const std::string&) = nullptr;
  const char** ConfigFile = nullptr;
  std::string error;

 private:
  template <typename Pointer>
  void bind(Pointer& to, const char* name) {
    to = reinterpret_cast<Pointer>(dlsym(mHandle, name));
    if (to == nullptr && error.empty()) error = std::string("no export ") + name;
  }

  void* mHandle = nullptr;
};

struct Report {
  std::string file;
  unsigned line;
  bool valid;
  std::thread::id thread;
};

// The plug-in's answer object. hold() makes the next reports wait inside
// ReportPosition, on the worker, until release().
class Recorder : public TDBGParrent {
 public:
  int ReportPosition(char* file, unsigned line, bool valid) override {
    std::unique_lock<std::mutex> lock(mMutex);
    mReports.push_back({file != nullptr ? file : "(null)", line, valid, std::this_thread::get_id()});
    mChanged.notify_all();
    mChanged.wait(lock, [this] { return !mHolding; });
    return 0;
  }

  void hold() {
    std::lock_guard<std::mutex> lock(mMutex);
    mHolding = true;
  }
  void release() {
    std::lock_guard<std::mutex> lock(mMutex);
    mHolding = false;
    mChanged.notify_all();
  }
  // True once `count` reports arrived (within a generous time).
  bool waitFor(size_t count, std::chrono::milliseconds limit = 20s) {
    std::unique_lock<std::mutex> lock(mMutex);
    return mChanged.wait_for(lock, limit, [&] { return mReports.size() >= count; });
  }
  std::vector<Report> reports() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mReports;
  }
  size_t count() { return reports().size(); }
  void clear() {
    std::lock_guard<std::mutex> lock(mMutex);
    mReports.clear();
  }

 private:
  std::mutex mMutex;
  std::condition_variable mChanged;
  std::vector<Report> mReports;
  bool mHolding = false;
};

// Marks run on the worker; waitForWorker() queues one (a job asked while
// another runs is dropped, so it retries) and returns once it has run.
inline std::atomic<unsigned> gWorkerMarks{0};
inline void markWorker(void*) { gWorkerMarks.fetch_add(1); }

inline bool waitForWorker(const Library& lib, std::chrono::milliseconds limit = 20s) {
  const unsigned before = gWorkerMarks.load();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    lib.PlExecute(nullptr, markWorker);
    std::this_thread::sleep_for(2ms);
    if (gWorkerMarks.load() != before) return true;
  }
  return false;
}

// The worker has ended its jobs and the session takes the next one. The
// worker frees itself just after a job's last call (a report, a mark), so
// a job asked at once may be dropped: wait until the caller's functions,
// which answer only while no job runs, answer again.
inline bool workerDone(const Library& lib, std::chrono::milliseconds limit = 20s) {
  if (!waitForWorker(lib, limit)) return false;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (lib.Print("1", 1) == nullptr) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Entries of a folder of /proc/self (its threads, its descriptors).
inline int procEntryCount(const char* folder) {
  int count = 0;
  if (DIR* dir = opendir(folder)) {
    while (dirent* entry = readdir(dir))
      if (entry->d_name[0] != '.') ++count;
    closedir(dir);
  }
  return count;
}

inline int taskCount() { return procEntryCount("/proc/self/task"); }

// Threads of this process (/proc/self/task). A sanitizer's runtime starts a
// helper thread of its own with the first thread: one is made first. A
// thread that has been joined may still be listed for a moment while the
// kernel finishes its exit, so the count is read until two readings a few
// milliseconds apart agree.
inline int threadCount() {
  static const bool helpersStarted = [] {
    std::thread([] {}).join();
    return true;
  }();
  (void)helpersStarted;
  int count = taskCount();
  for (int i = 0; i < 100; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const int again = taskCount();
    if (again == count) break;
    count = again;
  }
  return count;
}

// The thread count once it has come back to `expected` (the threads joined
// have left the list), or as it stands after a few seconds.
inline int threadCountBackTo(int expected) {
  int count = threadCount();
  for (int i = 0; i < 100 && count != expected; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    count = threadCount();
  }
  return count;
}

// Open descriptors of this process (/proc/self/fd).
inline int descriptorCount() { return procEntryCount("/proc/self/fd"); }

inline std::string shellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

inline void writeFile(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

inline std::string examplePath(const std::string& name) {
  return std::string(QV_FIXTURES_DIR) + "/../../examples/" + name;
}

// A folder of over 49 characters with a space in it, for the images.
inline std::string longFolder() {
  const std::string folder = qv_test::makeTempDir("ide_bridge_") + "a folder whose name runs past forty-nine characters/";
  qv_test::run("mkdir -p " + shellQuote(folder));
  return folder;
}

// Assembles `source` (a .s file) and links it into `image`; the tools'
// messages in *log.
inline bool buildImage(const std::string& source, const std::string& image, std::string* log) {
  const std::string object = image + ".o";
  *log = qv_test::run(std::string(QV_AS_PATH) + " -o " + shellQuote(object) + " " + shellQuote(source) +
                      " 2>&1 && " + QV_LD_PATH + " -o " + shellQuote(image) + " " + shellQuote(object) +
                      " 2>&1 && echo linked");
  return log->find("linked") != std::string::npos;
}

// The byte address of a data label of the image: its symbol when the image
// keeps one, else its section's address plus its value in the object.
inline uint64_t dataAddress(const std::string& image, const std::string& label) {
  auto symbolValue = [&](const std::string& file) -> std::string {
    return qv_test::run("readelf -sW " + shellQuote(file) + " | awk '$8 == \"" + label + "\" {print $2; exit}'");
  };
  std::string value = symbolValue(image);
  if (!value.empty()) return std::stoull(value, nullptr, 16);
  value = symbolValue(image + ".o");
  const std::string data =
      qv_test::run("readelf -SW " + shellQuote(image) + " | sed 's/\\[ */[/' | awk '$2 == \".data\" {print $4; exit}'");
  if (value.empty() || data.empty()) return UINT64_MAX;
  return std::stoull(data, nullptr, 16) + std::stoull(value, nullptr, 16);
}

}  // namespace ide_test
