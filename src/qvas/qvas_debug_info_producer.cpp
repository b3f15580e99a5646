// DWARF line information through libdwarf's producer interface, and the rules
// that decide which debug sections an assembly gets.
//
//   .file 1 "sub/x.s"      ; directory "sub/" gets index 1, file x.s index 1
//   .loc 1 3 is_stmt 1     ; row at the current .text offset, line 3
//
// Every libdwarf call gets an error pointer: without one the library aborts
// the process on failure.
#include "qvas_debug_info_producer.h"

#include <libdwarf/dwarf.h>

#include <algorithm>
#include <iostream>
#include <vector>

#include "qv_assert.h"
#include "qv_file_stat.h"
#include "qv_location.h"
#include "qvas.h"
#include "qvas_compilation_unit_data.h"
#include "qvas_expression.h"
#include "qvas_expression_calculator.h"
#include "qvas_helpers.h"
#include "qvas_message_list.h"
#include "qvas_section.h"
#include "qvas_source_info.h"
#include "qvas_symbol.h"

namespace qvas {

namespace {

const Dwarf_Unsigned kProducerFlags =
    DW_DLC_WRITE | DW_DLC_SIZE_32 | DW_DLC_STREAM_RELOCATIONS | DW_DLC_OFFSET32;
// The instruction-set name only selects the library's relocation codes: for
// "mips" a 32-bit field gets code 2, which the object writer turns into
// R_VOSTREL_32.
const char* const kIsaName = "mips";
const char* const kDwarfVersion = "V4";
// The library's line header otherwise declares only the nine DWARF 2
// standard opcodes while it still writes set_prologue_end, set_epilogue_begin
// and set_isa, which readers then take for special opcodes.
const char* const kExtraOptions = "opcode_base=13";
const char* const kProducerName = "Vostrel D6 assembler";
const char* const kUnknownFileName = "<qv-ld: UNKNOWN>";

std::string libraryMessage(Dwarf_Error error) {
  if (!error) return "";
  const char* text = dwarf_errmsg(error);
  return text ? text : "";
}

// libdwarf's pointer results signal failure by null or by DW_DLV_BADADDR.
template <typename Handle>
bool isBad(Handle handle) {
  return !handle || reinterpret_cast<Dwarf_Addr>(handle) == DW_DLV_BADADDR;
}

bool isBadCount(Dwarf_Unsigned count) { return count == static_cast<Dwarf_Unsigned>(DW_DLV_NOCOUNT); }

}  // namespace

// ---------------------------------------------------------------------------
// DebugInfoProducer

DebugInfoProducer::DebugInfoProducer(const std::string& primaryFileName,
                                     Dwarf_Unsigned targetEndian)
    : mPrimaryFileName(primaryFileName), mTargetEndian(targetEndian) {}

DebugInfoProducer::~DebugInfoProducer() {
  if (!mDpDbg) return;
  Dwarf_Error error = nullptr;
  if (isBadCount(dwarf_producer_finish(mDpDbg, &error)))
    std::cerr << "iternal as error: couldn't deallocate memory: " << libraryMessage(error) << "\n";
}

bool DebugInfoProducer::fail(const std::string& text) {
  mLastError = text;
  return false;
}

bool DebugInfoProducer::failWithLibrary(const std::string& text, Dwarf_Error error) {
  return fail(text + libraryMessage(error));
}

bool DebugInfoProducer::init(Dwarf_Unsigned language, Dwarf_Callback_Func callback,
                             void* userData) {
  if (mDpDbg)
    return fail("iternal as error: dwarf descriptor for compilation unit '" + mPrimaryFileName +
                "' is already initialized");

  qv::FileStat source(mPrimaryFileName);
  if (!source.makeAbsolute()) return fail("couldn't get absolute path to '" + mPrimaryFileName + "'");
  mFileName = source.fileName();
  mCompDir = source.path();

  Dwarf_Error error = nullptr;
  Dwarf_P_Debug dbg = nullptr;
  if (dwarf_producer_init(kProducerFlags | mTargetEndian, callback, nullptr, nullptr, userData,
                          kIsaName, kDwarfVersion, kExtraOptions, &dbg, &error) != DW_DLV_OK)
    return failWithLibrary(
        "couldn't create dwarf descriptor for compilation unit '" + mPrimaryFileName + "'", error);
  mDpDbg = dbg;

  Dwarf_P_Die root =
      dwarf_new_die(mDpDbg, DW_TAG_compile_unit, nullptr, nullptr, nullptr, nullptr, &error);
  if (isBad(root))
    return failWithLibrary(
        "couldn't create debug tag DW_TAG_compile_unit for compilatiom unit: ", error);
  mDpRootDie = root;

  std::string producer = kProducerName;
  if (isBad(dwarf_add_AT_producer(mDpRootDie, &producer[0], &error)))
    return failWithLibrary(
        "couldn't create debug attribute DW_AT_producer for compilatiom unit: ", error);
  if (isBad(dwarf_add_AT_unsigned_const(mDpDbg, mDpRootDie, DW_AT_language, language, &error)))
    return failWithLibrary(
        "couldn't create debug attribute DW_AT_language for compilatiom unit: ", error);
  std::string name = mFileName;
  if (isBad(dwarf_add_AT_name(mDpRootDie, &name[0], &error)))
    return failWithLibrary("couldn't create debug attribute DW_AT_name for compilatiom unit: ",
                           error);
  std::string compDir = mCompDir;
  if (isBad(dwarf_add_AT_comp_dir(mDpRootDie, &compDir[0], &error)))
    return failWithLibrary(
        "couldn't create debug attribute DW_AT_comp_dir for compilatiom unit: ", error);
  return true;
}

bool DebugInfoProducer::finish() {
  Dwarf_Error error = nullptr;
  if (isBadCount(dwarf_add_die_to_debug(mDpDbg, mDpRootDie, &error)))
    return failWithLibrary("couldn't set root die for compilation unit: ", error);
  return true;
}

bool DebugInfoProducer::transformToDiskForm() {
  Dwarf_Error error = nullptr;
  Dwarf_Signed count = dwarf_transform_to_disk_form(mDpDbg, &error);
  if (count == DW_DLV_NOCOUNT)
    return failWithLibrary(
        "couldn't transform all the accumulated debug information into byte streams for "
        "compilation unit: ",
        error);
  mDwarfSectionCount = count;
  mDwarfSectionIndex = 0;
  return true;
}

const char* DebugInfoProducer::getSectionBytes(Dwarf_Signed& elfSectionIndex,
                                               Dwarf_Unsigned& length, bool& error) {
  error = false;
  if (mDpDbg && mDwarfSectionIndex < mDwarfSectionCount) {
    Dwarf_Error dwError = nullptr;
    Dwarf_Ptr bytes = nullptr;
    if (dwarf_get_section_bytes_a(mDpDbg, mDwarfSectionIndex, &elfSectionIndex, &length, &bytes,
                                  &dwError) != DW_DLV_ERROR) {
      ++mDwarfSectionIndex;
      return static_cast<const char*>(bytes);
    }
    failWithLibrary("couldn't get debug section byte stream for compilation unit: ", dwError);
    error = true;
  }
  length = 0;
  elfSectionIndex = 0;
  return nullptr;
}

void DebugInfoProducer::resetSectionBytes() {
  if (!mDpDbg || mDwarfSectionCount == 0) return;
  dwarf_reset_section_bytes(mDpDbg);
  mDwarfSectionIndex = 0;
}

bool DebugInfoProducer::getDwarfDirectoryIndex(const std::string& directory,
                                               Dwarf_Unsigned& index) {
  if (directory.empty() || directory == mCompDir) {
    index = 0;
    return true;
  }
  auto known = mDwarfDirectoryIndex.find(directory);
  if (known != mDwarfDirectoryIndex.end()) {
    index = known->second;
    return true;
  }
  Dwarf_Error error = nullptr;
  std::string name = directory;
  Dwarf_Unsigned added = dwarf_add_directory_decl(mDpDbg, &name[0], &error);
  if (isBadCount(added))
    return failWithLibrary("couldn't add directory '" + directory +
                               "' to the debug line information for compilation unit: ",
                           error);
  mDwarfDirectoryIndex.emplace(directory, added);
  index = added;
  return true;
}

// ---------------------------------------------------------------------------
// SrcDebugInfoProducer

SrcDebugInfoProducer::SrcDebugInfoProducer(const std::string& primaryFileName,
                                           Dwarf_Unsigned targetEndian)
    : DebugInfoProducer(primaryFileName, targetEndian) {}

SrcDebugInfoProducer::~SrcDebugInfoProducer() = default;

bool SrcDebugInfoProducer::addFile(Dwarf_Unsigned number, const std::string& name) {
  if (number == 0) return fail("dwarf file index less than one");
  if (mDwarfFile.count(number))
    return fail("file dwarf index " + std::to_string(number) + " already allocated");
  mDwarfFile.emplace(number, name);
  return true;
}

bool SrcDebugInfoProducer::addLine(const qv::WordSPtr& section, Dwarf_Addr address,
                                   Dwarf_Unsigned file, Dwarf_Unsigned line, Dwarf_Signed column,
                                   int64_t isStmt, bool basicBlock, bool prologueEnd,
                                   bool epilogueBegin, Dwarf_Unsigned isa,
                                   Dwarf_Unsigned discriminator) {
  if (file == 0) return fail("dwarf file index less than one");
  if (!mDwarfFile.count(file)) return fail("unassigned dwarf file index " + std::to_string(file));
  if (column < 0) return fail("column dwarf number is negative");
  // The line program's advances are 32-bit: a line outside them would be
  // written as another line, so it is refused rather than wrapped.
  if (line > 0xFFFFFFFFu) return fail("line dwarf number is out of range 0 to 4294967295");
  if (isStmt != 0 && isStmt != 1) return fail("is_stmt value not 0 or 1");

  DwarfLine row;
  row.mAddress = address;
  row.mFile = file;
  row.mLine = line;
  row.mColumn = column;
  row.mIsStmt = static_cast<Dwarf_Bool>(isStmt);
  row.mBasicBlock = basicBlock;
  row.mPrologueEnd = prologueEnd;
  row.mEpilogueBegin = epilogueBegin;
  row.mIsa = isa;
  row.mDiscriminator = discriminator;
  mDwarfLineList[section].push_back(row);
  return true;
}

bool SrcDebugInfoProducer::getDwarfFileIndex(const std::string& name, Dwarf_Unsigned& index) {
  qv::FileStat file(name);
  Dwarf_Unsigned directoryIndex = 0;
  if (!getDwarfDirectoryIndex(file.path(), directoryIndex)) return false;

  std::string fileName = file.fileName();
  if (fileName.empty()) fileName = kUnknownFileName;
  Dwarf_Error error = nullptr;
  Dwarf_Unsigned added = dwarf_add_file_decl(mDpDbg, &fileName[0], directoryIndex, 0, 0, &error);
  if (isBadCount(added))
    return failWithLibrary(
        "couldn't add file '" + name + "' to the debug line information for compilation unit: ",
        error);
  index = added;
  return true;
}

bool SrcDebugInfoProducer::setSequenceAddress(Dwarf_Unsigned symbolIndex, Dwarf_Addr offset) {
  Dwarf_Error error = nullptr;
  if (isBadCount(dwarf_lne_set_address(mDpDbg, offset, symbolIndex, &error)))
    return failWithLibrary(
        "couldn't set the target address at which a contiguous block of instructions begin for "
        "compilation unit: ",
        error);
  return true;
}

bool SrcDebugInfoProducer::endSequence(Dwarf_Addr endAddress) {
  Dwarf_Error error = nullptr;
  if (isBadCount(dwarf_lne_end_sequence(mDpDbg, endAddress, &error)))
    return failWithLibrary(
        "couldn't set the end of a contiguous block of instructions for compilation unit: ",
        error);
  return true;
}

namespace {

// The rows of one section in the order its line sequence holds them: by
// address, since a line program only moves forward and the rows of
// subsections come in the order of the source (`.text 1` before `.text 0`
// puts the later bytes first); rows at one address keep the order of their
// directives.
std::vector<DwarfLine> inAddressOrder(const std::list<DwarfLine>& rows) {
  std::vector<DwarfLine> ordered(rows.begin(), rows.end());
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const DwarfLine& a, const DwarfLine& b) { return a.mAddress < b.mAddress; });
  return ordered;
}

}  // namespace

