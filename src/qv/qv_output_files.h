// The files one run writes, made visible all together or not at all.
//
//   OutputFiles outputs;
//   std::string object = outputs.add("prog.o");         // "./.prog.o.<pid>-0.tmp", empty
//   std::string image = outputs.add("tcom.ipm.txt");
//   ... write both temporaries ...
//   if (!outputs.commit()) report(outputs.error());     // renamed onto their targets
//
// Each temporary is made beside its target, so the final rename stays on one
// file system and replaces the target in one step. Until commit, discarding
// (also by the destructor, or when SIGINT, SIGTERM or SIGHUP ends the process)
// removes the temporaries: a run that fails or is stopped leaves earlier
// files of the target names as they were and no partial file. A commit that
// fails part way puts back the files it had already replaced.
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

  // Makes an empty temporary for `target` and returns its path; empty, with
  // error() set, when the target is no regular file or nothing can be made.
  std::string add(const std::string& target);
  // Renames every temporary onto its target, in the order they were added.
  // False, with error() set, at the first that fails: every target then
  // holds what it held before and no temporary is left.
  bool commit();
  // Removes every temporary not yet committed.
  void discard();

  // The last failure: its reason (the system's text) and the target it hit.
  const std::string& error() const { return mError; }
  const std::string& failedTarget() const { return mFailedTarget; }

 private:
  struct Output {
    std::string target;
    std::string temporary;
    std::string backup;  // the earlier target during the commit, or empty
    bool targetIsNew;    // no file of the target's name was there
    int slot;  // in the list that the signal handler removes, or -1
  };
  bool fail(const std::string& target, const std::string& reason);
  void keepEarlier(Output& output);

  std::vector<Output> mOutputs;
  std::string mError;
  std::string mFailedTarget;
};

}  // namespace qv
