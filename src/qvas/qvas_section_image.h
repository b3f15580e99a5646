// The bytes of one output section, and the table of them.
//
//   SectionImage* img = tab.add(words.get(".data"), SectionType::stPROGBITS,
//                               sfA | sfW, eLITTLE_ENDIAN, 8);
//   *img << uint32_t(1);      // 01 00 00 00, then four zero bytes
//
// An image is a Buffer of the section's formed size in the target byte order,
// with the section's name, type and flags for the object writer.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "qv_buffer.h"
#include "qv_word_map.h"
#include "qvas_type.h"

namespace qvas {

using qv::Encoding;

class SectionImage : public qv::Buffer {
public:
  // `size` zero bytes in the host byte order.
  SectionImage(const WordSPtr& name, SectionType type, SectionFlag flags, uint32_t size);
  SectionImage(const WordSPtr& name, SectionType type, SectionFlag flags, Encoding encoding,
               uint32_t size);

  const WordSPtr& name() const { return mName; }
  SectionType type() const { return mType; }
  SectionFlag flags() const { return mFlags; }

private:
  const WordSPtr mName;
  SectionType mType;
  SectionFlag mFlags;
};

using SectionImageSPtr = std::shared_ptr<SectionImage>;

// Section images by name, in creation order of the names.
class SecImageTab {
  using Map = std::map<WordSPtr, SectionImageSPtr, qv::WordLess>;

public:
  using const_iterator = Map::const_iterator;

  SectionImage* add(const WordSPtr& name, SectionType type, SectionFlag flags, uint32_t size);
  SectionImage* add(const WordSPtr& name, SectionType type, SectionFlag flags, Encoding encoding,
                    uint32_t size);
  SectionImage* get(const WordSPtr& name) const;
  size_t size() const { return mSection.size(); }

  const_iterator begin() const { return mSection.cbegin(); }
  const_iterator end() const { return mSection.cend(); }
  const_iterator cbegin() const { return mSection.cbegin(); }
  const_iterator cend() const { return mSection.cend(); }

private:
  SectionImage* enter(SectionImageSPtr image);

  Map mSection;
};

}  // namespace qvas