// One sequence up to the section's end, so that each row runs to the next
// one and the last to the end of the section's bytes. Rows that all lie at
// the end (a `.loc` in a section without bytes after it) would make a
// sequence of no bytes, whose address in an image is another section's: the
// section gets none.
bool SrcDebugInfoProducer::writeLineSequence(Dwarf_Unsigned symbolIndex, Dwarf_Addr endAddress,
                                             const std::list<DwarfLine>& rows) {
  const std::vector<DwarfLine> ordered = inAddressOrder(rows);
  if (ordered.empty() || ordered.front().mAddress >= endAddress) return true;
  if (!setSequenceAddress(symbolIndex, 0)) return false;
  for (const DwarfLine& row : ordered) {
    Dwarf_Error error = nullptr;
    // The library writes DW_LNE_set_discriminator with a length one byte too
    // long, so the reader swallows the next opcode; the discriminator is
    // therefore kept in the row but not written.
    if (isBadCount(dwarf_add_line_entry_b(mDpDbg, row.mFile, row.mAddress, row.mLine, row.mColumn,
                                          row.mIsStmt, row.mBasicBlock, row.mEpilogueBegin,
                                          row.mPrologueEnd, row.mIsa, 0, &error)))
      return failWithLibrary("couldn't add line entry for compilation unit: ", error);
  }
  return endSequence(endAddress);
}

