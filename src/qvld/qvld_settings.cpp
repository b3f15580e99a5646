// The settings record and its -v listing.
#include "qvld_settings.h"

#include <iostream>

namespace qvld {

namespace {

// Gives a new settings record its default memory region and writes a record to the standard
// output: single settings first, then the file and path lists, then the memory map, program
// headers and statement tree, which print themselves.
void printSetting(const char* title, const ArgString& value) {
  std::cout << title << (value.empty() ? std::string("<NOT DEFINED>") : value.mArg) << "\n";
}

}  // namespace

// Every member is already built when this body runs, so the region can take its name word from the
// record's own mWordMap.
Settings::Settings() { mMemoryMap.setDefaultMemoryRegion(mWordMap.get("*DEFAULT*")); }

void Settings::printStringList(const std::list<ArgString>& list, const char* title) const {
  std::ostream& out = std::cout;
  out << "\n" << title;
  if (list.empty()) {
    out << ": <NOT DEFINED>\n";
    return;
  }
  out << ":\n";
  for (const ArgString& entry : list) out << "\t" << entry.mArg << "\n";
}

void Settings::print() const {
  std::ostream& out = std::cout;
  printSetting("Entry point: ", mEntry);
  printSetting("Output file name: ", mOutFileName);
  printSetting("Startup file name: ", mStartupFileName);
  printSetting("Output architecture: ", mOutputArch);
  printStringList(mFileName, "Input object files");
  printStringList(mArchName, "Input archive files (libraries)");
  printStringList(mPathName, "Library search paths");
  out << "\n";
  mMemoryMap.print();
  out << "\n";
  mPHdrs.print();
  out << "\n";
  out << "Programm:\n";
  // Level 1 puts the script's top statements two blanks in.
  mProgStmt.print(1);
}

}  // namespace qvld
