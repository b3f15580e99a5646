// The target's code generator: allocation of input sections, binding of the
// script to the symbol table, layout of output sections in memory regions and
// the memory-layout and segment check, run as stages by generate().
//
//   SECTIONS { .text 0 : { *(.text) } .data ALIGN(8) : { *(.data) *(.bss) } }
//   a.o: .text 0x20 bytes, .data 5 bytes
//
// gives .text at VMA/LMA 0 in segment seg0 (R X) and .data at 0x20 in seg1
// (R W), both in the region "*DEFAULT*".
#pragma once

#include <elf.h>

#include <cstddef>
#include <cstdint>
#include <list>
#include <cstdio>
#include <functional>
#include <map>
#include <unordered_map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "qv_oelf.h"
#include "qv_output_files.h"
#include "qvld_allocation_targets.h"
#include "qvld_diagnostic.h"
#include "qvld_expression_calculator.h"
#include "qvld_globalsymtab.h"
#include "qvld_inputfile.h"
#include "qvld_memorylayout.h"
#include "qvld_pattern.h"
#include "qvld_section.h"
#include "qvld_settings.h"
#include "qvld_statement.h"

namespace qvld {

// One R_VOSTREL_PLT_32 relocation and the .got.plt entry it uses.
struct _GOT_PLT_Entry {
  _GOT_PLT_Entry() = default;
  _GOT_PLT_Entry(Elf32_Addr relOffset, size_t symIdx, size_t secIdx, Elf32_Addr offset)
      : relOffset(relOffset), symIdx(symIdx), secIdx(secIdx), offset(offset) {}

  Elf32_Addr relOffset = 0;  // the entry's offset inside .got.plt
  size_t symIdx = 0;         // symbol index of the relocation
  size_t secIdx = 0;         // the section the relocation patches
  Elf32_Addr offset = 0;     // r_offset
};

// Two LONG values per .got.plt entry: the symbol's address and size.
constexpr int GOT_PLT_ENTRY_LONG_COUNT = 2;

// The bytes of one text image, gathered while the image is written. They
// wait in an unnamed temporary file, so that a gap of gigabytes between two
// sections costs no memory; the file goes away with the process.
class ImageBytes {
public:
  ImageBytes() = default;
  ~ImageBytes();
  ImageBytes(const ImageBytes&) = delete;
  ImageBytes& operator=(const ImageBytes&) = delete;

  void append(const char* bytes, uint64_t count);
  void appendZeros(uint64_t count);
  uint64_t size() const { return mSize; }
  // Hands the bytes, in order, to `take` in pieces; false when they could
  // not be kept or read back (the reason in error()).
  bool forEach(const std::function<bool(const char*, size_t)>& take);
  const std::string& error() const { return mError; }
  // Closes the temporary file; its bytes are gone.
  void discard();

private:
  bool open();
  void failed(const char* what);

  std::FILE* mFile = nullptr;
  uint64_t mSize = 0;
  std::string mError;
};

class ArchCodeGen : private LayoutQueries {
public:
  using InputFileList = std::list<std::shared_ptr<InputFile>>;
  // (relocation section index, entry index) -> entry
  using GotPltIndex = std::map<std::pair<uint64_t, uint64_t>, _GOT_PLT_Entry>;
  // Objects in input order: (position in the input list, member offset).
  using GotPltKey = std::pair<size_t, uint64_t>;

  ArchCodeGen(Settings* settings, const InputFileList* inputFile, const GlobalSymtabSPtr& globalSymtab);
  virtual ~ArchCodeGen();
  // The image and the text images are written to temporaries beside their
  // targets. publishOutputs renames them into place (false, counted and
  // reported, when that fails); closeOutput removes those not published.
  // A failed, stopped or interrupted link thus leaves the files of an
  // earlier link as they were.
  bool publishOutputs();
  void closeOutput();
  ArchCodeGen(const ArchCodeGen&) = delete;
  ArchCodeGen& operator=(const ArchCodeGen&) = delete;

  virtual int generate();
  virtual bool evalProcessorSpecificOperations() { return true; }
  virtual uint64_t relOffset(const OutSecImplicitDataSPtr& osid, uint64_t inputOffset, bool* ok);
  virtual uint64_t recalculateObjectSymbolValue(const OutSecImplicitDataSPtr& osid, uint64_t inputOffset,
                                                uint64_t vma, bool* ok);

  uint16_t getTarget() const { return mTarget; }
  uint8_t getTargetEndian() const { return mTargetEndian; }
  int errorCount() const { return mErrorCount; }
  OutSectionMap& outSectionMap() { return mOutSectionMap; }
  OutSectionStmt* gotPltOutSection() const { return m_got_plt_outSection; }
  const std::map<GotPltKey, GotPltIndex>& gotPltIndex() const { return m_got_plt_idx; }
  const std::list<std::pair<const Symbol*, CommandStmt*>>& gotPltEntryData() const { return m_got_plt_entryData; }