bool SrcDebugInfoProducer::transformToDiskForm(const Sectab* sectab, const ElfSymMap& elfSymMap,
                                               Dwarf_Callback_Func callback, void* userData) {
  QV_ASSERT(sectab, "null pointer");
  // The debug-section rules report every record that adds nothing, so an
  // empty file table here means the records and the rules disagree.
  if (mDwarfFile.empty()) return fail("internal as error (.file, .loc)");
  if (!init(DW_LANG_C, callback, userData)) return false;

  for (const auto& entry : mDwarfFile) {
    Dwarf_Unsigned index = 0;
    if (!getDwarfFileIndex(entry.second, index)) return false;
    if (index != entry.first) return fail("internal as error (.file, .loc)");
  }

  if (isLineInfo()) {
    for (const auto& rows : mDwarfLineList)
      QV_ASSERT(sectab->get(rows.first), "null pointer");
    // One sequence per text section with rows on its bytes, in section-table order.
    for (const Section& section : *sectab) {
      auto rows = mDwarfLineList.find(section.name());
      if (rows == mDwarfLineList.end()) continue;
      const Elf32_Word symbol = elfSymMap.find(section.name().get());
      QV_ASSERT(symbol != 0, "null pointer");
      if (!writeLineSequence(symbol, section.size(), rows->second)) return false;
    }
  }

  if (!finish()) return false;
  return DebugInfoProducer::transformToDiskForm();
}

