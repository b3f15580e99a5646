// All placed output sections in load-address order, for the overlap and
// segment checks of the layout.
//
//   .text  LMA 0x0000 in rom
//   .data  LMA 0x0400 in rom   (VMA in ram)
#pragma once

#include <list>
#include <map>
#include <memory>

#include "qvld_memory.h"
#include "qvld_section.h"

namespace qvld {

class MemoryBlock {
public:
  MemoryBlock(const OutSecFullDataSPtr& osfd, const MemoryRegionSPtr& mr) : mOutSecFullData(osfd), mMemoryRegion(mr) {}

  const OutSecFullDataSPtr& section() const { return mOutSecFullData; }
  const MemoryRegionSPtr& memoryRegion() const { return mMemoryRegion; }

private:
  OutSecFullDataSPtr mOutSecFullData;
  MemoryRegionSPtr mMemoryRegion;
};

using MemoryBlockSPtr = std::shared_ptr<MemoryBlock>;

class MemoryLayout {
public:
  using BlockList = std::list<MemoryBlockSPtr>;

  MemoryLayout() = default;
  MemoryLayout(const MemoryLayout&) = delete;  // holds positions in its own list
  MemoryLayout& operator=(const MemoryLayout&) = delete;

  // After every block of a lower or equal LMA; nothing without section or region.
  void addMemoryBlock(const OutSecFullDataSPtr& osfd, const MemoryRegionSPtr& mr);

  BlockList::const_iterator cbegin() const { return mMemoryBlockList.cbegin(); }
  BlockList::const_iterator cend() const { return mMemoryBlockList.cend(); }
  BlockList::iterator begin() { return mMemoryBlockList.begin(); }
  BlockList::iterator end() { return mMemoryBlockList.end(); }

private:
  BlockList mMemoryBlockList;
  // Each block's list position by the LMA it was added with, so that a block
  // is placed without walking the list.
  std::multimap<uint64_t, BlockList::iterator> mByLMA;
};

}  // namespace qvld