  // Evaluation used by every stage.
  // `section`: the output section the expression is written in (null: the top level).
  bool eval_expr(const ExpressionSPtr& e, bool isOnlyConstantExpression, uint64_t* value,
                 const WordSPtr& section = nullptr);
  bool eval_abs_expr(ExpressionSPtr e, bool isOnlyConstantExpression, uint64_t* value,
                     const WordSPtr& section = nullptr);
  // eval_expr that reports nothing when the calculation fails; the
  // expression is calculated again later.
  bool tryEvalExpr(const ExpressionSPtr& e, uint64_t* value, bool isOnlyConstantExpression = false);
  // The address an expression gives (ExpressionCalculator::addressOf);
  // with `quiet`, a failure reports nothing and is tried again later.
  bool eval_address(const ExpressionSPtr& e, bool quiet, uint64_t* value);

  // Input-section allocation.
  // An object's location as file patterns see it: the archive's file name
  // (empty for a plain object) and the member's or the object's file name.
  struct FileName {
    std::string archive;
    std::string member;
  };
  static FileName fileNameOf(const std::string& location);
  bool allocateInputSections();
  bool allocateInputSection(ElfObject* object, uint16_t index, const FileName& file);
  bool matchPattern(const std::string& locationPattern, const FileName& file);
  // The compiled form of a pattern, compiled once for the whole allocation.
  const Pattern& pattern(const std::string& text);
  bool matchFlags(CommandStmt* inputSectionFlags, const Elf64_Shdr* shdr);
  InSectionStmt* matchWritten(const Elf64_Shdr* shdr, const std::string& name, const FileName& file,
                              OutSectionStmt** target);
  void collectWrittenInputs();
  // The input-section statement that takes a section no pattern took,
  // added to the script for it; the output section in `home`.
  InSectionStmt* homeForLeftOver(ElfObject* object, uint16_t index, OutSectionStmt** home);
  // Makes the orphan output section of the section and places it in the
  // script; its input-section statement, and the orphan in `made`.
  InSectionStmt* addOutSectionDescription(ElfObject* object, uint16_t index, OutSectionStmt** made);
  bool checkRelocationSectionForPLTEntry(ElfObject* object, uint16_t relIndex);
  Symbol* getSymbol(ElfObject* object, uint64_t symIndex);

  // Script binding.
  void evalScriptExpressionNode(const ENodeSPtr& node);
  bool evalScriptExpression(const ExpressionSPtr& e, bool isNullExpressionValid);
  bool evalScriptAssignment(AssignmentStmt* assignment, const WordSPtr& inclSection, bool hidden, bool provide);
  bool evalScriptOnlyExpressions(BlockStmt* block);
  bool evalScriptOtherStatementExpressions(Statement* stmt, const WordSPtr& inclSection);
  bool evalScriptComandExpressions(CommandStmt* cmd, const WordSPtr& inclSection);
  bool evalScriptOutSecDescExpressions(OutSectionStmt* section);
  bool evalScriptSectionsExpressions(CommandStmt* sections);
  bool evalScriptExpressions(ProgStmt* prog);
  bool evalScriptMemoryCommands(ProgStmt* prog);
  bool evalScriptPHDRSCommands(ProgStmt* prog);

  // Output-section layout.
  bool eval_outSections_stage1();
  bool eval_outSections_stage2();
  bool placeInTurn();
  void fixSizesBeforeAddresses();
  bool eval_outSections_stage3();
  bool eval_vma(OutSectionStmt* section, bool quiet, MemoryRegionSPtr* runRegion);
  bool eval_lma(OutSectionStmt* section, const MemoryRegionSPtr& runRegion);
  MemoryRegionSPtr getMemoryRegion(const WordSPtr& name);
  // What a calculation asks the layout (LayoutQueries).
  bool placeAhead(const WordSPtr& section) override;
  Place objectSymbolPlace(const Symbol& symbol, const Value& value, WordSPtr* section, int64_t* offset) override;
  MemoryRegionSPtr nextMemoryRegionAddress(const MemoryRegionSPtr& region, uint64_t align, uint64_t* address);

  // Memory-layout and segment check.
  bool checkMemoryLayout();

  // Symbol values, data values and script checks.
  bool recalculateObjectSymbolValues();
  bool calculateScriptExpressions();
  // `section`: the output section the statements are written in (null: the top level).
  bool evalScriptOtherCommands(BlockStmt* block, const WordSPtr& section = nullptr);
  std::string formatDebug(CommandStmt* cmd, const WordSPtr& section = nullptr);
  // The output section a script symbol's value was relative to (*ABS* when none).
  WordSPtr scriptSymbolSection(const Symbol* symbol) const;