// ---------------------------------------------------------------------------
// Debug-section rules

namespace {

qv::LocationSPtr defaultLocation() { return std::make_shared<qv::Location>(); }

Dwarf_Unsigned targetEndianFlag(const CompilationUnitData& unit) {
  return unit.arch && unit.arch->encoding() == qv::eBIG_ENDIAN ? DW_DLC_TARGET_BIGENDIAN
                                                               : DW_DLC_TARGET_LITTLEENDIAN;
}

class DebugSectionRules {
public:
  explicit DebugSectionRules(CompilationUnitData& unit) : mUnit(unit) {}

  // False when the unit's debug sections cannot carry the producer's output.
  bool apply() {
    Section* info = find(DEBUG_INFO_SECTION_NAME);
    Section* abbrev = find(DEBUG_ABBREV_SECTION_NAME);
    Section* line = find(DEBUG_LINE_SECTION_NAME);
    // An empty ".debug_line" of the source stands for none: the producer fills it.
    bool lineHasData = line && line->size() > 0;

    if (info && abbrev) {
      if (lineHasData) return error("duplicate .debug_line sections");
      if (!line) {
        mUnit.messageList.addWarning(defaultLocation(),
                                     "empty .debug_line section not found in source code; debug "
                                     "information may be incorrect");
        return add(DEBUG_LINE_SECTION_NAME);
      }
      return true;
    }
    if (info) {
      if (info->size() == 0) error(".debug_info section is empty");
      return error(".debug_abbrev section not found in source code");
    }
    if (abbrev) {
      if (abbrev->size() == 0) error(".debug_abbrev section is empty");
      return error(".debug_info section not found in source code");
    }
    if (lineHasData) return error("duplicate .debug_line sections");
    return add(DEBUG_INFO_SECTION_NAME) && add(DEBUG_ABBREV_SECTION_NAME) &&
           (line || add(DEBUG_LINE_SECTION_NAME));
  }

private:
  Section* find(const char* name) { return mUnit.sectab->get(mUnit.wordMap.get(name)); }

  bool error(const std::string& text) {
    mUnit.messageList.addError(defaultLocation(), text);
    return false;
  }

  bool add(const char* name) {
    Section* section = AddSection(*mUnit.sectab, mUnit.symtab.get(), mUnit.messageList,
                                  defaultLocation(), mUnit.wordMap.get(name), SectionType::stPROGBITS, sfN, 0);
    if (!section) return false;
    section->form();
    return true;
  }

  CompilationUnitData& mUnit;
};

// Feeds the `.file` and `.loc` records into the producer, reporting each
// record that cannot be used and skipping it.
class SourceInfoFeeder {
public:
  SourceInfoFeeder(CompilationUnitData& unit, SrcDebugInfoProducer& producer)
      : mUnit(unit),
        mProducer(producer),
        mAbsSection(unit.sectab->get(unit.wordMap.get(ABS_SECTION_NAME))) {
    QV_ASSERT(mAbsSection, "null pointer");
  }

