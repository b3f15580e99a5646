// Output-section layout in three stages: pieces of every output section
// (stage 1); then the alignment of every section, and the size of every
// section whose pieces need no address, before any address is computed, so
// that an address may name SIZEOF or ALIGNOF of a section written after it;
// then each section in turn gets its VMA, the allocation of its pieces when
// they need the address, its LMA and memory regions (stage 2); last, no
// section may pass the end of the 32-bit space at 4 GiB (stage 3).
//
//   MEMORY { rom (rx) : ORIGIN = 0, LENGTH = 4K  ram (w) : ORIGIN = 0x1000, LENGTH = 4K }
//   SECTIONS { .text : { *(.text) } >rom  .data : { *(.data) } >ram AT>rom }
//
// .text: VMA = LMA = 0 in rom; .data: VMA 0x1000 in ram, LMA right after
// .text in rom (both regions hold it).
#include <algorithm>
#include <iostream>
#include <sstream>

#include "qv_assert.h"
#include "qv_helpers.h"
#include "qvld_arch_code_gen.h"

namespace qvld {

namespace {

// The 32-bit address space: every section ends at most here.
constexpr uint64_t kAddressSpace = uint64_t(1) << 32;

// a + ((x - 1) AND NOT (a - 1)) modulo 2^64: 0 stays 0.
uint64_t alignUp(uint64_t x, uint64_t a) { return a > 1 ? a + ((x - 1) & ~(a - 1)) : x; }

uint64_t dataStatementSize(int tag) {
  switch (tag) {
    case Token::TAG_OSCMD_BYTE: return 1;
    case Token::TAG_OSCMD_SHORT: return 2;
    case Token::TAG_OSCMD_LONG: return 4;
    case Token::TAG_OSCMD_QUAD: return 8;
    default: return 0;
  }
}

// An ALIGN or SUBALIGN value: all bits set (ALIGN_WITH_INPUT), or 0 or a
// power of 2.
bool isAlignment(uint64_t value) { return value == SIZE_MAX || qv::isp2(value); }

std::string withNewline(const std::string& text) {
  return !text.empty() && text.back() == '\n' ? text : text + "\n";
}

}  // namespace

uint64_t ArchCodeGen::relOffset(const OutSecImplicitDataSPtr& osid, uint64_t inputOffset, bool* ok) {
  return osid->relOffset(inputOffset, ok);
}

uint64_t ArchCodeGen::recalculateObjectSymbolValue(const OutSecImplicitDataSPtr& osid, uint64_t inputOffset,
                                                   uint64_t vma, bool* ok) {
  return vma + relOffset(osid, inputOffset, ok);
}

MemoryRegionSPtr ArchCodeGen::getMemoryRegion(const WordSPtr& name) {
  MemoryRegionSPtr region = mSettings->mMemoryMap.getMemoryRegion(name);
  if (!region) error("qv-ld: error: memory region '" + name->lexeme() + "' not declared\n");
  return region;
}

MemoryRegionSPtr ArchCodeGen::nextMemoryRegionAddress(const MemoryRegionSPtr& region, uint64_t align,
                                                      uint64_t* address) {
  if (region) *address = alignUp(region->nextAddress(), align);
  return region;
}

bool ArchCodeGen::eval_outSections_stage1() {
  std::vector<WordSPtr> inherited;
  for (OutSectionStmt* stmt : outSectionStatements()) {
    OutSecFullDataSPtr osfd;
    stmt->setIndex(mOutSectionMap.add(stmt->name(), mTargetEndian, osfd));
    stmt->setOutSection(osfd);
    if (!stmt->pHdrs().empty()) inherited = stmt->pHdrs();
    osfd->setPHDRS(inherited);

    for (const StatementUPtr& child : *stmt) {
      if (auto input = Statement::as<InSectionStmt>(child.get())) {
        for (const auto& location : input->getInSectionLocationSequence())
          osfd->addData(location->elfObject(), location->index(), input->locationCounterValueIndex());
      } else if (auto cmd = Statement::as<CommandStmt>(child.get())) {
        if (cmd->tag() == Token::TAG_OSCMD_FILL) {
          if (auto value = cmd->empty() ? nullptr : Statement::as<ExprStmt>(cmd->front().get()))
            osfd->addFill(value->expr());
          continue;
        }
        const uint64_t size = dataStatementSize(cmd->tag());
        if (size == 0) continue;
        for (const StatementUPtr& value : *cmd)
          if (auto expr = Statement::as<ExprStmt>(value.get())) osfd->addData(size, expr->expr());
      } else if (auto assignment = Statement::as<AssignmentStmt>(child.get())) {
        if (assignment->symbol() == mLocationCounter->name()) osfd->addGap(assignment->value());
      }
    }
    if (stmt->reservation()) osfd->makeReservation();
    if (osfd->empty()) continue;
    uint64_t subAlign = 0;
    if (!eval_expr(stmt->subAlign(), true, &subAlign)) return false;
    if (!isAlignment(subAlign)) {
      error(diagnostic(Severity::error, "subAlign value " + std::to_string(subAlign) + " is not a power of 2",
                       stmt->subAlign()->location()));
      return false;
    }
    osfd->setSubAlign(subAlign);
  }
  mPiecesMade = true;
  return true;
}

// Each section in turn: its alignment, its VMA, the placement of its pieces
// (ALIGN inside the section aligns addresses, so it needs the VMA), then its
// LMA and regions, so that the next section follows it. A VMA expression
// that cannot be calculated before the placement (one that reads the
// section's own size) is calculated after it.
//
// Beside "." runs the next address of the region "*DEFAULT*" as GNU ld
// keeps it: the end of the last allocated section placed there, or "." at
// a SECTIONS-level statement after it. A section that is not allocated and
// has no address and no region lies there (with MEMORY regions, at 0 until
// a section or statement moves it; without, that is ".").
bool ArchCodeGen::eval_outSections_stage2() {
  fixSizesBeforeAddresses();
  mDefaultRegionNext = 0;
  const bool placed = placeInTurn();
  mPlacing = SIZE_MAX;
  if (placed) setGotPltOffsets();
  return placed;
}

bool ArchCodeGen::placeInTurn() {
  const std::vector<OutSectionStmt*>& statements = outSectionStatements();
  for (mPlacing = 0; mPlacing < statements.size(); ++mPlacing) {
    OutSectionStmt* stmt = statements[mPlacing];
    OutSecFullDataSPtr osfd = outSection(stmt);
    QV_ASSERT(osfd, "osfd && \"null pointer\"");
    uint64_t dot = 0;
    if (stmt->topLevelDotIndex() != kUnboundValueIndex && locationCounterAt(stmt->topLevelDotIndex(), &dot))
      mDefaultRegionNext = dot;
    uint64_t align = 0;
    if (!eval_expr(stmt->align(), true, &align)) return false;
    if (!isAlignment(align)) {
      error(diagnostic(Severity::error, "align value " + std::to_string(align) + " is not a power of 2",
                       stmt->align()->location()));
      return false;
    }
    osfd->setAlign(align);
    osfd->settleAlignAndFlags();
    MemoryRegionSPtr runRegion;
    if (!eval_vma(stmt, true, &runRegion)) return false;
    ExpressionCalculator& calc = calculator(false);
    if (!osfd->sizeDefined() && !osfd->allocate(&calc, mLocationCounter)) {
      error(withNewline(osfd->lastError()));
      return false;
    }
    if (!osfd->vmaDefined() && !eval_vma(stmt, false, &runRegion)) return false;
    if (!eval_lma(stmt, runRegion)) return false;
    if ((osfd->flags() & SHF_ALLOC) && runRegion == mSettings->mMemoryMap.defaultMemoryRegion())
      mDefaultRegionNext = osfd->vma() + osfd->size();
  }
  return true;
}

// A section whose address its own expression gives may be placed before
// its turn, when a calculation needs that address and the expression can
// be calculated now: `.a 0x100 + t_sym` before `.t 0x300 : { t_sym = .; }`
// places .a at 0x400. Its pieces are laid out then too, so that the
// symbols among them are known. A section without an address expression
// follows the ones before it, and one whose address needs the section
// being placed (or one being placed ahead) cannot be known yet: the
// calculation that asked fails with "undefined vma".
bool ArchCodeGen::placeAhead(const WordSPtr& name) {
  OutSecFullDataSPtr osfd = mOutSectionMap.get(name, 0);
  const std::vector<OutSectionStmt*>& statements = outSectionStatements();
  for (size_t i = mPlacing == SIZE_MAX ? statements.size() : mPlacing + 1; osfd && i < statements.size(); ++i)
    if (outSection(statements[i]) == osfd) return placeAheadAt(i);
  return false;
}

bool ArchCodeGen::placeAheadAt(size_t index) {
  // Each level nests calculations on the stack: a chain of sections that
  // each need the next is followed only this far.
  constexpr size_t kMaxPlacingAhead = 64;
  const OutSectionStmt* stmt = outSectionStatements()[index];
  OutSecFullDataSPtr osfd = outSection(stmt);
  if (osfd->vmaDefined()) return true;
  if (mPlacing == SIZE_MAX || index <= mPlacing || !stmt->vma() || mPlacingAhead.size() >= kMaxPlacingAhead ||
      std::find(mPlacingAhead.begin(), mPlacingAhead.end(), stmt) != mPlacingAhead.end())
    return false;
  mPlacingAhead.push_back(stmt);
  ExpressionCalculator& calc = calculator(false);
  calc.calculate(stmt->vma().get());
  int64_t vma = 0;
  const bool known = !stmt->vma()->isCalculationError() && calc.addressOf(stmt->vma().get(), &vma);
  mPlacingAhead.pop_back();
  if (!known) return false;
  osfd->setVMA(static_cast<uint64_t>(vma));
  if (!osfd->sizeDefined() && osfd->alignDefined()) osfd->tryAllocate(&calc, mLocationCounter);
  return true;
}

const ArchCodeGen::Holder* ArchCodeGen::holderOf(const ElfObject* object, uint32_t index) {
  if (!mPiecesMade) return nullptr;
  if (!mHoldersMade) {
    mHoldersMade = true;
    const std::vector<OutSectionStmt*>& statements = outSectionStatements();
    for (size_t i = 0; i < statements.size(); ++i) {
      OutSecFullDataSPtr osfd = outSection(statements[i]);
      if (!osfd) continue;
      for (const OutSecDataSPtr& piece : *osfd)
        if (auto osid = std::dynamic_pointer_cast<OutSecImplicitData>(piece))
          mHolders.emplace(std::make_pair(osid->elfObject(), osid->index()), Holder{i, osid});
    }
  }
  auto found = mHolders.find({object, index});
  return found != mHolders.end() ? &found->second : nullptr;
}

LayoutQueries::Place ArchCodeGen::objectSymbolPlace(const Symbol& symbol, const Value& value, WordSPtr* section,
                                                    int64_t* offset) {
  const Holder* holder = holderOf(symbol.elfObject(), value.shndx());
  if (!holder) return Place::asWritten;
  const OutSectionStmt* stmt = outSectionStatements()[holder->statement];
  *section = stmt->name();
  uint64_t relative = 0;
  if (!holder->piece->placed() && mPlacing != SIZE_MAX && holder->statement > mPlacing)
    placeAheadAt(holder->statement);
  if (!holder->piece->placedRelOffset(static_cast<uint64_t>(value.number()), &relative)) return Place::unknown;
  *offset = static_cast<int64_t>(relative);
  return Place::known;
}

// Before any address: every section's alignment (its ALIGN and its input
// sections') and, where its pieces need no address (input sections, data
// statements, moves of "." by numbers), its size. What cannot be done yet
// (a gap at ALIGN(8), an ALIGN that is no power of 2) says nothing here and
// is done, or reported, when the section is placed. In script order: a
// section's pieces may name the size of one before it.
void ArchCodeGen::fixSizesBeforeAddresses() {
  for (OutSectionStmt* stmt : outSectionStatements()) {
    OutSecFullDataSPtr osfd = outSection(stmt);
    QV_ASSERT(osfd, "osfd && \"null pointer\"");
    uint64_t align = 0;
    if (!tryEvalExpr(stmt->align(), &align, true) || !isAlignment(align)) continue;
    osfd->setAlign(align);
    osfd->settleAlignAndFlags();
    ExpressionCalculator& calc = calculator(false);
    calc.setTentative(true);
    osfd->tryAllocate(&calc, mLocationCounter);
    calc.setTentative(false);
  }
}

// The absolute value of one version of ".", when it can be calculated now.
bool ArchCodeGen::locationCounterAt(size_t version, uint64_t* value) {
  auto dot = std::make_shared<ESNode>(mLinkerLocation, mLocationCounter->name(), false, version);
  auto absolute = std::make_shared<EFNode>(Token::TAG_FUNC_ABSOLUTE, mLinkerLocation, dot);
  return tryEvalExpr(std::make_shared<Expression>(mLinkerLocation, absolute), value);
}

// An entry's offset is where its first LONG piece lies after the layout, so
// that anything placed before the entries in .got.plt is taken into account.
void ArchCodeGen::setGotPltOffsets() {
  if (!m_got_plt_outSection) return;
  OutSecFullDataSPtr osfd = outSection(m_got_plt_outSection);
  if (!osfd) return;
  std::map<const Symbol*, Elf32_Addr> offsetOf;
  for (const auto& entry : m_got_plt_entryData) {
    auto first = Statement::as<ExprStmt>(entry.second->front().get());
    for (auto it = osfd->cbegin(); first && it != osfd->cend(); ++it) {
      auto piece = std::dynamic_pointer_cast<OutSecExplicitData>(*it);
      if (piece && piece->expression() == first->expr()) {
        offsetOf[entry.first] = static_cast<Elf32_Addr>(piece->offset());
        break;
      }
    }
  }
  for (auto& entry : mGotPltEntrySymbol) {
    auto found = offsetOf.find(entry.second);
    if (found != offsetOf.end()) entry.first->relOffset = found->second;
  }
}

// Every section ends at 2^32 at most: a region holds only such sections, and
// the sections that no region holds are tested here.
bool ArchCodeGen::eval_outSections_stage3() {
  for (OutSectionStmt* stmt : outSectionStatements())
    if (!fitsAddressSpace(*outSection(stmt))) return false;
  return true;
}

// The VMA and the region that receives the section's address range. With
// `quiet`, an expression that cannot be calculated yet leaves the VMA unset
// and reports nothing.
bool ArchCodeGen::eval_vma(OutSectionStmt* stmt, bool quiet, MemoryRegionSPtr* runRegion) {
  OutSecFullDataSPtr osfd = outSection(stmt);
  MemoryMap& map = mSettings->mMemoryMap;
  const uint64_t flags = osfd->flags();
  const uint64_t align = osfd->align();
  auto calculated = [&](const ExpressionSPtr& e, uint64_t* value) {
    return quiet ? tryEvalExpr(e, value) : eval_expr(e, false, value);
  };
  uint64_t vma = 0;
  if (stmt->vma()) {
    if (!eval_address(stmt->vma(), quiet, &vma)) return quiet;
    *runRegion = stmt->region() ? getMemoryRegion(stmt->region()) : map.defaultMemoryRegion();
    if (!*runRegion) return false;
  } else if (stmt->region()) {
    if (!nextMemoryRegionAddress(getMemoryRegion(stmt->region()), align, &vma)) return false;
    *runRegion = map.getMemoryRegion(stmt->region());
  } else if (!(flags & SHF_ALLOC)) {
    // Outside the allocated layout: an orphan at 0, a statement where the
    // default region goes on.
    vma = stmt->orphan() ? 0 : mDefaultRegionNext;
  } else if ((*runRegion = map.getMemoryRegion(flags, false))) {
    nextMemoryRegionAddress(*runRegion, align, &vma);
  } else {
    // The absolute value of "." after the previous section.
    auto dot = std::make_shared<ESNode>(mLinkerLocation, mLocationCounter->name(), false,
                                        stmt->locationCounterCurrentValueIndex());
    if (!calculated(std::make_shared<Expression>(mLinkerLocation, dot), &vma)) return quiet;
    vma = alignUp(vma, align);
    *runRegion = map.defaultMemoryRegion();
  }
  osfd->setVMA(vma);
  return true;
}

bool ArchCodeGen::eval_lma(OutSectionStmt* stmt, const MemoryRegionSPtr& runRegion) {
  OutSecFullDataSPtr osfd = outSection(stmt);
  if (stmt->lma() && stmt->lmaRegion()) {
    std::ostringstream text;
    stmt->location()->print(text) << " section '" << stmt->strName() << "' has both a load address and a load region\n";
    error(text.str());
    return false;
  }
  if (!(osfd->flags() & SHF_ALLOC) || osfd->reservesNothing()) {
    osfd->setLMA(osfd->vma());
    return true;
  }
  return placeLoadAddress(stmt, osfd, runRegion, stmt->vma() || stmt->region());
}

// A section may end exactly at 2^32; an empty one there holds nothing.
bool ArchCodeGen::fitsAddressSpace(OutSecFullData& osfd) {
  const uint64_t size = osfd.size();
  for (uint64_t address : {osfd.vma(), osfd.lma()}) {
    if (address > kAddressSpace || size > kAddressSpace - address) {
      error("qv-ld: error: section '" + osfd.strName() + "' does not fit below 4 GiB\n");
      return false;
    }
  }
  return true;
}

bool ArchCodeGen::placeLoadAddress(OutSectionStmt* stmt, const OutSecFullDataSPtr& osfd,
                                   const MemoryRegionSPtr& runRegion, bool placed) {
  MemoryMap& map = mSettings->mMemoryMap;
  const uint64_t vma = osfd->vma();
  MemoryRegionSPtr loadRegion;
  uint64_t lma = vma;
  if (stmt->lma()) {
    if (!eval_address(stmt->lma(), false, &lma)) return false;
    loadRegion = lma == vma ? runRegion : map.defaultMemoryRegion();
  } else if (stmt->lmaRegion()) {
    loadRegion = nextMemoryRegionAddress(getMemoryRegion(stmt->lmaRegion()), osfd->align(), &lma);
    if (!loadRegion) return false;
  } else if (placed) {
    loadRegion = runRegion;
  } else {
    for (MemoryRegionSPtr region = map.getMemoryRegion(osfd->flags(), false); region && !loadRegion;
         region = map.getMemoryRegion(osfd->flags(), true))
      if (continueLoadAddress(osfd, region, &lma)) loadRegion = region;
    if (!loadRegion && continueLoadAddress(osfd, map.defaultMemoryRegion(), &lma))
      loadRegion = map.defaultMemoryRegion();
    if (!loadRegion && osfd->size() == 0) {
      osfd->setLMA(vma);  // nothing to load: no region needed
      return true;
    }
    if (!loadRegion) {
      if (map.getMemoryRegionCount() != 0) {
        error("qv-ld: error: no memory region specified for loadable section '" + osfd->strName() + "'\n");
        return false;
      }
      lma = vma;
      loadRegion = runRegion;
    }
  }
  osfd->setLMA(lma);
  if ((lma != vma || loadRegion != runRegion) && runRegion && !enterRegion(runRegion, osfd, false)) return false;
  if (!enterRegion(loadRegion, osfd, true)) return false;
  if (loadAddressIsFinal(*osfd)) osfd->setLMADefined();
  return true;
}

// Only a program header with an AT address (or one not declared, which the
// memory-layout check makes, with the address of a section in it) moves a
// section's LMA after its placement; until then LOADADDR of such a section
// is not known.
bool ArchCodeGen::loadAddressIsFinal(const OutSecFullData& osfd) const {
  uint64_t lma = 0;
  for (const WordSPtr& name : osfd.phdrs()) {
    PHDRSPtr header = mSettings->mPHdrs.get(name);
    if (!header || header->explicitLMA(&lma)) return false;
  }
  return true;
}

// The LMA that keeps the VMA-to-LMA distance of the last section in `region`,
// when it does not fall behind that section and fits the region.
bool ArchCodeGen::continueLoadAddress(const OutSecFullDataSPtr& osfd, const MemoryRegionSPtr& region,
                                      uint64_t* lma) {
  if (!region || region->empty()) return false;
  const OutSecFullDataSPtr& last = region->back()->section();
  const uint64_t candidate = last->lma() + (osfd->vma() - last->vma());
  if (candidate < last->lma() + last->size() || !region->containBlock(candidate, osfd->size())) return false;
  *lma = candidate;
  return true;
}

bool ArchCodeGen::enterRegion(const MemoryRegionSPtr& region, const OutSecFullDataSPtr& osfd, bool loadable) {
  QV_ASSERT(region, "mrf && \"null pointer\"");
  if (region->addSection(osfd, loadable)) return true;
  error("qv-ld: error: image section '" + osfd->strName() + "' will not fit in region '" + region->strName() + "'\n");
  return false;
}

}  // namespace qvld
