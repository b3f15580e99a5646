// The link driver: script, input objects, target, object checks, COMMON
// symbols and the -l archive search, then the target's code generator.
//
//   qv-ld -L lib -lm -T app.ld -o app.bin start.o main.o
//
// reads app.ld, loads start.o and main.o, checks that both are D6 ET_REL
// objects, then loads from lib/libm.a (or ./libm.a) every member that
// defines a name still undefined, in passes until a pass adds nothing.
#pragma once

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "qv_file_stat.h"
#include "qvld_arch_code_gen.h"
#include "qvld_globalsymtab.h"
#include "qvld_inputfile.h"
#include "qvld_settings.h"

namespace qvld {

class CodeGeneration {
public:
  explicit CodeGeneration(Settings* settings);
  CodeGeneration(const CodeGeneration&) = delete;
  CodeGeneration& operator=(const CodeGeneration&) = delete;

  // The link; the result is the exit status (0 success, else the error count).
  int generateCode();
  void printMap();
  // What the destruction does to the output, for a caller that ends the
  // process without destroying the link.
  void closeOutput() {
    if (mACG) mACG->closeOutput();
  }

  const std::shared_ptr<ArchCodeGen>& archCodeGen() const { return mACG; }
  const std::list<std::shared_ptr<InputFile>>& inputFiles() const { return mInputFile; }
  const GlobalSymtabSPtr& globalSymtab() const { return mGlobalSymtab; }

private:
  bool findFile(std::string& name);
  qv::FileStat searchedFile(const std::string& name) const;
  std::string libraryFile(const std::string& namespec) const;
  bool readInputFiles();
  bool readInputFile(ArgString& arg);
  bool openInputFile(const std::shared_ptr<InputFile>& file);
  ElfObject* loadElfObject(const std::shared_ptr<InputFile>& file, uint64_t offset);
  bool setTarget();
  bool checkElfObject(ElfObject* object, bool isError);
  bool checkElfObjects();
  void mallocForCommonSymbols();
  void mallocForCommonSymbols(const std::shared_ptr<InputFile>& file);
  ArSymbols* readLibrary(const std::shared_ptr<InputFile>& file);
  bool addLibraries();
  bool searchLibrary(const std::shared_ptr<InputFile>& file, const std::string& namespec, bool& pending);
  bool searchArchiveIndex(const std::shared_ptr<InputFile>& file, ArSymbols* index, const std::string& namespec,
                          bool& pending);
  bool isSymbolPending() const;
  bool checkOutputs();
  bool fatal(const std::string& text);
  void publishOutputs();

  Settings* mSettings;
  std::shared_ptr<ArchCodeGen> mACG;
  WordSPtr mAbsWord;
  GlobalSymtabSPtr mGlobalSymtab;
  std::list<std::shared_ptr<InputFile>> mInputFile;
  std::vector<std::string> mReadFiles;  // the archives searched, each opened whether it gave a member or not
  int mErrorCount = 0;
  SymbolSPtr mLocationCounter;
  bool mLocationCounterCounted = false;  // "." entered the table as an undefined name
};

}  // namespace qvld