  // Relocation.
  bool build_got_plt_table();
  bool evalProgBitsSection(const WordSPtr& outSecName, const OutSecImplicitDataSPtr& osid, qv::Buffer* bytes);
  virtual uint64_t getRelSectionIndexFor(ElfObject* object, uint64_t sectionIndex);
  virtual bool applyRelocation(const WordSPtr& outSecName, const OutSecImplicitDataSPtr& osid, qv::Buffer* bytes,
                               uint64_t relSectionIndex, const Elf32_Rel& entry);
  bool writeRelocationValue(const OutSecImplicitDataSPtr& osid, qv::Buffer* bytes, const Elf32_Rel& entry,
                            const Symbol* symbol);
  virtual uint64_t adjustValueByRelocation(uint64_t addend, uint64_t mask, const OutSecImplicitDataSPtr& osid,
                                           uint64_t offset, const Symbol* symbol, uint8_t type, bool* ok);
  virtual uint64_t adjustValueByRelocation_PC(uint64_t addend, uint64_t mask, const OutSecImplicitDataSPtr& osid,
                                              uint64_t offset, const Symbol* symbol, uint8_t type, bool* ok);
  const Symbol* getRelocationSymbol(const OutSecImplicitDataSPtr& osid, const Elf32_Rel& entry, bool* ok);
  void printValueTruncatedMessage(const OutSecImplicitDataSPtr& osid, uint64_t offset, const Symbol* symbol,
                                  uint8_t type);

  // Image and text images.
  bool buildImage();
  bool writeSection(const OutSecFullDataSPtr& osfd, uint32_t index);
  void outputTextImage();
  // The text images -t writes: with -r one of the whole memory, else one of
  // program memory and one of data memory.
  static std::vector<const char*> textImageNames(bool ram);
  static int outputTextSection(qv::FileWriter& file, const char* bytes, size_t size, int count);

protected:
  // Every output-section statement of the top-level SECTIONS commands, in
  // script order; gathered once, again only after an orphan was added.
  const std::vector<OutSectionStmt*>& outSectionStatements() const;
  OutSecFullDataSPtr outSection(const OutSectionStmt* stmt) const;
  ExpressionCalculator& calculator(bool isOnlyConstantExpression);
  void appendLocationCounterVersion(const ExpressionSPtr& e, const WordSPtr& section);
  static bool takesNoPartInLayout(const OutSectionStmt* section);
  void restoreLocationCounter(size_t version);
  LocationSPtr placeOfLocationCounter(size_t version);
  void noteTopLevelStatement(const Statement* stmt);
  ExpressionSPtr locationCounterPlus(uint64_t n);
  bool placeLoadAddress(OutSectionStmt* stmt, const OutSecFullDataSPtr& osfd, const MemoryRegionSPtr& runRegion,
                        bool placed);
  bool continueLoadAddress(const OutSecFullDataSPtr& osfd, const MemoryRegionSPtr& region, uint64_t* lma);
  bool enterRegion(const MemoryRegionSPtr& region, const OutSecFullDataSPtr& osfd, bool loadable);
  bool fitsAddressSpace(OutSecFullData& osfd);
  bool fixLoadAddresses(MemoryLayout& first, MemoryLayout& second);
  bool checkOverlaps(const MemoryLayout& layout);
  bool fillProgramHeaders(const MemoryLayout& layout);
  void makeSegments(const MemoryLayout& layout);
  void setGotPltOffsets();
  bool locationCounterAt(size_t version, uint64_t* value);
  bool placeAheadAt(size_t index);
  bool loadAddressIsFinal(const OutSecFullData& osfd) const;
  // The output section (its statement's index) and the piece that hold an
  // object's input section: the first in script order, as for its symbols.
  struct Holder {
    size_t statement;
    OutSecImplicitDataSPtr piece;
  };
  const Holder* holderOf(const ElfObject* object, uint32_t index);
  int error(const std::string& text);
  bool recalculatePieceSymbols(const OutSecImplicitDataSPtr& osid, uint64_t vma);
  struct SymbolPositions {
    const uint32_t* from;
    const uint32_t* to;
    const uint32_t* begin() const { return from; }
    const uint32_t* end() const { return to; }
  };
  SymbolPositions symbolsDefinedIn(ElfObject* object, uint64_t sectionIndex);
  void resolveProvidedReferences();
  bool finishGlobalSymbol(Symbol* symbol);
  bool relFailure(const std::string& text);
  bool gotPltEntryOffset(const OutSecImplicitDataSPtr& osid, uint64_t* entryOffset) const;
  bool imageFailure(qv::IOElfBase::errc code);
  uint32_t addSectionHeader(const OutSecFullDataSPtr& osfd, uint64_t offset);
  void noteWritten(uint32_t index);
  bool writeTextImage(const std::string& name, const std::vector<ImageBytes*>& parts);
  bool writePiece(const OutSecDataSPtr& piece, const OutSecImplicitDataSPtr& osid, const OutSecFullDataSPtr& osfd,
                  uint32_t index, ImageBytes& image);
  bool writeGap(const OutSecGapData& gap, uint32_t index, ImageBytes& image);

