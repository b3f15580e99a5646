// Everything the command line and the script decide for one link, with the
// statement tree of the script.
//
//   Settings settings;                    // default region "*DEFAULT*"
//   settings.mScriptFileName = "app.ld";
//   Parser().parse(&settings, "");        // fills the script's part
//   settings.print();                     // the -v listing
#pragma once

#include <list>
#include <string>
#include <vector>

#include "qv_word_map.h"
#include "qvld_memory.h"
#include "qvld_phdrs.h"
#include "qvld_section.h"
#include "qvld_statement.h"

namespace qvld {

// A setting's text, and whether it came from the command line.
class ArgString {
public:
  ArgString() = default;
  ArgString(std::string arg, bool isCommandLineArg) : mArg(std::move(arg)), mIsCommandLineArg(isCommandLineArg) {}

  bool empty() const { return mArg.empty(); }

  std::string mArg;
  bool mIsCommandLineArg = false;
};

class Settings {
public:
  Settings();
  Settings(const Settings&) = delete;
  Settings& operator=(const Settings&) = delete;

  // The -v listing, on the standard output.
  void print() const;
  void printStringList(const std::list<ArgString>& list, const char* title) const;

  std::string mScriptFileName;  // -T; empty: the built-in script
  std::vector<std::string> mIncludedFileName;  // the files INCLUDE read, as found
  bool mIsPrintMap = false;     // -M
  bool mIsVerbose = false;      // -v
  bool mDoTCOM = false;         // -t
  bool mDoRAM = false;          // -r
  WordMap mWordMap;             // every name of the script and the link
  ArgString mEntry;
  ArgString mOutFileName;
  ArgString mStartupFileName;
  ArgString mOutputArch;
  std::list<ArgString> mFileName;  // input objects
  std::list<ArgString> mArchName;  // archives
  std::list<ArgString> mPathName;  // search directories, searched last to first
  MemoryMap mMemoryMap;
  PHDRS mPHdrs;
  OutSectionMap mOutSectionMap;
  ProgStmt mProgStmt;
};

}  // namespace qvld
