// Sections: adding data to blocks, forming (placing blocks with their
// alignment padding) and the verbose section listing.
//
//   .data
//   .byte 1, 2, 3, 4, 5     ; block 0: 5 bytes at offset 0
//   .p2align 3              ; block 1 starts at 5, data aligned to 8
//   .long 7                 ; at offset 8; section size 12
#include "qvas_section.h"

#include <algorithm>
#include <limits>

#include "qv_assert.h"
#include "qvas_arch_command.h"
#include "qvas_message_list.h"
#include "qvas_source_info.h"

namespace qvas {
namespace {

// Sizes saturate instead of wrapping; anything above kMaxSectionSize is
// reported when the section is formed.
uint64_t addSaturated(uint64_t a, uint64_t b) {
  // Comparing with max - a keeps the test itself from wrapping: for a = max - 2 and b = 5, 5 > 2
  // holds and the result is max.
  return b > std::numeric_limits<uint64_t>::max() - a ? std::numeric_limits<uint64_t>::max() : a + b;
}

}  // namespace

// DataBlock

const std::unique_ptr<Data> DataBlock::kNoItem;

DataBlock::DataBlock(const Section* section, uint32_t align, uint32_t maxByteCount, ExpressionUPtr fill,
                     const LocationSPtr& where)
    : mSection(section), mAlign(align), mMaxByteCount(maxByteCount), mFillValue(std::move(fill)), mPlace(where) {
  QV_ASSERT(section != nullptr, "undefined section for data block");
}

LocationSPtr DataBlock::location() const { return mPlace.get(); }

bool DataBlock::isFormed() const { return mSection->isFormed(); }

// The meaning of mSize changes with forming. Until setOffset() runs it counts data bytes only,
// which is what assemblingAddress() gives to labels; afterwards it includes the padding.
uint64_t DataBlock::size() const {
  QV_ASSERT(isFormed(), "getting size of unformed data block");
  return mSize;
}

uint64_t DataBlock::byteCountForAlignment() const {
  QV_ASSERT(isFormed(), "getting alignment of unformed data block");
  return mPadding;
}

// The block starts at its padding, not at its data: with data aligned to 8 after 3 bytes of
// padding, this gives 5 and alignedOffset() gives 8.
uint64_t DataBlock::offset() const {
  QV_ASSERT(isFormed(), "getting section offset for unformed section");
  return mAlignedOffset - mPadding;
}

uint64_t DataBlock::alignedOffset() const {
  QV_ASSERT(isFormed(), "getting section offset for unformed section");
  return mAlignedOffset;
}

// For a label value of -4, held as a wrapped unsigned number, in a block whose data starts at 8,
// the sum is 4.
uint64_t DataBlock::offsetForAssemblingAddress(uint64_t addr) const {
  QV_ASSERT(isFormed(), "getting section offset for unformed section");
  // A label plus or minus a constant may point anywhere, past the block's end
  // or before its start (a negative address): the sum wraps like the signed
  // arithmetic it stands for.
  return addr + mAlignedOffset;
}

// Gives null when the last item is of another kind. The add functions take that as the sign to
// append a new item, so only neighbouring additions of one kind share an item.
template <typename Kind>
Kind* DataBlock::lastItemOf() {
  return dataAs<Kind>(mLast);
}

void DataBlock::shrinkLast() {
  if (auto* last = lastItemOf<PackedData>()) last->shrink();
  if (auto* last = lastItemOf<CommandData>()) last->shrink();
}

// Runs once per block from Section::form(), in placing order, while the section still counts as
// unformed. The padding is added to mSize, so the returned size carries the caller past both
// padding and data. Alignments of 0 and 1 leave the offset as it is.
uint64_t DataBlock::setOffset(uint64_t offset) {
  QV_ASSERT(!isFormed(), "setting offset of data block in formed section");
  shrinkLast();
  mAlignedOffset = offset;
  if (mAlign > 1) {
    // The limit is compared with the misalignment, not with the padding.
    const uint64_t misalignment = offset & (uint64_t(mAlign) - 1);
    // An offset that is already aligned must be left out, or a whole alignment unit would be
    // added. The mask above needs a power of two: for offset 5 and alignment 8, 5 & 7 = 5, the
    // padding is 8 - 5 = 3 and the data starts at 8.
    if (misalignment != 0 && (mMaxByteCount == 0 || misalignment <= mMaxByteCount))
      mAlignedOffset = addSaturated(offset, mAlign - misalignment);
  }
  // The difference is below mAlign even when the sum saturates, so it fits in 32 bits.
  mPadding = static_cast<uint32_t>(mAlignedOffset - offset);
  grow(mPadding);
  return mSize;
}

void DataBlock::grow(uint64_t bytes) { mSize = addSaturated(mSize, bytes); }

Data* DataBlock::append(std::unique_ptr<Data> item) {
  shrinkLast();
  // Taken before the move below, which empties `item`. The item before it becomes the owner
  // through mNext, or the block through mFirst when the list is empty; mLast only points.
  Data* added = item.get();
  (mLast != nullptr ? mLast->mNext : mFirst) = std::move(item);
  mLast = added;
  return added;
}

void DataBlock::close() {
  shrinkLast();
}

// Successive numbers, strings and raw bytes gather in one item. After a filler, a command or
// source info the last item is of another kind, so a new packed item is opened.
PackedData* DataBlock::packed() {
  PackedData* item = lastItemOf<PackedData>();
  return item != nullptr ? item : static_cast<PackedData*>(append(std::make_unique<PackedData>()));
}

void DataBlock::addExpression(uint32_t width, ExpressionUPtr expr) {
  QV_ASSERT(expr != nullptr, "null pointer expression");
  packed()->addExpression(width, std::move(expr));
  grow(width);
}

// A refusal leaves mSize alone, so label addresses do not move. packed() may have opened an empty
// item by then; an addExpression() that follows directly fills that same item.
bool DataBlock::addPackedTree(uint32_t width, const Expression& expr) {
  if (!packed()->addPackedTree(width, expr)) return false;
  grow(width);
  return true;
}

bool DataBlock::addReference(uint32_t width, const SymbolReference& ref) {
  if (!packed()->addReference(width, ref)) return false;
  grow(width);
  return true;
}

void DataBlock::addNumber(uint32_t width, int64_t value, ConstantView view, const qv::Location& where) {
  packed()->addNumber(width, value, view, where);
  grow(width);
}

void DataBlock::addString(uint32_t width, std::string_view s, const qv::Location* where, bool nullTerminated) {
  packed()->addString(width, s, nullTerminated, where);
  // The product is formed in 64 bits and counts the terminator as a full character: "abc" with
  // width 2 and a terminator takes 2 * 4 = 8 bytes.
  grow(uint64_t(width) * (s.size() + (nullTerminated ? 1 : 0)));
}

void DataBlock::addFiller(uint32_t repeat, uint32_t width, ExpressionUPtr fill, const LocationSPtr& where) {
  auto item = std::make_unique<FillerData>(repeat, width, std::move(fill), where);
  // The size has to be read while `item` still owns the filler, since append() takes it away.
  grow(item->size());
  append(std::move(item));
}

void DataBlock::addRaw(const char* bytes, size_t length, const qv::Location* where) {
  packed()->addRaw(bytes, length, where);
  grow(length);
}

void DataBlock::addRaw(const std::vector<char>& bytes, const qv::Location* where) {
  addRaw(bytes.data(), bytes.size(), where);
}

// Successive commands share one item, which is created with the location of the first of them. The
// block keeps no reference to `cmd` itself.
void DataBlock::addCommand(const std::shared_ptr<ArchCommand>& cmd) {
  QV_ASSERT(cmd != nullptr, "null pointer command");
  CommandData* item = lastItemOf<CommandData>();
  if (item == nullptr) item = static_cast<CommandData*>(append(std::make_unique<CommandData>(cmd->location())));
  item->addCommand(*cmd);
  grow(cmd->width());
}

// The block does not grow here, so source info leaves the addresses of later labels unchanged. It
// does end a packed or command run, because the next value finds another kind of item last.
void DataBlock::addSourceInfo(std::unique_ptr<SourceInfo> si) {
  QV_ASSERT(si != nullptr, "null pointer source info");
  SourceInfoData* item = lastItemOf<SourceInfoData>();
  if (item == nullptr) {
    item = static_cast<SourceInfoData*>(append(std::make_unique<SourceInfoData>()));
  }
  item->addSourceInfo(std::move(si));
}

// Item offsets are not stored but summed up from the item sizes. They are section offsets once the
// block has been placed; before that mAlignedOffset is 0 and they count from the block's own
// start.
std::ostream& DataBlock::print(std::ostream& out) const {
  uint64_t offset = mAlignedOffset;
  for (const auto& item : *this) {
    item->print(out, offset);
    offset += item->size();
  }
  return out;
}

// Section

Section::Section(const WordSPtr& name, SectionType type, SectionFlag flags, uint32_t entrySize,
                 MessageList* messages)
    : mName(name), mType(type), mFlags(flags), mEntrySize(entrySize), mMessages(messages) {
  // Subsection 0 gets an unaligned block at once, so data can be added before any directive opens
  // one. The pointer to it stays valid, because neither the map nor appending to a deque moves
  // existing elements.
  BlockList& blocks = mDataBlock[0];
  blocks.emplace_back(this, 0, 0, nullptr);
  mCurrentDataBlock = &blocks.back();
}

// Returning to an earlier subsection continues its last block. That is why the block being left is
// not closed here: it may still take data, and setOffset() trims it in the end.
void Section::setSubsection(uint64_t n) {
  if (n == mCurrentSubsection) return;
  mCurrentSubsection = n;
  BlockList& blocks = mDataBlock[n];
  if (blocks.empty()) blocks.emplace_back(this, 0, 0, nullptr);
  mCurrentDataBlock = &blocks.back();
}

void Section::setAlignment(uint32_t align, uint32_t maxByteCount, ExpressionUPtr fill,
                           const LocationSPtr& where) {
  QV_ASSERT(!mIsFormed, "add data block in formed section");
  auto subsection = mDataBlock.find(mCurrentSubsection);
  QV_ASSERT(subsection != mDataBlock.end(), "no subsection in section");
  BlockList& blocks = subsection->second;
  // The subsection's last block takes no more data.
  if (!blocks.empty()) blocks.back().close();
  blocks.emplace_back(this, align, maxByteCount, std::move(fill), where);
  mCurrentDataBlock = &blocks.back();
  // The largest alignment over all subsections wins: 4, then 16, then 8 leaves 16. It counts even
  // where the padding limit later keeps a block from being aligned.
  mMinAlign = std::max(mMinAlign, align);
}

DataBlock* Section::current() const {
  QV_ASSERT(mCurrentDataBlock != nullptr, "null pointer data block");
  return mCurrentDataBlock;
}

const DataBlock* Section::currentDataBlock() const { return current(); }

// The adding functions forward to the current block, which does its own counting; the section's
// mSize stays 0 until form().
void Section::addExpression(uint32_t width, ExpressionUPtr expr) {
  current()->addExpression(width, std::move(expr));
}

bool Section::addPackedTree(uint32_t width, const Expression& expr) {
  return current()->addPackedTree(width, expr);
}

bool Section::addReference(uint32_t width, const SymbolReference& ref) { return current()->addReference(width, ref); }

void Section::addNumber(uint32_t width, int64_t value, ConstantView view, const qv::Location& where) {
  current()->addNumber(width, value, view, where);
}

void Section::addString(uint32_t width, std::string_view s, const qv::Location* where, bool nullTerminated) {
  current()->addString(width, s, where, nullTerminated);
}

void Section::addFiller(uint32_t repeat, uint32_t width, ExpressionUPtr fill, const LocationSPtr& where) {
  current()->addFiller(repeat, width, std::move(fill), where);
}

void Section::addRaw(const char* bytes, size_t length, const qv::Location* where) {
  current()->addRaw(bytes, length, where);
}

void Section::addRaw(const std::vector<char>& bytes, const qv::Location* where) {
  current()->addRaw(bytes, where);
}

void Section::addCommand(const std::shared_ptr<ArchCommand>& cmd) { current()->addCommand(cmd); }

void Section::addSourceInfo(std::unique_ptr<SourceInfo> si) { current()->addSourceInfo(std::move(si)); }

// Each block starts where the one before it ended. A block of 5 bytes moves the offset from 0 to
// 5; a second one, aligned to 8 with 4 bytes of data, returns 3 + 4 = 7, so the section size is
// 12.
bool Section::form() {
  QV_ASSERT(!mIsFormed, "reform section");
  uint64_t offset = 0;
  const DataBlock* overflowing = nullptr;
  for (auto& blocks : mDataBlock) {
    for (DataBlock& block : blocks.second) {
      offset = addSaturated(offset, block.setOffset(offset));
      // Only the first block past the limit is remembered. The loop goes on regardless, so that
      // every block gets its offset and mSize is the full, possibly saturated, total.
      if (overflowing == nullptr && offset > kMaxSectionSize) overflowing = &block;
    }
  }
  mSize = offset;
  // The order matters: setOffset() above asserts an unformed section, while reportOverflow() below
  // calls alignedOffset(), which asserts a formed one.
  mIsFormed = true;
  if (overflowing != nullptr) reportOverflow(*overflowing);
  return overflowing == nullptr;
}

// Reports the section's overflow at the item holding its first byte past the
// limit, or at the block when the padding itself crosses it.
void Section::reportOverflow(const DataBlock& block) const {
  // Without a message list the overflow goes unreported, but form() still returns false.
  if (mMessages == nullptr) return;
  LocationSPtr where = block.location();
  uint64_t pos = block.alignedOffset();
  if (pos <= kMaxSectionSize) {
    for (const auto& item : block) {
      const uint64_t itemSize = item->size();
      // pos never exceeds the limit here, so the subtraction cannot wrap. An item ending exactly
      // at the limit still fits. With pos = 0xFFFFFFF0 there are 15 bytes left, so in an item of
      // 32 bytes the byte at index 15 is the first one too many.
      if (kMaxSectionSize - pos < itemSize) {
        where = item->locationAt(kMaxSectionSize - pos);
        break;
      }
      pos += itemSize;
    }
  } else if (!where && !block.empty()) {
    // The padding alone crosses the limit and the block's opening place is unknown, so its first
    // item supplies the location.
    const Data& first = **block.begin();
    const auto* packed = dataAs<PackedData>(&first);
    where = packed != nullptr ? packed->firstLocation() : first.locationAt(0);
  }
  // No place was found at all; an empty location keeps the pointer passed to addError() from being
  // null.
  if (!where) where = std::make_shared<qv::Location>();
  mMessages->addError(where, "size of section '" + strName() + "' exceeds " +
                                 std::to_string(kMaxSectionSize) + " bytes");
}

uint64_t Section::size() const {
  QV_ASSERT(mIsFormed, "section is not formed");
  return mSize;
}

std::ostream& Section::print(std::ostream& out) const {
  for (const DataBlock& block : *this) block.print(out);
  return out;
}

// Sectab

Section* Sectab::add(const WordSPtr& name, SectionType type, SectionFlag flags, uint32_t entrySize) {
  // Callers must look the name up with get() first. The returned pointer is not owning; the table
  // keeps the section alive.
  QV_ASSERT(mSection.find(name) == mSection.end(), "section already exists in sectab");
  auto section = std::make_shared<Section>(name, type, flags, entrySize, mMessages);
  mSection.emplace(name, section);
  return section.get();
}

Section* Sectab::get(const WordSPtr& name) const {
  auto it = mSection.find(name);
  return it == mSection.end() ? nullptr : it->second.get();
}

bool Sectab::form() {
  bool fits = true;
  // form() must stand to the left of &&. The other way round, one oversized section would stop the
  // rest from being formed, and their size() would then assert.
  for (Section& section : *this) fits = section.form() && fits;
  return fits;
}

std::ostream& Sectab::print(std::ostream& out) const {
  for (const Section& section : *this) {
    if (section.isAbs() || section.isCommon()) continue;
    section.name()->print(out) << " (flags: ";
    PrintSectionFlag(out, section.flags()) << ", type: ";
    // std::dec makes the entry size decimal whatever number base earlier output left set on the
    // stream.
    PrintSectionType(out, section.type()) << ", entsize: " << std::dec << section.entrySize() << ")\n";
    section.print(out) << '\n';
  }
  return out;
}

std::ostream& operator<<(std::ostream& out, const Sectab& sectab) { return sectab.print(out); }
// Gives the item lines alone; the line with name, flags and type comes from Sectab::print().
std::ostream& operator<<(std::ostream& out, const Section& section) { return section.print(out); }
std::ostream& operator<<(std::ostream& out, const DataBlock& block) { return block.print(out); }

}  // namespace qvas
