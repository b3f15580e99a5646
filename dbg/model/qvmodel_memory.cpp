// Paged byte memory with its flag bitmap, the loaded image beneath it, and the
// data-memory accessors with their watch test and delayed writes.
#include "qvmodel_memory.h"

#include <algorithm>
#include <cstring>

namespace qvmodel {

namespace {

constexpr uint32_t kPageMask = TByteMapD6::kPageSize - 1;
// Page numbers have 20 bits: ten index the directory and ten the page table, as Make splits them.
constexpr uint32_t kLastPage = 0xFFFFFu;
// One past the last address, which needs 64 bits; ends of ranges are exclusive and may equal it.
constexpr uint64_t kAddressSpace = uint64_t{1} << 32;

uint32_t pageOf(uint32_t address) { return address >> TByteMapD6::kPageBits; }

// n bytes (at most 8) little-endian, as the host stores them; fixed-size
// copies for the widths commands use, so each is one load.
template <typename T>
uint64_t load(const uint8_t* p) {
  T v;
  // Copying instead of casting the pointer allows unaligned addresses.
  std::memcpy(&v, p, sizeof v);
  return v;
}
uint64_t loadLE(const uint8_t* p, unsigned n) {
  switch (n) {
    case 1: return p[0];
    case 2: return load<uint16_t>(p);
    case 4: return load<uint32_t>(p);
    case 8: return load<uint64_t>(p);
    default: {
      uint64_t value = 0;
      // Other widths are built from the top byte down: 01 02 03 in memory gives 0x030201.
      for (unsigned k = n; k-- > 0;) value = (value << 8) | p[k];
      return value;
    }
  }
}

}  // namespace

// ---- TImageD6

bool TImageD6::Load(const std::vector<Segment>& segments, const TReader& read, size_t* failed) {
  mFile.clear();
  mPieces.clear();
  mPages.clear();
  // Pieces point into the bytes held by mFile, so all reading is finished before the first piece
  // is made.
  if (!ReadFileRanges(segments, read, failed)) {
    // Ranges read before the failing one are dropped too, which leaves the image empty.
    mFile.clear();
    return false;
  }
  std::map<uint64_t, uint64_t> covered;  // start -> end, merged
  // A part [start, end) in 64 bits, placed mod 2^32: in one or two pieces.
  auto addWrapping = [&](uint64_t start, uint64_t end, const uint8_t* bytes) {
    if (start >= end) return;
    if (start >= kAddressSpace) {
      AddPart(start - kAddressSpace, end - kAddressSpace, bytes, &covered);
    } else if (end <= kAddressSpace) {
      AddPart(start, end, bytes, &covered);
    } else {
      // A part that crosses the top continues at address 0: [0xFFFFF000, 0x100001000) becomes
      // [0xFFFFF000, 2^32) and [0, 0x1000), the second taking its bytes from 0x1000 further on.
      AddPart(start, kAddressSpace, bytes, &covered);
      AddPart(0, end - kAddressSpace, bytes != nullptr ? bytes + (kAddressSpace - start) : nullptr, &covered);
    }
  };
  // Where segments overlap, the one earlier in the list wins, because AddPart adds only what is
  // not yet covered.
  for (const Segment& s : segments) {
    // File bytes beyond the segment's length are ignored; length beyond the file bytes becomes a
    // part with null bytes, which FillPage writes as zeros.
    const uint64_t fileEnd = uint64_t{s.address} + std::min(s.fileSize, s.length);
    addWrapping(s.address, fileEnd, s.fileSize != 0 ? FileByte(s.offset) : nullptr);
    addWrapping(fileEnd, uint64_t{s.address} + s.length, nullptr);
  }
  // Pieces were added in segment order, but FillPage searches them by start address. They never
  // overlap, so the start alone orders them.
  std::sort(mPieces.begin(), mPieces.end(), [](const Piece& a, const Piece& b) { return a.start < b.start; });
  for (const auto& range : covered) {
    const uint32_t first = pageOf(static_cast<uint32_t>(range.first));
    const uint32_t last = pageOf(static_cast<uint32_t>(range.second - 1));
    // Separate address ranges can share a page or lie on neighbouring ones; joining them keeps
    // mPages sorted and disjoint, as the search in CoversPage needs.
    if (!mPages.empty() && first <= mPages.back().second + uint64_t{1})
      mPages.back().second = std::max(mPages.back().second, last);
    else
      mPages.emplace_back(first, last);
  }
  return true;
}

// Each file byte that some segment names is read once: the segments' file
// ranges are merged before reading.
bool TImageD6::ReadFileRanges(const std::vector<Segment>& segments, const TReader& read, size_t* failed) {
  std::vector<std::pair<uint64_t, uint64_t>> ranges;  // [offset, end)
  for (const Segment& s : segments)
    if (s.fileSize != 0) ranges.emplace_back(s.offset, s.offset + s.fileSize);
  // Once sorted by offset, a range can only overlap or touch the last merged one: [0, 0x100) and
  // [0x80, 0x180) become [0, 0x180).
  std::sort(ranges.begin(), ranges.end());
  std::vector<std::pair<uint64_t, uint64_t>> merged;
  for (const auto& range : ranges) {
    if (!merged.empty() && range.first <= merged.back().second)
      merged.back().second = std::max(merged.back().second, range.second);
    else
      merged.push_back(range);
  }
  for (const auto& range : merged) {
    FileRange file;
    file.offset = range.first;
    file.bytes.resize(range.second - range.first);
    if (!read(file.offset, file.bytes.data(), file.bytes.size())) {
      // A merged range may serve several segments, so the failure is reported for the first listed
      // segment that has bytes in it.
      for (const Segment& s : segments) {
        if (s.fileSize != 0 && s.offset < range.second && s.offset + s.fileSize > range.first) {
          if (failed != nullptr) *failed = s.index;
          break;
        }
      }
      return false;
    }
    mFile.push_back(std::move(file));
  }
  return true;
}

// The offset must lie in a range that was read, which Load ensures by asking only for segments
// with file bytes. The ranges are in ascending order, so the one before the first later start
// holds the offset.
const uint8_t* TImageD6::FileByte(uint64_t offset) const {
  auto after = std::upper_bound(mFile.begin(), mFile.end(), offset,
                                [](uint64_t at, const FileRange& r) { return at < r.offset; });
  const FileRange& range = *std::prev(after);
  return range.bytes.data() + (offset - range.offset);
}

// Adds the parts of [start, end) that no earlier part covers. With [0x10, 0x20) covered, the part
// [0x8, 0x30) yields the pieces [0x8, 0x10) and [0x20, 0x30), and the covered range becomes [0x8,
// 0x30).
void TImageD6::AddPart(uint64_t start, uint64_t end, const uint8_t* bytes, std::map<uint64_t, uint64_t>* covered) {
  auto emit = [&](uint64_t from, uint64_t to) {
    mPieces.push_back({from, to, bytes != nullptr ? bytes + (from - start) : nullptr});
  };
  // The covered ranges that touch [start, end) are merged with it; the
  // gaps between them are the part's own pieces.
  auto it = covered->upper_bound(start);
  // The range before may begin below start and still reach it; without this step its bytes would
  // be added twice.
  if (it != covered->begin() && std::prev(it)->second >= start) --it;
  // Everything below at is dealt with; low and high grow to the bounds of the merged range.
  uint64_t at = start, low = start, high = end;
  while (it != covered->end() && it->first <= end) {
    if (it->first > at) emit(at, it->first);
    at = std::max(at, it->second);
    low = std::min(low, it->first);
    high = std::max(high, it->second);
    it = covered->erase(it);
  }
  if (at < end) emit(at, end);
  covered->emplace(low, high);
}

bool TImageD6::CoversPage(uint32_t page) const {
  // No range ends beyond kLastPage, so this key sorts after any range that starts at the page, and
  // the entry before the result is the only one that can contain it.
  auto after = std::upper_bound(mPages.begin(), mPages.end(), std::make_pair(page, kLastPage));
  return after != mPages.begin() && std::prev(after)->second >= page;
}

// Bytes that no piece covers are left as they are, so callers fill the buffer with 0xFF first.
void TImageD6::FillPage(uint32_t page, uint8_t* bytes) const {
  const uint64_t base = uint64_t{page} << TByteMapD6::kPageBits;
  // In 64 bits the end of the last page is 2^32; in 32 bits it would wrap to 0 and the loop would
  // copy nothing.
  const uint64_t top = base + TByteMapD6::kPageSize;
  auto it = std::upper_bound(mPieces.begin(), mPieces.end(), base,
                             [](uint64_t at, const Piece& p) { return at < p.start; });
  if (it != mPieces.begin() && std::prev(it)->end > base) --it;
  for (; it != mPieces.end() && it->start < top; ++it) {
    const uint64_t from = std::max(base, it->start);
    const uint64_t to = std::min(top, it->end);
    if (it->bytes != nullptr)
      std::memcpy(bytes + (from - base), it->bytes + (from - it->start), to - from);
    else
      std::memset(bytes + (from - base), 0, to - from);
  }
}

// ---- TByteMapD6

constexpr size_t kFlaggedPageWords = (kLastPage + 1) / 64;

// One zeroed bit for each page, 16384 words in all, telling whether the page holds any flag.
TByteMapD6::TByteMapD6() : mFlaggedPages(new uint64_t[kFlaggedPageWords]()) {}
TByteMapD6::~TByteMapD6() = default;

// Replaces whatever page is in the slot, so it may be called only when Find has returned none, as
// Touch does.
TByteMapD6::Page* TByteMapD6::Make(uint32_t address) {
  std::unique_ptr<PageTable>& table = mDirectory[address >> 22];
  if (!table) table = std::make_unique<PageTable>();
  std::unique_ptr<Page>& page = (*table)[(address >> kPageBits) & 1023];
  page = std::make_unique<Page>();
  std::memset(page->bytes, 0xFF, sizeof page->bytes);
  std::memset(page->flags, 0, sizeof page->flags);
  std::memset(page->code, 0, sizeof page->code);
  page->flagCount = 0;
  page->hasCode = false;
  if (mImage && mImage->CoversPage(pageOf(address))) mImage->FillPage(pageOf(address), page->bytes);
  // From here on the page itself holds the current bytes, so the scratch copy of the image is
  // given up.
  if (mScratchPage == pageOf(address)) mScratchPage = kNoPage;
  ++mPageCount;
  ++mCodeGeneration;  // commands decoded from the image's bytes of this page go
  return page.get();
}

TByteMapD6::Page* TByteMapD6::Touch(uint32_t address) {
  Page* page = Find(address);
  return page ? page : Make(address);
}

// Reading creates no page: bytes come from the page if there is one, else from the image through a
// single scratch buffer, else null. A scratch pointer is good only until another image page is
// asked for.
const uint8_t* TByteMapD6::PageBytes(uint32_t address) {
  if (const Page* page = Find(address)) return page->bytes;
  const uint32_t page = pageOf(address);
  if (!mImage || !mImage->CoversPage(page)) return nullptr;
  if (mScratchPage != page) {
    if (!mScratch) mScratch.reset(new uint8_t[kPageSize]);
    std::memset(mScratch.get(), 0xFF, kPageSize);
    mImage->FillPage(page, mScratch.get());
    mScratchPage = page;
  }
  return mScratch.get();
}

uint8_t TByteMapD6::Read(uint32_t address) {
  const uint8_t* bytes = PageBytes(address);
  return bytes ? bytes[address & kPageMask] : 0xFF;
}

void TByteMapD6::Write(uint32_t address, uint8_t value) {
  Page* page = Touch(address);
  Written(page, address & kPageMask, 1);
  page->bytes[address & kPageMask] = value;
}

uint64_t TByteMapD6::ReadLE(uint32_t address, unsigned n) {
  uint64_t value = 0;
  const uint32_t offset = address & kPageMask;
  // The direct copy works only within one page and for at most eight bytes.
  if (offset + n <= kPageSize && n <= sizeof value) {
    const uint8_t* bytes = PageBytes(address);
    if (bytes != nullptr) return loadLE(bytes + offset, n);
  }
  // Reached when the range crosses a page or has no bytes behind it; each such byte reads 0xFF.
  // The address wraps, so eight bytes from 0xFFFFFFFC continue at 0.
  for (unsigned k = n; k-- > 0;) value = (value << 8) | Read(address + k);
  return value;
}

void TByteMapD6::WriteLE(uint32_t address, uint64_t value, unsigned n) {
  const uint32_t offset = address & kPageMask;
  if (offset + n <= kPageSize && n <= sizeof value) {
    Page* page = Touch(address);
    Written(page, offset, n);
    std::memcpy(page->bytes + offset, &value, n);
    return;
  }
  for (unsigned k = 0; k < n; ++k) Write(address + k, static_cast<uint8_t>(value >> (8 * k)));
}

bool TByteMapD6::Flag(uint32_t address) const {
  const Page* page = Find(address);
  const uint32_t bit = address & kPageMask;
  return page && (page->flags[bit / 64] >> (bit % 64) & 1) != 0;
}

void TByteMapD6::SetFlag(uint32_t address, bool on) {
  // Clearing a flag must not create a page just to find nothing there.
  Page* page = on ? Touch(address) : Find(address);
  if (!page) return;  // no page holds no flag
  const uint32_t bit = address & kPageMask;
  uint64_t& word = page->flags[bit / 64];
  const uint64_t mask = uint64_t{1} << (bit % 64);
  // An unchanged flag must return here, or the toggle below would invert it and the count would
  // drift.
  if (((word & mask) != 0) == on) return;
  word ^= mask;
  page->flagCount += on ? 1 : -1u;
  // The page's bit follows whether it holds any flag.
  const bool first = on && page->flagCount == 1, last = !on && page->flagCount == 0;
  if (!first && !last) return;
  const uint32_t p = pageOf(address);
  // Toggling is right because only the first flag set and the last one cleared get this far.
  mFlaggedPages[p / 64] ^= uint64_t{1} << (p % 64);
  if (first) {
    ++mFlaggedPageCount;
  } else {
    --mFlaggedPageCount;
  }
}

// Looks only at flags on addresses that are multiples of 8. Four bytes at 0x1006 test 0x1000 and
// 0x1008.
bool TByteMapD6::WatchedWord(uint32_t address, unsigned n) const {
  // With n at 0, n - 1 would wrap and the wrong last word would be computed.
  if (n == 0) return false;
  const uint32_t last = (address + (n - 1)) & ~7u;
  for (uint32_t word = address & ~7u;; word += 8) {
    if (Flag(word)) return true;
    // Comparing for equality, not order, lets a range that wraps past the top address still end.
    if (word == last) return false;
  }
}

uint64_t TByteMapD6::ReadWatchedSlow(uint32_t address, unsigned n, std::atomic<uint8_t>* status,
                                     uint8_t watchBit) {
  if (status != nullptr && WatchedWord(address, n)) status->fetch_or(watchBit);
  return ReadLE(address, n);
}

// The image stays, so its bytes show again where pages had been changed, while flags are lost with
// their pages.
void TByteMapD6::Clear() {
  for (auto& table : mDirectory) table.reset();
  mScratchPage = kNoPage;
  std::fill_n(mFlaggedPages.get(), kFlaggedPageWords, 0);
  mFlaggedPageCount = 0;
  mPageCount = 0;
  ++mCodeGeneration;
}

// Bytes on a page not made yet need no mark: making it drops every kept
// decoding.
void TByteMapD6::MarkCode(uint32_t address, unsigned n) {
  // Marked byte by byte because a command may straddle two pages.
  for (unsigned k = 0; k < n; ++k) {
    const uint32_t a = address + k;
    Page* page = Find(a);
    if (page == nullptr) continue;
    const uint32_t bit = a & kPageMask;
    page->code[bit / 64] |= uint64_t{1} << (bit % 64);
    page->hasCode = true;
  }
}

void TByteMapD6::WrittenToCodePage(Page* page, uint32_t offset, unsigned n) {
  // Only a write that hits a marked byte invalidates decodings; data beside code on the same page
  // can change freely.
  for (uint32_t bit = offset; bit < offset + n; ++bit) {
    if ((page->code[bit / 64] >> (bit % 64) & 1) == 0) continue;
    // The page's marks go with the decodings they kept; decoding marks anew.
    std::memset(page->code, 0, sizeof page->code);
    page->hasCode = false;
    ++mCodeGeneration;
    return;
  }
}

// ---- TDataMemoryD6

void TDataMemoryD6::fInicialize(TByteMapD6* memory, std::atomic<uint8_t>* status) {
  Memory = memory;
  StatusPtr = status;
  // Writes still queued are discarded, not carried out on the new memory.
  mDelayed.clear();
}

void TDataMemoryD6::WatchTestSlow(uint32_t address, unsigned width) {
  if (StatusPtr && Memory->WatchedWord(address, width)) StatusPtr->fetch_or(DBG_STAT_DM_BP);
}

void TDataMemoryD6::WriteQueued() {
  // Carried out in queue order, so the later of two writes to one address wins.
  for (const DelayedWrite& w : mDelayed) Memory->WriteLE(w.address, w.value, w.width);
  mDelayed.clear();
}

void TDataMemoryD6::Write(uint8_t value, uint64_t address) {
  // Takes effect at once, past the queue, and uses only the low 32 bits: 0x100000010 writes to
  // 0x10.
  Memory->Write(static_cast<uint32_t>(address), value);
}

// These readers make no watch test and do not see queued writes until WriteQueued has run.
void TDataMemoryD6::ReadMem_b(uint8_t* out, uint32_t address) {
  *out = static_cast<uint8_t>(Memory->ReadLE(address, 1));
}
void TDataMemoryD6::ReadMem_s(uint16_t* out, uint32_t address) {
  *out = static_cast<uint16_t>(Memory->ReadLE(address, 2));
}
void TDataMemoryD6::ReadMem_l(uint32_t* out, uint32_t address) {
  *out = static_cast<uint32_t>(Memory->ReadLE(address, 4));
}
void TDataMemoryD6::ReadMem_q(uint64_t* out, uint32_t address) { *out = Memory->ReadLE(address, 8); }

}  // namespace qvmodel
