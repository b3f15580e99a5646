// Section images: bytes put in order, kept or sent on in windows; the table
// of the kept ones, keyed by section name.
#include "qvas_section_image.h"

#include <algorithm>

#include "qv_assert.h"

namespace qvas {

SectionImage::SectionImage(const WordSPtr& name, SectionType type, SectionFlag flags, Encoding encoding)
    : mName(name), mType(type), mFlags(flags), mEncoding(encoding) {}

void SectionImage::sendTo(Sink sink, bool keep) {
  // Bytes put earlier would be in the store without having been meant for this sink. reserve() may
  // come first, as it puts nothing.
  QV_ASSERT(tellp() == 0, "section image redirected after bytes were put");
  mSink = std::move(sink);
  mKeep = keep;
}

void SectionImage::reserve(size_t n) {
  if (n > mCapacity) grow(n);
}

void SectionImage::grow(size_t capacity) {
  // The new store is uninitialized; only the mUsed bytes are carried over. The slack is not
  // counted in mCapacity.
  std::unique_ptr<char[]> store(new char[capacity + kSlack]);
  if (mUsed != 0) std::memcpy(store.get(), mStore.get(), mUsed);
  mStore = std::move(store);
  mCapacity = capacity;
}

// A failure sticks: the sink is not called again, but mSent still advances, so putting can go on
// until flush() reports it.
void SectionImage::send() {
  if (mSink && !mSinkFailed && mUsed > mSent) mSinkFailed = !mSink(mStore.get() + mSent, mUsed - mSent);
  mSent = mUsed;
}

char* SectionImage::makeRoom(size_t n) {
  if (!mKeep) {
    // A streamed image passes its window on and starts it again.
    send();
    // Dropped bytes stay counted here, so tellp() does not fall back when the window restarts.
    mDropped += mUsed;
    mUsed = mSent = 0;
    if (mCapacity < kWindow) grow(std::max(kWindow, n));
    if (n <= mCapacity) return mStore.get();
  }
  // Doubling keeps repeated growth cheap: with capacity 100, 90 bytes used and 20 wanted, the new
  // capacity is max(110, 200) = 200.
  grow(std::max(mUsed + n, 2 * mCapacity));
  return mStore.get() + mUsed;
}

// Streamed input is cut into windows, so the store need not grow with it: 150000 bytes go as
// 65536, 65536 and 18928.
void SectionImage::putBytes(const char* bytes, size_t n) {
  while (n != 0) {
    const size_t part = mKeep ? n : std::min(n, kWindow);
    std::memcpy(room(part), bytes, part);
    mUsed += part;
    bytes += part;
    n -= part;
  }
}

void SectionImage::putZeros(uint64_t n) {
  while (n != 0) {
    const size_t part = mKeep ? static_cast<size_t>(n) : static_cast<size_t>(std::min<uint64_t>(n, kWindow));
    std::memset(room(part), 0, part);
    mUsed += part;
    n -= part;
  }
}

bool SectionImage::flush() {
  send();
  return !mSinkFailed;
}

// SecImageTab

SectionImage* SecImageTab::add(const WordSPtr& name, SectionType type, SectionFlag flags, Encoding encoding) {
  auto image = std::make_shared<SectionImage>(name, type, flags, encoding);
  // On a duplicate name emplace() leaves the existing image in place.
  const bool added = mSection.emplace(name, image).second;
  QV_ASSERT(added, "section image already exists in section image table");
  return image.get();
}

SectionImage* SecImageTab::get(const WordSPtr& name) const {
  auto it = mSection.find(name);
  return it == mSection.end() ? nullptr : it->second.get();
}

}  // namespace qvas
