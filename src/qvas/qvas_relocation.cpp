// The relocation table: one list of relocations per section, in the order
// the image writers enter them (ascending offset within a section).
#include "qvas_relocation.h"

#include "qv_assert.h"

namespace qvas {

void Reltab::add(const Section* section, uint32_t offset, const WordSPtr& symName, RellocationType type) {
  QV_ASSERT(section != nullptr, "null pointer");
  if (mLast == nullptr || mLast->section() != section) {
    std::unique_ptr<RellocationVector>& list = mRelocationMap[section];
    if (!list) list = std::make_unique<RellocationVector>(section);
    mLast = list.get();
  }
  mLast->add(offset, symName, type);
}

RellocationVector* Reltab::get(const Section* section) const {
  auto it = mRelocationMap.find(section);
  return it == mRelocationMap.end() ? nullptr : it->second.get();
}

}  // namespace qvas
