// The list of placed output sections ordered by LMA.
#include "qvld_memorylayout.h"

#include <algorithm>

namespace qvld {

void MemoryLayout::addMemoryBlock(const OutSecFullDataSPtr& osfd, const MemoryRegionSPtr& mr) {
  if (!osfd || !mr) return;
  const uint64_t lma = osfd->lma();
  // Comparing with the last block is enough: while no step goes down, the whole list is sorted.
  if (!mBlocks.empty() && lma < mBlocks.back().lma()) mInOrder = false;
  mBlocks.emplace_back(osfd, mr, lma);
}

const MemoryLayout::BlockList& MemoryLayout::blocks() const {
  if (!mInOrder) {
    // Stability keeps blocks of equal LMA in the order they were added, as addMemoryBlock()
    // promises.
    std::stable_sort(mBlocks.begin(), mBlocks.end(),
                     [](const MemoryBlock& a, const MemoryBlock& b) { return a.lma() < b.lma(); });
    mInOrder = true;
  }
  return mBlocks;
}

}  // namespace qvld
