// The bytes of one output section, and the table of the images kept.
//
//   SectionImage image(words.get(".data"), SectionType::stPROGBITS, sfA | sfW, qv::eLITTLE_ENDIAN);
//   image.put(1, 4);          // 01 00 00 00
//   image.putZeros(4);        // then four zero bytes; tellp() == 8
//
// The bytes are written once, in order, as they are formed. An image keeps
// them, or passes them on to a sink (the object file) whenever 64 KiB have
// gathered and at flush(), so that a large section never stands whole in
// memory; or both, for a section that is also written as a text image.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>

#include "qv_endian_conversion.h"
#include "qv_word_map.h"
#include "qvas_type.h"

namespace qvas {

using qv::Encoding;

class SectionImage {
public:
  // Takes the next `n` bytes; false when they could not be written.
  using Sink = std::function<bool(const char* bytes, size_t n)>;

  SectionImage(const WordSPtr& name, SectionType type, SectionFlag flags, Encoding encoding);
  SectionImage(const SectionImage&) = delete;
  SectionImage& operator=(const SectionImage&) = delete;

  const WordSPtr& name() const { return mName; }
  SectionType type() const { return mType; }
  SectionFlag flags() const { return mFlags; }
  Encoding getDataEncoding() const { return mEncoding; }

  // From now on the bytes go to `sink`, and stay in the image too when
  // `keep`; without a call, the image keeps them and sends them nowhere.
  void sendTo(Sink sink, bool keep);
  // Room for `n` bytes, so that a kept image grows once.
  void reserve(size_t n);

  // The low `width` (at most 8) bytes of `value`, in the image's byte order.
  void put(uint64_t value, uint32_t width) {
    char* at = room(width);
    if (mEncoding == qv::eLITTLE_ENDIAN) {
      std::memcpy(at, &value, sizeof value);  // room() leaves 8 bytes of space
    } else {
      for (uint32_t i = 0; i < width; ++i) at[i] = static_cast<char>(value >> (8 * (width - 1 - i)));
    }
    mUsed += width;
  }
  void putBytes(const char* bytes, size_t n);
  void putZeros(uint64_t n);
  // Sends what the sink has not had yet; false when the sink failed, now or before.
  bool flush();

  // Bytes put so far.
  uint32_t tellp() const { return static_cast<uint32_t>(mDropped + mUsed); }
  // The bytes of a kept image: all that were put.
  const char* constData() const { return mStore.get(); }
  uint32_t getSize() const { return tellp(); }

private:
  // The window of a streamed image; a kept image grows instead.
  static constexpr size_t kWindow = 64 * 1024;
  // put() copies whole 8-byte words: the store has this much beyond its room.
  static constexpr size_t kSlack = 8;

  char* room(size_t n) { return n <= mCapacity - mUsed ? mStore.get() + mUsed : makeRoom(n); }
  char* makeRoom(size_t n);
  void grow(size_t capacity);
  // Passes mStore[mSent, mUsed) on to the sink.
  void send();

  const WordSPtr mName;
  SectionType mType;
  SectionFlag mFlags;
  Encoding mEncoding;
  Sink mSink;
  bool mKeep = true;
  bool mSinkFailed = false;
  std::unique_ptr<char[]> mStore;
  size_t mCapacity = 0;  // of mStore, without the slack
  size_t mUsed = 0;      // bytes in mStore
  size_t mSent = 0;      // of those, the bytes the sink has had
  uint64_t mDropped = 0;  // bytes sent and no longer in mStore
};

using SectionImageSPtr = std::shared_ptr<SectionImage>;

// Kept section images by name, in creation order of the names.
class SecImageTab {
  using Map = std::map<WordSPtr, SectionImageSPtr, qv::WordLess>;

public:
  using const_iterator = Map::const_iterator;

  SectionImage* add(const WordSPtr& name, SectionType type, SectionFlag flags, Encoding encoding);
  SectionImage* get(const WordSPtr& name) const;
  size_t size() const { return mSection.size(); }

  const_iterator begin() const { return mSection.cbegin(); }
  const_iterator end() const { return mSection.cend(); }
  const_iterator cbegin() const { return mSection.cbegin(); }
  const_iterator cend() const { return mSection.cend(); }

private:
  Map mSection;
};

}  // namespace qvas
