// The list of placed output sections ordered by LMA.
#include "qvld_memorylayout.h"

namespace qvld {

void MemoryLayout::addMemoryBlock(const OutSecFullDataSPtr& osfd, const MemoryRegionSPtr& mr) {
  if (!osfd || !mr) return;
  const uint64_t lma = osfd->lma();
  auto after = mByLMA.upper_bound(lma);
  auto at = mMemoryBlockList.insert(after == mByLMA.end() ? mMemoryBlockList.end() : after->second,
                                    std::make_shared<MemoryBlock>(osfd, mr));
  mByLMA.emplace_hint(after, lma, at);
}

}  // namespace qvld
