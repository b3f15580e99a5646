// The stage driver of qv-as: one assembly from options to object file.
//
//   Options options; options.inputFileName = "prog.s"; options.outputFileName = "./prog.o";
//   int errors = Handler().make(options);   // the exit status (before capping)
//
// Stages run in a fixed order; the first stage that leaves an error in the
// message list ends the run, and the messages are printed once to stderr.
// The object and the text images (-t) are renamed into place together at
// the end, only when all of them and the standard output were written; a
// failing run leaves the files of an earlier run as they were.
#pragma once

#include <string>

namespace qvas {

class CompilationUnitData;
class Options;
class SectionImage;

class Handler {
public:
  // Runs one assembly; returns the number of errors.
  int make(const Options& options);
  // The same over a fresh unit that the caller owns and frees when it likes:
  // the command-line program leaves it to the end of the process, since
  // freeing millions of expression nodes one by one is a good part of a run.
  int make(const Options& options, CompilationUnitData& unit);

  bool initCompilationUnitData(const Options& options, CompilationUnitData& unit);
  void calculateSectionExpressions(CompilationUnitData& unit);
  void calculateSymbolValues(CompilationUnitData& unit);
  // Writes `image` as a text image: two upper-case hex digits per byte, eight
  // bytes per line, the last line padded with "00" to eight bytes. The file
  // is replaced only once it is written whole.
  void writeSection(const SectionImage* image, const std::string& fileName, CompilationUnitData& unit);
};

// The text images of -t, in the order they are written: data memory, then
// program memory.
struct TextImage {
  const char* section;
  const char* fileName;
};
extern const TextImage kTextImages[2];

// The output of the run (the object, or with -t a text image) that is the
// file `path` itself (same device and inode); empty when none is. Reading
// such a file would let the run replace one of its own inputs.
std::string outputNamedBy(const Options& options, const std::string& path);

// Flushes the standard output; false when anything written to it was lost
// (a full disk, a closed pipe).
bool standardOutputWritten();

}  // namespace qvas