  void feed(const SourceInfo& info) {
    if (auto file = dynamic_cast<const SourceFile*>(&info))
      feedFile(*file);
    else if (auto loc = dynamic_cast<const SourceLoc*>(&info))
      feedLoc(*loc);
  }

  // The file numbers of the line table are positions in its file list, so
  // they must run from 1 without gaps; they may come in any order.
  void checkFileNumbers() {
    Dwarf_Unsigned expected = 1;
    for (const auto& file : mFileAt) {
      if (file.first != expected) {
        mUnit.messageList.addError(file.second, "dwarf file index " + std::to_string(file.first) +
                                                    " leaves index " + std::to_string(expected) +
                                                    " unassigned");
        return;
      }
      ++expected;
    }
  }

private:
  bool absolute(Expression* e, int64_t& value) {
    return AbsoluteExpression(mAbsSection, mUnit.symtab.get(), mUnit.messageList, e, false,
                              &value, nullptr);
  }

  // An optional operand counts as 0 when the directive omits it.
  bool optional(Expression* e, int64_t& value) {
    value = 0;
    return !e || absolute(e, value);
  }

  void feedFile(const SourceFile& file) {
    int64_t number = 0;
    if (!absolute(file.fileIndex(), number)) return;
    const qv::LocationSPtr where = file.fileIndex()->location();
    if (number < 1) {
      mUnit.messageList.addError(where, "dwarf file index less than one");
      return;
    }
    if (!mProducer.addFile(static_cast<Dwarf_Unsigned>(number), file.fileName())) {
      mUnit.messageList.addError(where, mProducer.lastError());
      return;
    }
    mFileAt.emplace(static_cast<Dwarf_Unsigned>(number), where);
  }

  // The section and offset of a `.loc`'s address; null when it is unusable.
  const Section* rowAddress(const SourceLoc& loc, Dwarf_Addr& address) {
    Expression* e = loc.address();
    ExpressionCalculator calculator(mAbsSection, mUnit.symtab.get(), mUnit.messageList);
    if (!calculator.calculate(e, mAbsSection, true)) return nullptr;
    const Section* section = getResultSection(e);
    if (!section || !section->isText()) {
      mUnit.messageList.addError(e->location(), "invalid section for dwarf location address");
      return nullptr;
    }
    address = static_cast<Dwarf_Addr>(getResult(e, 4));
    return section;
  }

  void feedLoc(const SourceLoc& loc) {
    Dwarf_Addr address = 0;
    const Section* section = rowAddress(loc, address);

    int64_t file = 0, line = 0, column = 0, isStmt = 0, isa = 0, discriminator = 0;
    bool ok = absolute(loc.fileIndex(), file);
    ok = absolute(loc.lineNumber(), line) && ok;
    ok = optional(loc.columnNumber(), column) && ok;
    ok = optional(loc.isStmt(), isStmt) && ok;
    ok = optional(loc.isa(), isa) && ok;
    ok = optional(loc.discriminator(), discriminator) && ok;
    if (!ok || !section) return;

    if (!mProducer.addLine(section->name(), address, static_cast<Dwarf_Unsigned>(file),
                           static_cast<Dwarf_Unsigned>(line), column, isStmt, loc.isBB(),
                           loc.isPE(), loc.isEB(), static_cast<Dwarf_Unsigned>(isa),
                           static_cast<Dwarf_Unsigned>(discriminator)))
      mUnit.messageList.addError(loc.fileIndex()->location(), mProducer.lastError());
  }

  CompilationUnitData& mUnit;
  SrcDebugInfoProducer& mProducer;
  const Section* mAbsSection;
  std::map<Dwarf_Unsigned, qv::LocationSPtr> mFileAt;
};

}  // namespace

std::shared_ptr<DebugInfoProducer> checkDebugInformation(const std::string& primaryFileName,
                                                         CompilationUnitData* unit) {
  QV_ASSERT(unit, "null pointer");
  if (unit->sourceInfoList->empty()) return {};
  if (!DebugSectionRules(*unit).apply()) return {};

  auto producer = std::make_shared<SrcDebugInfoProducer>(primaryFileName, targetEndianFlag(*unit));
  SourceInfoFeeder feeder(*unit, *producer);
  for (const auto& info : *unit->sourceInfoList) feeder.feed(*info);
  feeder.checkFileNumbers();
  return producer;
}

}  // namespace qvas
