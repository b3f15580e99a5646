// Checks that run over the whole unit after an error-free parse and report
// through its message list; they change nothing.
//
//   D6ArchSemantic semantic(&unit);
//   semantic.check();                  // text sections and data sections
//   unit.messageList.errorCount()      // what the checks found
#pragma once

namespace qvas {

class CompilationUnitData;
class Section;

class Semantic {
public:
  explicit Semantic(CompilationUnitData* cuData);
  virtual ~Semantic();
  Semantic(const Semantic&) = delete;
  Semantic& operator=(const Semantic&) = delete;

  // Text sections go to checkTextSection, data sections to checkDataSection;
  // the others (bss, *ABS*, *COMMON*, other flag sets) have nothing to check.
  void check();

protected:
  virtual void checkTextSection(const Section* section) = 0;
  virtual void checkDataSection(const Section* section) = 0;

  CompilationUnitData* mCuData;
};

}  // namespace qvas
