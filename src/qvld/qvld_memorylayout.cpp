// The list of placed output sections ordered by LMA.
#include "qvld_memorylayout.h"

namespace qvld {

void MemoryLayout::addMemoryBlock(const OutSecFullDataSPtr& osfd, const MemoryRegionSPtr& mr) {
  if (!osfd || !mr) return;
  auto at = mMemoryBlockList.end();
  while (at != mMemoryBlockList.begin() && (*std::prev(at))->section()->lma() > osfd->lma()) --at;
  mMemoryBlockList.insert(at, std::make_shared<MemoryBlock>(osfd, mr));
}

}  // namespace qvld
