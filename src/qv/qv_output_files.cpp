// Outputs written to temporaries and renamed into place together (see
// qv_output_files.h).
//
// The signal handler may only call async-signal-safe functions, so the paths
// it removes live in a fixed table of C strings; the signals are blocked
// while the table changes. While temporaries exist, SIGXFSZ is ignored: a
// write past the file-size limit then fails with EFBIG, which the writer
// reports, instead of killing the process with its temporaries in place.
#include "qv_output_files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

namespace qv {

namespace {

// SIGPIPE too: "qv-as -v prog.s | head" ends the run while the listing is
// written, before the outputs are renamed into place.
const int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];

// Temporaries the signal handler removes: a few per run are plenty; one
// that finds no free slot is still discarded by its owner, only not on a
// signal.
constexpr int kMaxPending = 16;
char gPending[kMaxPending][PATH_MAX];
volatile sig_atomic_t gInUse[kMaxPending];
int gPendingCount = 0;
struct sigaction gPreviousAction[kSignalCount];
bool gHandlerInstalled[kSignalCount];
struct sigaction gPreviousFileSizeAction;
bool gFileSizeIgnored = false;

extern "C" void removePendingOnSignal(int signal) {
  for (int i = 0; i < kMaxPending; ++i)
    if (gInUse[i]) ::unlink(gPending[i]);
  // The action is the default again (SA_RESETHAND): the process ends by
  // the same signal once the handler returns.
  ::raise(signal);
}

// Blocks the three signals for its lifetime.
class SignalBlock {
 public:
  SignalBlock() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kSignals) sigaddset(&set, s);
    sigprocmask(SIG_BLOCK, &set, &mSaved);
  }
  ~SignalBlock() { sigprocmask(SIG_SETMASK, &mSaved, nullptr); }

 private:
  sigset_t mSaved;
};

// A signal the user ignores (nohup) stays ignored.
void installHandlers() {
  for (int i = 0; i < kSignalCount; ++i) {
    struct sigaction action {};
    action.sa_handler = removePendingOnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    gHandlerInstalled[i] = sigaction(kSignals[i], nullptr, &gPreviousAction[i]) == 0 &&
                           gPreviousAction[i].sa_handler != SIG_IGN &&
                           sigaction(kSignals[i], &action, nullptr) == 0;
  }
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  gFileSizeIgnored = sigaction(SIGXFSZ, &ignore, &gPreviousFileSizeAction) == 0;
}

void restoreHandlers() {
  for (int i = 0; i < kSignalCount; ++i)
    if (gHandlerInstalled[i]) sigaction(kSignals[i], &gPreviousAction[i], nullptr);
  if (gFileSizeIgnored) sigaction(SIGXFSZ, &gPreviousFileSizeAction, nullptr);
}

// Enters `path` in the signal handler's table; the slot, or -1.
int registerPending(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < kMaxPending; ++i) {
    if (gInUse[i]) continue;
    std::memcpy(gPending[i], path.c_str(), path.size() + 1);
    gInUse[i] = 1;
    if (gPendingCount++ == 0) installHandlers();
    return i;
  }
  return -1;
}

void unregisterPending(int slot) {
  if (slot < 0) return;
  gInUse[slot] = 0;
  if (--gPendingCount == 0) restoreHandlers();
}

// Where the temporaries of `target` go: its own directory, as a hidden name
// made of the target's name, the process and a counter. Over-long names are
// cut, since the result must still be a valid file name.
std::string temporaryName(const std::string& target, unsigned counter, const char* suffix = ".tmp") {
  const size_t slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  if (name.size() > 200) name.resize(200);
  return dir + "." + name + "." + std::to_string(::getpid()) + "-" + std::to_string(counter) + suffix;
}

unsigned gCounter = 0;

}  // namespace

OutputFiles::~OutputFiles() { discard(); }

bool OutputFiles::fail(const std::string& target, const std::string& reason) {
  mFailedTarget = target;
  mError = reason;
  return false;
}

std::string OutputFiles::add(const std::string& target) {
  struct stat st;
  if (::stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    fail(target, "not a regular file");
    return std::string();
  }
  SignalBlock block;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string path = temporaryName(target, gCounter++);
    // Exclusive creation: never an existing file, never through a link.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      fail(target, std::strerror(errno));
      return std::string();
    }
    ::close(fd);
    mOutputs.push_back({target, path, std::string(), false, registerPending(path)});
    return path;
  }
  fail(target, std::strerror(EEXIST));
  return std::string();
}

// Keeps the file at `target`, if any, under a second name (a hard link), so
// that a commit that fails later can put it back. Where no link can be made
// (a file system without them), the commit goes on without that safety.
void OutputFiles::keepEarlier(Output& output) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string backup = temporaryName(output.target, gCounter++, ".old");
    if (::link(output.target.c_str(), backup.c_str()) == 0) {
      output.backup = backup;
      return;
    }
    output.targetIsNew = errno == ENOENT;
    if (errno != EEXIST) return;
  }
}

// All or nothing: when one rename fails, the targets already replaced get
// their earlier files back, or are removed when they had none.
bool OutputFiles::commit() {
  SignalBlock block;
  size_t done = 0;
  bool ok = true;
  for (; ok && done < mOutputs.size(); ++done) {
    Output& output = mOutputs[done];
    keepEarlier(output);
    if (::rename(output.temporary.c_str(), output.target.c_str()) != 0) {
      ok = fail(output.target, std::strerror(errno));
      break;
    }
  }
  for (size_t i = 0; i < mOutputs.size(); ++i) {
    Output& output = mOutputs[i];
    if (!ok && i < done) {
      if (!output.backup.empty())
        ::rename(output.backup.c_str(), output.target.c_str());
      else if (output.targetIsNew)
        ::unlink(output.target.c_str());
    } else if (!ok) {
      ::unlink(output.temporary.c_str());
    }
    if (!output.backup.empty()) ::unlink(output.backup.c_str());
    unregisterPending(output.slot);
  }
  mOutputs.clear();
  return ok;
}

void OutputFiles::discard() {
  SignalBlock block;
  for (const Output& output : mOutputs) {
    ::unlink(output.temporary.c_str());
    unregisterPending(output.slot);
  }
  mOutputs.clear();
}

}  // namespace qv