  Settings* mSettings;
  const InputFileList* mInputFile;
  GlobalSymtabSPtr mGlobalSymtab;
  SymbolSPtr mLocationCounter;
  std::unique_ptr<qv::OElf> mOut;
  qv::OutputFiles mOutputs;  // the temporaries of the image and the text images
  int mErrorCount = 0;

  // The bytes of the text images, gathered only with -t.
  ImageBytes ipm;
  ImageBytes idm;
  uint32_t last_addr = 0;
  uint64_t mDataEnd = 0;              // end of the section data written so far
  uint64_t mCurrentOutSecVMA = 0;     // of the section being written
  std::pair<uint64_t, uint64_t> mCurrentRel;  // (relocation section, entry index)
  std::map<const Symbol*, WordSPtr> mScriptSymbolSection;
  // Per object and section index, the positions of the symbols the object
  // defines there, in symbol-list order.
  struct SymbolsBySection {
    std::vector<uint32_t> first;    // by section index, and one past the last: where its positions start
    std::vector<uint32_t> symbols;  // the positions, section after section
  };
  std::unordered_map<const ElfObject*, SymbolsBySection> mSymbolsBySection;
  // Made by the input-section allocation: the output-section statements
  // (orphans join them) and the patterns compiled.
  std::unique_ptr<AllocationTargets> mAllocationTargets;
  // An input-section statement's name patterns as it lists them, each an
  // EXCLUDE_FILE (`exclude`) or a compiled name pattern (`name`), so that
  // matching a section looks at no statement.
  struct WrittenItem {
    const CommandStmt* exclude;
    const Pattern* name;
  };
  struct WrittenInput {
    OutSectionStmt* section;
    CommandStmt* filter;  // the INPUT_SECTION_FLAGS in effect, or null
    InSectionStmt* input;
    const Pattern* file;  // the file pattern compiled when it names no archive, else null
    std::vector<WrittenItem> items;
  };
  std::vector<WrittenInput> mWrittenInputs;
  void compileWrittenInput(WrittenInput& written);
  bool matchNames(const WrittenInput& written, const std::string& name, const FileName& file);
  std::unordered_map<std::string, Pattern> mPatterns;

  OutSectionStmt* m_got_plt_outSection = nullptr;
  std::map<GotPltKey, GotPltIndex> m_got_plt_idx;
  std::map<const ElfObject*, GotPltKey> m_got_plt_key;
  std::list<std::pair<const Symbol*, CommandStmt*>> m_got_plt_entryData;
  std::vector<std::pair<_GOT_PLT_Entry*, const Symbol*>> mGotPltEntrySymbol;

  OutSectionMap mOutSectionMap;
  uint16_t mTarget = 0;
  uint8_t mTargetEndian = 0;
  uint32_t mPUCount = 0;
  WordSPtr mAbsWord;
  WordSPtr mAnyFile;  // "*": the file pattern of an orphan's input-section statement
  LocationSPtr mLinkerLocation;  // "qv-ld": what the linker itself makes
  std::unique_ptr<ExpressionCalculator> mCalculator;
  // The next address of the region "*DEFAULT*" during the layout, and at
  // binding the version of "." the last SECTIONS-level statement left.
  uint64_t mDefaultRegionNext = 0;
  size_t mTopLevelDotIndex = kUnboundValueIndex;
  // During the placement (stage 2) the index of the statement being placed,
  // else SIZE_MAX: only later sections are placed ahead of their turn, the
  // ones in `mPlacingAhead` not again.
  size_t mPlacing = SIZE_MAX;
  std::vector<const OutSectionStmt*> mPlacingAhead;
  std::map<std::pair<const ElfObject*, uint32_t>, Holder> mHolders;  // made on first use, after stage 1
  bool mPiecesMade = false;
  bool mHoldersMade = false;
  mutable std::vector<OutSectionStmt*> mOutSectionStatements;
  mutable bool mOutSectionStatementsKnown = false;
};

class QVpD6_CG : public ArchCodeGen {
public:
  QVpD6_CG(Settings* settings, const InputFileList* inputFile, const GlobalSymtabSPtr& globalSymtab);
  int generate() override { return ArchCodeGen::generate(); }
};

}  // namespace qvld
