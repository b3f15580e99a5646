// Outputs written to temporaries and renamed into place together (see
// qv_output_files.h).
//
// The signal handler may only call async-signal-safe functions, so the paths
// it removes live in a fixed table of C strings; the signals are blocked
// while the table changes. It is installed, while temporaries exist, for
// every signal whose default action ends the process and that a handler can
// catch. SIGXFSZ is the one exception to ending the run: when the kernel
// sends it for a write past the file-size limit, the write fails with EFBIG,
// which the writer reports, and the run goes on to remove its temporaries.
#include "qv_output_files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include "qv_file_stat.h"

namespace qv {

namespace {

// Every signal whose default action ends the process (with a core dump or
// without), but SIGKILL, which no handler sees. SIGPIPE too: "qv-as -v
// prog.s | head" ends the run while the listing is written, before the
// outputs are renamed into place. The real-time signals follow at run time.
const int kFixedSignals[] = {SIGHUP,  SIGINT,    SIGQUIT,   SIGILL,  SIGTRAP,   SIGABRT, SIGBUS, SIGFPE,
                             SIGUSR1, SIGSEGV,   SIGUSR2,   SIGPIPE, SIGALRM,   SIGTERM, SIGXCPU, SIGXFSZ,
                             SIGVTALRM, SIGPROF, SIGIO,     SIGSYS,
#ifdef SIGSTKFLT
                             SIGSTKFLT,
#endif
#ifdef SIGPWR
                             SIGPWR,
#endif
};

// Handled signals by number; filled once, before the first handler.
constexpr int kMaxSignal = 128;
int gSignals[kMaxSignal];
int gSignalCount = 0;

void collectSignals() {
  if (gSignalCount != 0) return;
  for (int s : kFixedSignals) gSignals[gSignalCount++] = s;
  for (int s = SIGRTMIN; s <= SIGRTMAX && gSignalCount < kMaxSignal; ++s) gSignals[gSignalCount++] = s;
}

// Temporaries the signal handler removes: a few per run are plenty; one
// that finds no free slot is still discarded by its owner, only not on a
// signal.
constexpr int kMaxPending = 16;
char gPending[kMaxPending][PATH_MAX];
volatile sig_atomic_t gInUse[kMaxPending];
int gPendingCount = 0;
struct sigaction gPreviousAction[kMaxSignal];
bool gHandlerInstalled[kMaxSignal];

const struct sigaction* previousAction(int signal) {
  for (int i = 0; i < gSignalCount; ++i)
    if (gSignals[i] == signal && gHandlerInstalled[i]) return &gPreviousAction[i];
  return nullptr;
}

// SIGXFSZ that the kernel sent for a write of this process past the limit.
bool isFileSizeLimit(int signal, const siginfo_t* info) {
  return signal == SIGXFSZ && info != nullptr && info->si_code == SI_USER && info->si_pid == ::getpid();
}

extern "C" void removePendingOnSignal(int signal, siginfo_t* info, void*) {
  if (isFileSizeLimit(signal, info)) return;
  const int saved = errno;
  for (int i = 0; i < kMaxPending; ++i)
    if (gInUse[i]) ::unlink(gPending[i]);
  // The action the process had before takes the signal, once this handler
  // returns (the signal is blocked until then): by default it ends the
  // process by that same signal.
  if (const struct sigaction* previous = previousAction(signal)) ::sigaction(signal, previous, nullptr);
  ::raise(signal);
  errno = saved;
}

// Blocks the handled signals for its lifetime.
class SignalBlock {
 public:
  SignalBlock() {
    collectSignals();
    sigset_t set;
    sigemptyset(&set);
    for (int i = 0; i < gSignalCount; ++i) sigaddset(&set, gSignals[i]);
    sigprocmask(SIG_BLOCK, &set, &mSaved);
  }
  ~SignalBlock() { sigprocmask(SIG_SETMASK, &mSaved, nullptr); }

