// The memory-layout and segment check: loadable sections in load-address
// order, program-header load addresses applied, overlaps reported, and the
// program headers filled, or made as automatic segments seg0, seg1, ...
//
//   .text  LMA 0x00 size 0x20  (R X)  -> seg0
//   .data  LMA 0x20 size 0x05  (R W)  -> seg1: a writable section after code
//
// An overlap is reported against the furthest end of all blocks before a
// block, so that no two sections share a load range; an empty section has
// no range and overlaps nothing.
#include <cstdio>
#include <iostream>
#include <map>

#include "qvld_arch_code_gen.h"

namespace qvld {

namespace {

// Pads to at least eight digits; a value above 0xFFFFFFFF takes up to sixteen, which still fits
// the buffer.
std::string hex8(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "%08llX", static_cast<unsigned long long>(value));
  return text;
}

// Whether the section's flags `next` may not follow `last` in one segment.
bool startsSegmentByFlags(uint64_t last, uint64_t next) {
  // The tests go by the last section's strongest flag. After code, more code may follow; after
  // writable data, writable data. After plain read-only data, anything but code may follow, so
  // .rodata then .data share a segment, while .data then .rodata split.
  if (last & SHF_EXECINSTR) return !(next & SHF_EXECINSTR);
  if (last & SHF_WRITE) return !(next & SHF_WRITE);
  return (next & SHF_EXECINSTR) != 0;
}

}  // namespace

// Runs the stages in order, each of the last two only if no error has been counted since entry.
// Success is judged by mErrorCount, not by the stages' return values, and errors counted before
// the call don't make it fail.
bool ArchCodeGen::checkMemoryLayout() {
  const int errorsBefore = mErrorCount;
  MemoryLayout first;
  auto addFragments = [&first](const MemoryRegionSPtr& region) {
    for (auto it = region->cbegin(); it != region->cend(); ++it)
      if ((*it)->isLoadable()) first.addMemoryBlock((*it)->section(), region);
  };
  addFragments(mSettings->mMemoryMap.defaultMemoryRegion());
  // An alias entry is skipped, so that a region isn't added again under another name.
  for (auto it = mSettings->mMemoryMap.cbegin(); it != mSettings->mMemoryMap.cend(); ++it)
    if (!(*it)->isAlias()) addFragments((*it)->memoryRegion());

  MemoryLayout second;
  // A second layout is built because explicit header addresses can move sections; the overlap and
  // header checks must see the final load addresses in their new order.
  fixLoadAddresses(first, second);
  if (mErrorCount == errorsBefore) checkOverlaps(second);
  if (mErrorCount == errorsBefore) fillProgramHeaders(second);
  return mErrorCount == errorsBefore;
}

// Settles one load address per section. The first existing header in the section's list decides
// it, and later headers with an explicit LMA must lead to the same address, or an error is
// reported.
bool ArchCodeGen::fixLoadAddresses(MemoryLayout& first, MemoryLayout& second) {
  PHDRS& headers = mSettings->mPHdrs;
  // Load address of the first section met for each header with an explicit LMA; later sections of
  // that header keep their distance from it.
  std::map<const PHDR*, uint64_t> base;
  for (auto it = first.cbegin(); it != first.cend(); ++it) {
    const OutSecFullDataSPtr& section = it->section();
    bool fixed = false;
    uint64_t fixedLMA = 0;
    for (const WordSPtr& name : section->phdrs()) {
      PHDRSPtr header = headers.get(name);
      if (!header) {
        report(Severity::warning,
               "section '" + section->strName() + "' assigned to non-existent phdr '" + name->lexeme() + "'");
        header = headers.add(name, PT_LOAD, false, false);
        // The header made here takes over the address already settled by an earlier header of the
        // same section, if there is one.
        if (fixed) header->setExplicitLMA(fixedLMA);
        continue;
      }
      uint64_t explicitLMA = 0;
      // A header without an explicit LMA accepts the section where it stands, and that address
      // then binds the headers after it.
      if (!header->explicitLMA(&explicitLMA)) {
        fixed = true;
        fixedLMA = section->lma();
        continue;
      }
      // emplace keeps an existing entry, so the base stays that of the first section. With an
      // explicit LMA of 0x8000 and sections at 0x100 and 0x120, the base is 0x100 and the sections
      // move to 0x8000 and 0x8020.
      const uint64_t headerBase = base.emplace(header.get(), section->lma()).first->second;
      const uint64_t wanted = section->lma() + explicitLMA - headerBase;
      if (fixed) {
        if (wanted != fixedLMA)
          error("qv-ld: error: section '" + section->strName() + "' can't be assigned to phdr '" + name->lexeme() +
                "': invalid LMA\n");
        continue;
      }
      fixed = true;
      fixedLMA = wanted;
      if (wanted != section->lma()) {
        report(Severity::warning, "section '" + section->strName() + "' lma 0x" + hex8(section->lma()) +
                                      " adjusted to 0x" + hex8(wanted));
        section->setLMA(wanted);
      }
    }
    section->setLMADefined();
    // Added only after its address is final, since the layout is ordered by load address.
    second.addMemoryBlock(section, it->memoryRegion());
  }
  return true;
}

