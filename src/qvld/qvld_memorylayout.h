// All placed output sections in load-address order, for the overlap and
// segment checks of the layout.
//
//   .text  LMA 0x0000 in rom
//   .data  LMA 0x0400 in rom   (VMA in ram)
#pragma once

#include <cstdint>
#include <vector>

#include "qvld_memory.h"
#include "qvld_section.h"

namespace qvld {

class MemoryBlock {
public:
  MemoryBlock(const OutSecFullDataSPtr& osfd, const MemoryRegionSPtr& mr, uint64_t lma)
      : mOutSecFullData(osfd), mMemoryRegion(mr), mLMA(lma) {}

  const OutSecFullDataSPtr& section() const { return mOutSecFullData; }
  const MemoryRegionSPtr& memoryRegion() const { return mMemoryRegion; }
  // The section's LMA when the block was added: the order of the layout.
  uint64_t lma() const { return mLMA; }

private:
  OutSecFullDataSPtr mOutSecFullData;
  MemoryRegionSPtr mMemoryRegion;
  uint64_t mLMA;
};

class MemoryLayout {
public:
  using BlockList = std::vector<MemoryBlock>;

  MemoryLayout() = default;

  // After every block of a lower or equal LMA; nothing without section or region.
  void addMemoryBlock(const OutSecFullDataSPtr& osfd, const MemoryRegionSPtr& mr);

  BlockList::const_iterator cbegin() const { return blocks().cbegin(); }
  BlockList::const_iterator cend() const { return blocks().cend(); }

private:
  // The blocks in order: those added out of order are put in place by one
  // stable sort when the layout is first read, not one by one.
  const BlockList& blocks() const;

  mutable BlockList mBlocks;
  mutable bool mInOrder = true;
};

}  // namespace qvld
