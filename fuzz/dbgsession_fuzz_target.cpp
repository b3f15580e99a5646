// libFuzzer entry point: a debugger session. The first byte picks the image
// (even: examples/sum.s through qv-as and qv-ld; odd: the C-compiler
// fixture); the rest is up to 20 command lines, run one after another by
// the interpreter as the IDE's PlPutCMD runs them. Every input starts from a
// reset model with empty lists.
//
//   "\0b 24\nwa *(char*)0x78@2\ndi #7\nc\ndelete b 1\nn\nstat b\nc\n"
//
// Skipped lines: quit (it ends the process), statistics reports and model
// options (they write files named by the input), and watch ranges wider
// than 64 KiB (the harness evaluates both ends first; the debugger refuses
// them too, but up to 64 Ki entries each would slow the search). Print and
// display ranges are the debugger's own to bound. A watchdog stops a
// command that runs the model for more than 100 ms, as a user's st would.
// All output is discarded.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <streambuf>
#include <string>
#include <thread>

#include "qvdbg_interface.h"
#include "qvmodel_model.h"

namespace {

constexpr size_t kMaxLines = 20;
constexpr uint64_t kMaxRange = 64 * 1024;
constexpr auto kWatchdog = std::chrono::milliseconds(100);

class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

struct Session {
  explicit Session(const char* image) : path(image) {
    dbg = new TInterface(&path[0]);
    dbg->PluginLoadFlag = true;
    dbg->LoadFile();
  }
  std::string path;
  TInterface* dbg;  // kept for the process: the watchdog may still reach it
};

TInterface* SessionFor(bool gcc) {
  // Never freed: std::cout is flushed at exit, after function statics die.
  static std::streambuf* const unused = std::cout.rdbuf(new NullBuffer);
  (void)unused;
  static Session sum(DBGSESSION_SUM);
  static Session fixture(DBGSESSION_GCC);
  return gcc ? fixture.dbg : sum.dbg;
}

// Stops the model of the line in progress once it ran past the limit.
class Watchdog {
 public:
  Watchdog() : mThread([this] { Watch(); }) { mThread.detach(); }
  void Start(TInterface* dbg) {
    mDbg.store(dbg);
    mSince.store(Now());
  }
  void Finish() { mDbg.store(nullptr); }

 private:
  static int64_t Now() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  void Watch() {
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      TInterface* dbg = mDbg.load();
      if (dbg != nullptr && Now() - mSince.load() > kWatchdog.count()) dbg->Bridge.Stop();
    }
  }
  std::atomic<TInterface*> mDbg{nullptr};
  std::atomic<int64_t> mSince{0};
  std::thread mThread;
};

bool IsOneOf(const std::string& word, std::initializer_list<TCommand> commands) {
  const TCommand command = CommandOfWord(word);
  for (TCommand c : commands)
    if (c == command) return true;
  return false;
}

// The value of an expression as the evaluator reads it: its address when it
// has one (a range end), else its integer value (a count).
bool Evaluate(TInterface& dbg, const std::string& text, uint64_t* address, uint64_t* value,
              bool* isRegister) {
  std::string shown;
  int size = 0;
  bool isFloat = false, isDouble = false, addressable = false;
  if (!dbg.ProcessStringByResolver(text, &shown, address, &size, isRegister, 1, &isFloat,
                                   &isDouble, &addressable))
    return false;
  try {
    *value = shown.empty() || shown[0] == '-' ? ~uint64_t(0) : std::stoull(shown);
  } catch (...) {
    *value = ~uint64_t(0);
  }
  return true;
}

// A watch line whose range spans more than 64 KiB.
bool TooWide(TInterface& dbg, const CommandWords& words) {
  std::string text;
  for (size_t i = 1; i < words.size(); ++i) text += " " + words[i];
  const size_t split = text.find_first_of(":@");
  if (split == std::string::npos) return false;
  uint64_t start = 0, end = 0, value = 0;
  bool isRegister = false;
  if (!Evaluate(dbg, text.substr(0, split), &start, &value, &isRegister)) return false;
  const std::string second = text.substr(split + 1, text.find_first_of(":@", split + 1) - split - 1);
  if (!Evaluate(dbg, second, &end, &value, &isRegister)) return false;
  if (text[split] == '@') return value > kMaxRange;
  return end > start && end - start > kMaxRange;
}

bool Skipped(TInterface& dbg, const std::string& line) {
  const CommandWords words = SplitCommandLine(line);
  if (words.empty()) return false;
  if (ReaderCommandOfWord(words[0]) == TReaderCommand::Quit) return true;
  if (IsOneOf(words[0], {TCommand::Model})) return true;
  if (IsOneOf(words[0], {TCommand::Stat}) && words.size() > 1 && words[1] != "b" &&
      words[1] != "begin" && words[1] != "e" && words[1] != "end")
    return true;
  if (IsOneOf(words[0], {TCommand::Watch})) return TooWide(dbg, words);
  return false;
}

void Reset(TInterface& dbg) {
  dbg.Bridge.Kill();
  dbg.ClearBreaks();
  dbg.DisplayList.Clear();
  dbg.ModelMode = true;
  if (auto* model = dynamic_cast<qvmodel::TModelD6*>(dbg.Bridge.Model)) model->Stat.End();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 4096) return 0;
  static Watchdog watchdog;
  TInterface* dbg = SessionFor((data[0] & 1) != 0);
  if (!dbg->ImageLoaded) return 0;
  Reset(*dbg);
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  size_t from = 0;
  for (size_t n = 0; n < kMaxLines && from <= text.size(); ++n) {
    size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(from, end - from);
    from = end + 1;
    if (Skipped(*dbg, line)) continue;
    watchdog.Start(dbg);
    dbg->PlPutCMD(line);
    watchdog.Finish();
  }
  return 0;
}