 private:
  sigset_t mSaved;
};

// A signal the user ignores (nohup) stays ignored.
void installHandlers() {
  for (int i = 0; i < gSignalCount; ++i) {
    struct sigaction action {};
    action.sa_sigaction = removePendingOnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO;
    gHandlerInstalled[i] = sigaction(gSignals[i], nullptr, &gPreviousAction[i]) == 0 &&
                           gPreviousAction[i].sa_handler != SIG_IGN &&
                           sigaction(gSignals[i], &action, nullptr) == 0;
  }
}

void restoreHandlers() {
  for (int i = 0; i < gSignalCount; ++i)
    if (gHandlerInstalled[i]) sigaction(gSignals[i], &gPreviousAction[i], nullptr);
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

bool OutputFiles::isNullDevice(const std::string& path) {
  struct stat target, null;
  return ::stat(path.c_str(), &target) == 0 && S_ISCHR(target.st_mode) && ::stat("/dev/null", &null) == 0 &&
         S_ISCHR(null.st_mode) && target.st_rdev == null.st_rdev;
}

bool OutputFiles::isTargetTaken(const std::string& target) const {
  for (const Output& output : mOutputs)
    if (isSameEntry(output.target, target) || isSameFile(output.target, target)) return true;
  return false;
}

// The device itself, opened for writing; nothing to rename, nothing to remove.
int OutputFiles::addNullDevice(const std::string& target) {
  const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    fail(target, std::strerror(errno));
    return -1;
  }
  mOutputs.push_back({target, std::string(), std::string(), false, fd, -1});
  return fd;
}

int OutputFiles::add(const std::string& target) {
  if (isNullDevice(target)) return addNullDevice(target);
  struct stat st;
  if (::stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    fail(target, "not a regular file");
    return -1;
  }
  if (isTargetTaken(target)) {
    fail(target, "already an output of this run");
    return -1;
  }
  SignalBlock block;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string path = temporaryName(target, gCounter++);
    // Exclusive creation: never an existing file, never through a link.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      fail(target, std::strerror(errno));
      return -1;
    }
    mOutputs.push_back({target, path, std::string(), false, fd, registerPending(path)});
    return fd;
  }
  fail(target, std::strerror(EEXIST));
  return -1;
}

std::string OutputFiles::temporary(int fd) const {
  for (const Output& output : mOutputs)
    if (output.fd == fd && fd >= 0) return output.temporary;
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

// A file system may report a lost write only when the file is closed. The
// name of each temporary must still be the file written: a name put in its
// place would otherwise be renamed onto the target.
bool OutputFiles::closeAll() {
  bool ok = true;
  for (Output& output : mOutputs) {
    if (output.fd < 0) continue;
    struct stat written, named;
    if (ok && !output.temporary.empty() &&
        (::fstat(output.fd, &written) != 0 || ::lstat(output.temporary.c_str(), &named) != 0 ||
         written.st_dev != named.st_dev || written.st_ino != named.st_ino))
      ok = fail(output.target, "its temporary file '" + output.temporary + "' was replaced while it was written");
    if (::close(output.fd) != 0 && ok) ok = fail(output.target, std::strerror(errno));
    output.fd = -1;
  }
  return ok;
}

// All or nothing: when one rename fails, the targets already replaced get
// their earlier files back, or are removed when they had none.
bool OutputFiles::commit() {
  SignalBlock block;
  size_t done = 0;
  bool ok = closeAll();
  for (; ok && done < mOutputs.size(); ++done) {
    Output& output = mOutputs[done];
    if (output.temporary.empty()) continue;
    keepEarlier(output);
    if (::rename(output.temporary.c_str(), output.target.c_str()) != 0) {
      ok = fail(output.target, std::strerror(errno));
      break;
    }
  }
  for (size_t i = 0; i < mOutputs.size(); ++i) {
    Output& output = mOutputs[i];
    if (output.temporary.empty()) continue;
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
    if (output.fd >= 0) ::close(output.fd);
    if (output.temporary.empty()) continue;
    ::unlink(output.temporary.c_str());
    unregisterPending(output.slot);
  }
  mOutputs.clear();
}

bool openStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is `fd` itself: those below it are open.
    const int opened = ::open("/dev/null", O_RDWR);
    if (opened == fd) continue;
    if (opened >= 0) ::close(opened);
    return false;
  }
  return true;
}

}  // namespace qv
