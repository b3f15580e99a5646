// The files one run writes, made visible all together or not at all.
//
//   OutputFiles outputs;
//   int object = outputs.add("prog.o");   // "./.prog.o.<pid>-0.tmp", empty, open
//   int image = outputs.add("tcom.ipm.txt");
//   ... write both through their descriptors ...
//   if (!outputs.commit()) report(outputs.error());     // renamed onto their targets
//
// Each temporary is made beside its target, so the final rename stays on one
// file system and replaces the target in one step. It is created exclusively
// and written only through the descriptor of that creation: a name planted
// in its place later (a symbolic link, say) is never followed. Until commit,
// discarding (also by the destructor, or when a signal ends the process)
// removes the temporaries: a run that fails or is stopped leaves earlier
// files of the target names as they were and no partial file. A commit that
// fails part way puts back the files it had already replaced.
//
// The null device as a target ("-o /dev/null") takes the bytes and keeps
// nothing: it gets no temporary and its commit renames nothing.
#pragma once

#include <string>
#include <vector>

namespace qv {

class OutputFiles {
 public:
  OutputFiles() = default;
  ~OutputFiles();
  OutputFiles(const OutputFiles&) = delete;
  OutputFiles& operator=(const OutputFiles&) = delete;

  // Makes an empty temporary for `target`, open for writing, and returns its
  // descriptor, which stays open until commit or discard. -1, with error()
  // set, when the target is no regular file, is already a target of this
  // run, or nothing can be made.
  int add(const std::string& target);
  // The temporary behind a descriptor add() returned; empty for the null
  // device and for any other number.
  std::string temporary(int fd) const;
  // Closes every descriptor and renames every temporary onto its target,
  // in the order they were added. False, with error() set, at the first
  // that fails (a close that reports a lost write counts): every target
  // then holds what it held before and no temporary is left.
  bool commit();
  // Removes every temporary not yet committed.
  void discard();

  // The last failure: its reason (the system's text) and the target it hit.
  const std::string& error() const { return mError; }
  const std::string& failedTarget() const { return mFailedTarget; }

  // Whether `path` names the null device, whose bytes go nowhere.
  static bool isNullDevice(const std::string& path);

 private:
  struct Output {
    std::string target;
    std::string temporary;  // empty for the null device
    std::string backup;     // the earlier target during the commit, or empty
    bool targetIsNew;       // no file of the target's name was there
    int fd;
    int slot;  // in the list that the signal handler removes, or -1
  };
  bool fail(const std::string& target, const std::string& reason);
  bool isTargetTaken(const std::string& target) const;
  int addNullDevice(const std::string& target);
  void keepEarlier(Output& output);
  bool closeAll();

  std::vector<Output> mOutputs;
  std::string mError;
  std::string mFailedTarget;
};

// Makes sure the standard descriptors 0, 1 and 2 are open, opening the null
// device on a closed one, so that no file the program opens later takes one
// of them (and gets the output meant for that stream). Called first thing
// in main; false when one cannot be opened.
bool openStandardDescriptors();

}  // namespace qv
