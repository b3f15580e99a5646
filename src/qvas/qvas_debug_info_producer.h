// DWARF line information of one assembly, built through libdwarf's producer.
//
//   .file 1 "prog.s"
//   .loc 1 10 0            ; row: .text+0 -> prog.s:10
//
// `checkDebugInformation` completes the debug sections of the unit and feeds
// the `.file`/`.loc` records into a `SrcDebugInfoProducer`; the object writer
// later asks it to build ".debug_info", ".debug_abbrev" and ".debug_line"
// (with their ".rel" sections) and reads the resulting byte streams.
#pragma once

#include <libdwarf/libdwarf.h>

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>

#include "qv_word_map.h"
#include "qvas_code_generator.h"

namespace qvas {

class CompilationUnitData;
class Sectab;

class DebugInfoProducer {
public:
  DebugInfoProducer(const std::string& primaryFileName, Dwarf_Unsigned targetEndian);
  virtual ~DebugInfoProducer();
  DebugInfoProducer(const DebugInfoProducer&) = delete;
  DebugInfoProducer& operator=(const DebugInfoProducer&) = delete;

  // Creates the library handle and the compile-unit entry; once per producer.
  virtual bool init(Dwarf_Unsigned language, Dwarf_Callback_Func callback, void* userData);
  // Attaches the compile-unit entry to the debug information.
  virtual bool finish();

  // Builds all DWARF data and its byte streams once every section header
  // and symbol of the object exists; `callback` declares each DWARF section.
  virtual bool transformToDiskForm(const Sectab* sectab, const ElfSymMap& elfSymMap,
                                   Dwarf_Callback_Func callback, void* userData) = 0;
  // Turns everything added so far into byte streams.
  bool transformToDiskForm();
  // The next byte stream, or null at the end; `error` tells an end from a failure.
  const char* getSectionBytes(Dwarf_Signed& elfSectionIndex, Dwarf_Unsigned& length, bool& error);
  void resetSectionBytes();

  const std::string& lastError() const { return mLastError; }
  bool getDwarfDirectoryIndex(const std::string& directory, Dwarf_Unsigned& index);

  // The relocation code that libdwarf writes for a 32-bit field with the
  // instruction-set name we give it.
  static constexpr uint8_t kLibraryRel32Type = 2;

protected:
  bool fail(const std::string& text);
  bool failWithLibrary(const std::string& text, Dwarf_Error error);

  Dwarf_P_Debug mDpDbg = nullptr;
  Dwarf_P_Die mDpRootDie = nullptr;
  Dwarf_Signed mDwarfSectionCount = 0;
  Dwarf_Signed mDwarfSectionIndex = 0;
  std::string mLastError;
  std::string mPrimaryFileName;
  Dwarf_Unsigned mTargetEndian;
  std::string mCompDir;
  std::string mFileName;
  std::map<std::string, Dwarf_Unsigned> mDwarfDirectoryIndex;
};

// One row of the line table: an offset in a text section and its source position.
struct DwarfLine {
  Dwarf_Addr mAddress = 0;
  Dwarf_Unsigned mFile = 0;
  Dwarf_Unsigned mLine = 0;
  Dwarf_Signed mColumn = 0;
  Dwarf_Bool mIsStmt = 0;
  Dwarf_Bool mBasicBlock = 0;
  Dwarf_Bool mPrologueEnd = 0;
  Dwarf_Bool mEpilogueBegin = 0;
  Dwarf_Unsigned mIsa = 0;
  Dwarf_Unsigned mDiscriminator = 0;
};

// The producer fed from the source's `.file` and `.loc` directives.
class SrcDebugInfoProducer : public DebugInfoProducer {
public:
  SrcDebugInfoProducer(const std::string& primaryFileName, Dwarf_Unsigned targetEndian);
  ~SrcDebugInfoProducer() override;

  bool addFile(Dwarf_Unsigned number, const std::string& name);
  // `isStmt` is taken wide so that a value such as 0x100000001 is refused
  // instead of being narrowed into a valid flag.
  bool addLine(const qv::WordSPtr& section, Dwarf_Addr address, Dwarf_Unsigned file,
               Dwarf_Unsigned line, Dwarf_Signed column, int64_t isStmt, bool basicBlock,
               bool prologueEnd, bool epilogueBegin, Dwarf_Unsigned isa,
               Dwarf_Unsigned discriminator);
  bool isLineInfo() const { return !mDwarfLineList.empty(); }
  bool getDwarfFileIndex(const std::string& name, Dwarf_Unsigned& index);

  // Builds the compile unit, the file table and one line sequence per text
  // section with rows on its bytes (in section-table order, its rows in
  // address order), then the byte streams. `callback` is called back for every
  // section libdwarf makes.
  bool transformToDiskForm(const Sectab* sectab, const ElfSymMap& elfSymMap,
                           Dwarf_Callback_Func callback, void* userData) override;
  using DebugInfoProducer::transformToDiskForm;

private:
  bool writeLineSequence(Dwarf_Unsigned symbolIndex, Dwarf_Addr endAddress,
                         const std::list<DwarfLine>& rows);
  bool setSequenceAddress(Dwarf_Unsigned symbolIndex, Dwarf_Addr offset);
  bool endSequence(Dwarf_Addr endAddress);

  std::map<Dwarf_Unsigned, std::string> mDwarfFile;
  std::map<qv::WordSPtr, std::list<DwarfLine>, qv::WordLess> mDwarfLineList;
};

// The debug-section rules: nothing when the source carries no `.file`/`.loc`;
// otherwise checks and completes ".debug_info", ".debug_abbrev" and
// ".debug_line", then feeds the source records into a new producer. Messages
// go to the unit's list; an empty result after an error stops the run.
std::shared_ptr<DebugInfoProducer> checkDebugInformation(const std::string& primaryFileName,
                                                         CompilationUnitData* unit);

}  // namespace qvas