// Relies on the layout's load-address order. With A at [0x00, 0xFF], B at [0x10, 0x1F] and C at
// [0x80, 0x8F], C is compared with A, although B is its direct neighbour and ends before it.
bool ArchCodeGen::checkOverlaps(const MemoryLayout& layout) {
  OutSecFullDataSPtr furthest;  // the block before that reaches furthest
  bool ok = true;
  for (auto it = layout.cbegin(); it != layout.cend(); ++it) {
    const OutSecFullDataSPtr& section = it->section();
    if (section->size() == 0) continue;  // no bytes, no load range
    // nextLMA() is the first address after the section, so sections that just touch don't overlap;
    // the messages subtract 1 to show the last byte.
    if (furthest && section->lma() < furthest->nextLMA()) {
      error("qv-ld: error: section " + section->strName() + " loaded at [" + hex8(section->lma()) + ", " +
            hex8(section->nextLMA() - 1) + "] overlaps section " + furthest->strName() + " loaded at [" +
            hex8(furthest->lma()) + ", " + hex8(furthest->nextLMA() - 1) + "]\n");
      ok = false;
    }
    if (!furthest || section->nextLMA() > furthest->nextLMA()) furthest = section;
  }
  return ok;
}

bool ArchCodeGen::fillProgramHeaders(const MemoryLayout& layout) {
  PHDRS& headers = mSettings->mPHdrs;
  if (headers.count() == 0) {
    makeSegments(layout);
    return true;
  }
  // A header that already has sections takes another only if its last one is the block directly
  // before, and only if both addresses advance equally. From VMA 0x1000, LMA 0x100 to VMA 0x1040,
  // LMA 0x140 both steps are 0x40, so the section is accepted.
  OutSecFullDataSPtr previous;
  for (auto it = layout.cbegin(); it != layout.cend(); ++it) {
    const OutSecFullDataSPtr& section = it->section();
    if (section->phdrs().empty())
      error("qv-ld: error: section '" + section->strName() + "' isn't assigned to phdrs\n");
    for (const WordSPtr& name : section->phdrs()) {
      PHDRSPtr header = headers.get(name);
      bool added = false;
      if (header && header->count() == 0) {
        added = header->addSection(section);
      } else if (header && header->back() == previous &&
                 section->vma() - previous->vma() == section->lma() - previous->lma()) {
        added = header->addSection(section);
      }
      if (!added)
        error("qv-ld: error: section '" + section->strName() + "' can't be assigned to phdr '" + name->lexeme() +
              "'\n");
    }
    previous = section;
  }
  return true;
}

void ArchCodeGen::makeSegments(const MemoryLayout& layout) {
  PHDRSPtr segment;
  // Null only until the first block is done; that block starts a segment without reading it.
  const MemoryBlock* previous = nullptr;
  unsigned count = 0;
  for (auto it = layout.cbegin(); it != layout.cend(); ++it) {
    const OutSecFullDataSPtr& section = it->section();
    const MemoryRegionSPtr& region = it->memoryRegion();
    bool start = !segment;
    if (!start) {
      const OutSecFullDataSPtr& last = previous->section();
      // A new region or a changed distance between VMA and LMA breaks the segment anywhere; the
      // flags count only in the default region, and are compared with the segment's last section,
      // not with all of them.
      start = region != previous->memoryRegion() ||
              section->vma() - last->vma() != section->lma() - last->lma() ||
              (region == mSettings->mMemoryMap.defaultMemoryRegion() &&
               startsSegmentByFlags(segment->back()->flags(), section->flags()));
    }
    if (start) {
      const WordSPtr name = mSettings->mWordMap.get("seg" + std::to_string(count++));
      segment = mSettings->mPHdrs.add(name, PT_LOAD, false, false);
      if (!segment) {
        error("qv-ld: error: section '" + section->strName() + "' can't be assigned to phdr '" + name->lexeme() +
              "'\n");
        // Without a segment the remaining sections have nowhere to go, so the pass ends here.
        return;
      }
    }
    if (!segment->addSection(section))
      error("qv-ld: error: section '" + section->strName() + "' can't be assigned to phdr 'seg" +
            std::to_string(count - 1) + "'\n");
    previous = &*it;
  }
}

}  // namespace qvld
