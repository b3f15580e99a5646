// Section images and their table, keyed by section name.
#include "qvas_section_image.h"

#include "qv_assert.h"

namespace qvas {

SectionImage::SectionImage(const WordSPtr& name, SectionType type, SectionFlag flags, uint32_t size)
    : Buffer(size), mName(name), mType(type), mFlags(flags) {}

SectionImage::SectionImage(const WordSPtr& name, SectionType type, SectionFlag flags, Encoding encoding,
                           uint32_t size)
    : Buffer(encoding, size), mName(name), mType(type), mFlags(flags) {}

SectionImage* SecImageTab::enter(SectionImageSPtr image) {
  const bool added = mSection.emplace(image->name(), image).second;
  QV_ASSERT(added, "section image already exists in section image table");
  return image.get();
}

SectionImage* SecImageTab::add(const WordSPtr& name, SectionType type, SectionFlag flags, uint32_t size) {
  return enter(std::make_shared<SectionImage>(name, type, flags, size));
}

SectionImage* SecImageTab::add(const WordSPtr& name, SectionType type, SectionFlag flags, Encoding encoding,
                               uint32_t size) {
  return enter(std::make_shared<SectionImage>(name, type, flags, encoding, size));
}

SectionImage* SecImageTab::get(const WordSPtr& name) const {
  auto it = mSection.find(name);
  return it == mSection.end() ? nullptr : it->second.get();
}

}  // namespace qvas
