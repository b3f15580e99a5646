// Output sections: pieces, their bytes, offset maps, constant and string
// merging, and allocation.
#include "qvld_section.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <unordered_map>

#include "qv_assert.h"
#include "qvld_diagnostic.h"
#include "qvld_elfobject.h"
#include "qvld_expression.h"
#include "qvld_expression_calculator.h"

namespace qvld {

namespace {

// Any value other than ELFDATA2LSB selects big-endian, so an unset or odd endianness byte is not
// reported here.
qv::Encoding encodingOf(uint8_t endianness) {
  return endianness == ELFDATA2LSB ? qv::eLITTLE_ENDIAN : qv::eBIG_ENDIAN;
}

// Pads to at least eight upper-case digits, so 0x40 gives "00000040". A wider value prints in
// full: 16 digits and the terminator still fit the 24 characters.
std::string hex8(uint64_t v) {
  char text[24];
  std::snprintf(text, sizeof text, "%08" PRIX64, v);
  return text;
}

// A multiple of 0 leaves v as it is, which also avoids a division by zero. 10 rounded to 4 gives
// 10 + (4 - 2) = 12.
uint64_t roundUp(uint64_t v, uint64_t multiple) {
  return multiple == 0 || v % multiple == 0 ? v : v + (multiple - v % multiple);
}

// True for n = 0 as well, so a caller that needs real bytes must check the length first.
bool allZero(const char* bytes, uint64_t n) {
  return std::all_of(bytes, bytes + n, [](char c) { return c == 0; });
}

// Buffers hold at most 32-bit sizes, as do the sections of the image.
constexpr uint64_t kMaxSize = UINT32_MAX;

}  // namespace

// ---------------------------------------------------------------- OutSecData

OutSecData::OutSecData(Kind kind, uint8_t endianness, uint64_t size)
    : mKind(kind), mSize(size), mEndianness(endianness) {}

// Merging shrinks the buffer but not mSize, so the size is taken over here afterwards. A piece
// without a buffer, such as NOBITS, keeps the size it was given.
void OutSecData::adjustToRealSize() {
  if (mData && mData->getDataSize() != mSize) mSize = mData->getDataSize();
}

// Sets capacity only: the caller still has to write the bytes or set the data size, and mSize is
// untouched. On success the previous buffer is replaced, so pointers obtained from it die.
qv::Buffer* OutSecData::makeBuffer(uint64_t capacity) {
  if (capacity > kMaxSize) {
    mLastError = "qv-ld: error: section piece of " + std::to_string(capacity) + " bytes does not fit 32 bits\n";
    return nullptr;
  }
  mData = std::make_unique<qv::Buffer>(encodingOf(mEndianness), static_cast<uint32_t>(capacity));
  return mData.get();
}

// An empty text keeps the message already in mLastError, which is how a failure of makeBuffer
// passes through. The half-made buffer is dropped so that a later data() call does not return it
// as finished.
qv::Buffer* OutSecData::failData(bool* isOk, const std::string& text) {
  if (!text.empty()) mLastError = text;
  mData.reset();
  if (isOk) *isOk = false;
  return nullptr;
}

// ---------------------------------------------------------------- gap

OutSecGapData::OutSecGapData(uint8_t endianness, const ExpressionSPtr& offExpr)
    : OutSecData(Kind::gap, endianness, 0), mOffExpr(offExpr) {}

// Alignment padding: without an offset expression evalSize leaves the size given here alone.
OutSecGapData::OutSecGapData(uint8_t endianness, uint64_t size) : OutSecData(Kind::gap, endianness, size) {}

// Byte k of the gap is byte ((2^64 - k) mod n) of the fill, counted from its
// least significant byte, n being the fill's significant bytes.
qv::Buffer* OutSecGapData::data(bool* isOk) {
  if (isOk) *isOk = true;
  if (mData) return mData.get();
  // Null with isOk still true means "no bytes"; a caller must look at isOk to tell this from a
  // failure.
  if (mSize == 0) return nullptr;
  if (!makeBuffer(mSize)) return failData(isOk, "");
  bytesAt(0, mData->setRawData(static_cast<uint32_t>(mSize)), static_cast<size_t>(mSize));
  return mData.get();
}

// The pattern depends on the position in the gap, not in `out`, so a gap can be produced in chunks
// with the same result as in one go. Fill 0x11223344 has n = 4, and positions 0 to 4 take fill
// bytes 0, 3, 2, 1, 0: 44 11 22 33 44.
void OutSecGapData::bytesAt(uint64_t from, char* out, size_t count) const {
  if (mFill == 0) {
    std::memset(out, 0, count);
    return;
  }
  const unsigned n = mFill > 0xFFFFFF ? 4 : mFill > 0xFFFF ? 3 : mFill > 0xFF ? 2 : 1;
  for (size_t i = 0; i < count; ++i) out[i] = static_cast<char>(mFill >> (8 * ((0 - (from + i)) % n)));
}

// The end offset is what the value names in the section: an address (or a
// value relative to another section) counts from the section's VMA.
bool OutSecGapData::evalSize(ExpressionCalculator* expressionCalculator, const WordSPtr& section, uint64_t curOff) {
  // Needs curOff to be the offset where this gap starts, so the pieces in front of it must have
  // been laid out already.
  QV_ASSERT(expressionCalculator, "gap size without a calculator");
  if (!mOffExpr) return true;
  if (!dynamic_cast<ENNode*>(mOffExpr->expressionNode().get()))
    expressionCalculator->calculate(mOffExpr.get(), section);
  else
    mOffExpr->clearCalculationError();  // a value an earlier try kept: only its offset is taken again
  int64_t v = 0;
  if (mOffExpr->isCalculationError() || !expressionCalculator->offsetInSection(mOffExpr.get(), section, &v)) {
    mLastError = mOffExpr->calculationError();
    return false;
  }
  // The sign is tested first because a negative value cast to unsigned would look like a huge
  // forward move. Equal offsets are allowed and give an empty gap.
  if (v < 0 || static_cast<uint64_t>(v) < curOff) {
    mLastError = diagnostic(Severity::error,
                            "cannot move location counter backwards (from " + hex8(curOff) + " to " +
                                hex8(static_cast<uint64_t>(v)) + ")",
                            mOffExpr->location());
    return false;
  }
  // With curOff 0x10 and an expression naming offset 0x40, the gap is 0x30 bytes.
  mSize = static_cast<uint64_t>(v) - curOff;
  return true;
}

// ---------------------------------------------------------------- explicit

OutSecExplicitData::OutSecExplicitData(uint8_t endianness, uint64_t size, const ExpressionSPtr& expression)
    : OutSecData(Kind::explicitData, endianness, size), mExpression(expression) {}

qv::Buffer* OutSecExplicitData::data(bool* isOk) {
  if (isOk) *isOk = true;
  if (mData) return mData.get();
  if (mSize == 0) return nullptr;
  if (mSize != 1 && mSize != 2 && mSize != 4 && mSize != 8)
    return failData(isOk, "qv-ld: internal error: invalid size of explicit data\n");
  // The expression must have been reduced to a number before the bytes are asked for; this method
  // does not calculate it.
  auto value = mExpression ? dynamic_cast<ENNode*>(mExpression->expressionNode().get()) : nullptr;
  QV_ASSERT(value, "explicit data not calculated");
  makeBuffer(mSize);
  // The value is cut to the piece's width without a diagnostic: 0x1234 in a one-byte piece stores
  // 0x34. The cast in each case picks the stream operator and thereby the number of bytes written.
  const uint64_t v = static_cast<uint64_t>(value->value());
  switch (mSize) {
    case 1:
      *mData << static_cast<unsigned char>(v);
      break;
    case 2:
      *mData << static_cast<uint16_t>(v);
      break;
    case 4:
      *mData << static_cast<uint32_t>(v);
      break;
    default:
      *mData << v;
      break;
  }
  return mData.get();
}

// ---------------------------------------------------------------- implicit

OutSecImplicitData::OutSecImplicitData(uint8_t endianness, ElfObject* elfObject, uint32_t index,
                                       size_t locationCounterValueIndex)
    : OutSecData(Kind::implicitData, endianness, 0),
      mElfObject(elfObject),
      mIndex(index),
      mLocationCounterValueIndex(locationCounterValueIndex) {
  const Elf64_Shdr* shdr = elfObject ? elfObject->getShdr(index) : nullptr;
  QV_ASSERT(shdr, "input section without header");
  const uint64_t flags = shdr->sh_flags;
  mType = shdr->sh_type;
  mEntSize = shdr->sh_entsize;
  mAddrAlign = shdr->sh_addralign;
  mIsStringData = (flags & SHF_STRINGS) != 0;
  // Merging drops and moves single entries, so it is limited to sections where that keeps the
  // meaning. Code is left out, and so is a section with relocations, whose equal raw bytes may end
  // up different. Kept entries are packed at multiples of the entry size, so a larger alignment
  // than that could not be kept.
  mIsMerged = (flags & SHF_MERGE) && !(flags & SHF_EXECINSTR) && elfObject->getRelSectionIndexFor(index) == 0 &&
              mEntSize != 0 && (mAddrAlign <= 1 || mAddrAlign == mEntSize);
  // Merging works on whole entries: 10 bytes with entries of 4 count as 12.
  mSize = mIsMerged ? roundUp(shdr->sh_size, mEntSize) : shdr->sh_size;
}

uint64_t OutSecImplicitData::flags() const { return mElfObject->getSectionFlags(mIndex); }

bool OutSecImplicitData::isText() const { return mElfObject->isText(mIndex); }

// The section's raw bytes; a merged piece is zero-padded to whole entries and
// a string piece ends with a zero entry.
qv::Buffer* OutSecImplicitData::data(bool* isOk) {
  if (isOk) *isOk = true;
  if (mData) return mData.get();
  if (mType == SHT_NOBITS || mSize == 0) return nullptr;
  const bool withTerminator = mIsMerged && mIsStringData;
  // Room for one more entry is reserved now because appendTerminatorIfMissing only extends within
  // the buffer's capacity.
  const uint64_t extra = withTerminator ? mEntSize : 0;
  if (mSize > kMaxSize || !makeBuffer(mSize + extra)) {
    return failData(isOk, "qv-ld: fatal error: " + mElfObject->getLocation() + ": section '" +
                              mElfObject->getSectionName(mIndex) + "' does not fit 32 bits\n");
  }
  // The buffer may be longer than the input section when mSize was rounded up; the bytes past the
  // section's own remain zero from makeBuffer.
  char* bytes = mData->setRawData(static_cast<uint32_t>(mSize));
  if (!mElfObject->getRawSectionData(mIndex, bytes)) {
    return failData(isOk,
                    "qv-ld: fatal error: " + mElfObject->getLocation() + ": " + mElfObject->getLastError() + "\n");
  }
  if (withTerminator) appendTerminatorIfMissing();
  return mData.get();
}

// Only the lengths change: the added entry is already zero because the buffer starts zero-filled.
// Three bytes "abc" with entries of 1 become four, and mSize follows so that layout and buffer
// agree.
void OutSecImplicitData::appendTerminatorIfMissing() {
  const uint64_t used = mData->getDataSize();
  if (mEntSize == 0 || used < mEntSize) return;
  if (allZero(mData->constData() + used - mEntSize, mEntSize)) return;
  if (mData->getSize() < used + mEntSize) return;  // no room was made: not a merged string piece
  mData->setDataSize(static_cast<uint32_t>(used + mEntSize));
  mSize += mEntSize;
}

void OutSecImplicitData::setData(const qv::Buffer& data) {
  // Applies the same padding and terminator rules as data(), so that merging sees replaced bytes
  // in the same form as bytes read from the object. From here on data() returns this buffer and no
  // longer reads the input section.
  uint64_t size = data.getDataSize();
  if (mIsMerged) size = roundUp(size, mEntSize);
  const uint64_t extra = mIsMerged && mIsStringData ? mEntSize : 0;
  if (!makeBuffer(size + extra)) return;
  char* bytes = mData->setRawData(static_cast<uint32_t>(size));
  std::memcpy(bytes, data.constData(), data.getDataSize());
  mSize = size;
  if (mIsMerged && mIsStringData) appendTerminatorIfMissing();
}

// Neighbouring entries that moved by the same distance into the same piece share one range. With
// entries of 4, (in 0, out 0) and (in 4, out 4) become one range of 8 bytes; a third entry (in 8,
// out 0) has another shift and starts a new range. Callers add ranges in rising input order, and
// rangeOf relies on the last one being the end of the section.
void OutSecImplicitData::updateSecDataMap(uint64_t inOff, uint64_t size, uint64_t outOff,
                                          const OutSecDataSPtr& outSecData) {
  if (!mInSecDataAlloc.empty()) {
    InSecDataAlloc& last = *mInSecDataAlloc.back();
    if (last.mOutSecData.lock() == outSecData && inOff - last.mInOff == outOff - last.mOutOff) {
      last.mSize = std::max(last.mSize, inOff + size - last.mInOff);
      return;
    }
  }
  mInSecDataAlloc.push_back(std::make_unique<InSecDataAlloc>(InSecDataAlloc{inOff, size, outOff, outSecData}));
}

const InSecDataAlloc* OutSecImplicitData::rangeOf(uint64_t off) const {
  for (const auto& range : mInSecDataAlloc) {
    // The subtraction wraps when off lies before the range, so the result counts only together
    // with the off >= mInOff test below. An empty range matches just its start, which lets offset
    // 0 of an empty section resolve.
    const bool inside = range->mSize == 0 ? off == range->mInOff : off - range->mInOff < range->mSize;
    if (off >= range->mInOff && inside) return range.get();
  }
  // The offset just past the section is accepted too, since labels may mark the end of the data.
  // It follows the last range, wherever that range's bytes were stored.
  if (!mInSecDataAlloc.empty()) {
    const InSecDataAlloc& last = *mInSecDataAlloc.back();
    if (off == last.mInOff + last.mSize) return &last;
  }
  return nullptr;
}

// Meaningful only after the section has been laid out, because it adds the target piece's offset.
// For merged data the target can be a different piece: with a target at 0x100 and a range in 8,
// out 0, input offset 10 gives 0x100 + 10 + 0 - 8 = 0x102.
uint64_t OutSecImplicitData::relOffset(uint64_t off, bool* isOk) {
  const InSecDataAlloc* found = rangeOf(off);
  OutSecDataSPtr target = found ? found->mOutSecData.lock() : nullptr;
  if (!target) {
    mLastError = "qv-ld: error: " + mElfObject->getLocation() + ": offset 0x" + hex8(off) + " lies outside section '" +
                 mElfObject->getSectionName(mIndex) + "'\n";
    if (isOk) *isOk = false;
    return 0;
  }
  if (isOk) *isOk = true;
  return target->offset() + off + found->mOutOff - found->mInOff;
}

// A quiet variant for use while the layout is still running: it sets no error. The test is on the
// piece that holds the bytes, which after merging need not be this one.
bool OutSecImplicitData::placedRelOffset(uint64_t off, uint64_t* relative) {
  const InSecDataAlloc* found = rangeOf(off);
  OutSecDataSPtr target = found ? found->mOutSecData.lock() : nullptr;
  if (!target || !target->placed()) return false;
  *relative = target->offset() + off + found->mOutOff - found->mInOff;
  return true;
}

// ---------------------------------------------------------------- InputString

bool InputString::condSetMergerInputString(const std::shared_ptr<InputString>& is) {
  // Matching itself marks a string as kept: mMergerInputString then points back to its owner, a
  // cycle that clearMerger has to break.
  if (is.get() == this) {
    mMergerInputString = is;
    return true;
  }
  // A string that is itself stored in another cannot be a host, so the reference leads in one step
  // to bytes that are kept.
  if (!mOSID || !is || !is->mOSID || is->isMerged() || is->mSize < mSize) return false;
  if (mOSID->entsize() != is->mOSID->entsize()) return false;
  const qv::Buffer* mine = mOSID->data();
  const qv::Buffer* theirs = is->mOSID->data();
  if (!mine || !theirs) return false;
  // Compares this string with the last mSize bytes of the candidate. "bc" plus terminator (3
  // bytes) against "abc" plus terminator (4 bytes) starts at byte 1 of the candidate and matches.
  const char* tail = theirs->constData() + is->mInOff + is->mSize - mSize;
  if (std::memcmp(mine->constData() + mInOff, tail, mSize) != 0) return false;
  mMergerInputString = is;
  return true;
}

// ---------------------------------------------------------------- OutSecFullData

OutSecFullData::OutSecFullData(const WordSPtr& name, uint8_t endianness) : mEndianness(endianness), mName(name) {}

OutSecImplicitDataSPtr OutSecFullData::addData(ElfObject* elfObject, uint32_t index,
                                               size_t locationCounterValueIndex) {
  auto piece = std::make_shared<OutSecImplicitData>(mEndianness, elfObject, index, locationCounterValueIndex);
  insert(mPieces.end(), piece);
  // Input flags accumulate over the pieces: one writable input section makes the output section
  // writable. Data statements add none here; settleAlignAndFlags deals with a section made of them
  // alone.
  mFlags |= piece->flags();
  return piece;
}

std::shared_ptr<OutSecExplicitData> OutSecFullData::addData(uint64_t size, const ExpressionSPtr& expression) {
  auto piece = std::make_shared<OutSecExplicitData>(mEndianness, size, expression);
  insert(mPieces.end(), piece);
  return piece;
}

std::shared_ptr<OutSecGapData> OutSecFullData::addGap(const ExpressionSPtr& offExpr) {
  if (!offExpr) return nullptr;
  auto piece = std::make_shared<OutSecGapData>(mEndianness, offExpr);
  insert(mPieces.end(), piece);
  return piece;
}

// The entry size check runs after the insertion because it may walk the list, new piece included.
// Padding inserted during layout comes through here as well.
void OutSecFullData::insert(PieceList::iterator at, const OutSecDataSPtr& piece) {
  mPieces.insert(at, piece);
  checkType(*piece);
  checkEntSize(*piece);
  mValidSize = false;
}

// PROGBITS content makes the section PROGBITS, string tables STRTAB; a
// section of NOBITS input only is NOBITS. Gaps and other types change nothing.
void OutSecFullData::checkType(const OutSecData& piece) {
  switch (piece.type()) {
    case SHT_PROGBITS:
      mType = SHT_PROGBITS;
      break;
    case SHT_STRTAB:
      if (mType != SHT_PROGBITS) mType = SHT_STRTAB;
      break;
    case SHT_NOBITS:
      if (mType == SHT_NULL) mType = SHT_NOBITS;
      break;
    default:
      break;
  }
}

namespace {

// An empty data statement or gap fits any entry size, while a filled gap must consist of whole
// entries. With entry size 0 only an empty gap agrees.
bool entSizeAgrees(const OutSecData& piece, uint64_t entSize) {
  switch (piece.kind()) {
    case OutSecData::Kind::implicitData:
      return static_cast<const OutSecImplicitData&>(piece).entsize() == entSize;
    case OutSecData::Kind::explicitData:
      return piece.size() == 0 || piece.size() == entSize;
    case OutSecData::Kind::gap:
      return entSize == 0 ? piece.size() == 0 : piece.size() % entSize == 0;
  }
  return false;
}

}  // namespace

// The first piece that is not a gap sets the entry size, and later pieces can only confirm it or
// turn it into SIZE_MAX, the mark for mixed content, which entsize() reports as 0. The mark is
// final until clear().
void OutSecFullData::checkEntSize(const OutSecData& piece) {
  if (mHasEntSize) {
    if (mEntSize != SIZE_MAX && !entSizeAgrees(piece, mEntSize)) mEntSize = SIZE_MAX;
    return;
  }
  if (piece.kind() == OutSecData::Kind::gap) return;
  mHasEntSize = true;
  mEntSize = piece.kind() == OutSecData::Kind::implicitData ? static_cast<const OutSecImplicitData&>(piece).entsize()
                                                             : piece.size();
  // Gaps added before the first real piece could not be judged then, so they are checked now
  // against the size just set.
  for (const auto& present : mPieces) {
    if (!entSizeAgrees(*present, mEntSize)) {
      mEntSize = SIZE_MAX;
      break;
    }
  }
}

// The sum is cached. Code that changes a piece's size without going through insert must reset
// mValidSize, as mergeOnce and allocatePieces do.
uint64_t OutSecFullData::size() {
  if (!mValidSize) {
    mSize = 0;
    for (const auto& piece : mPieces) mSize += piece->size();
    mValidSize = true;
  }
  return mSize;
}

OutSecImplicitDataSPtr OutSecFullData::findImplicitData(const ElfObject* elfObject, uint32_t index) const {
  for (const auto& piece : mPieces) {
    if (piece->kind() != OutSecData::Kind::implicitData) continue;
    auto implicit = std::static_pointer_cast<OutSecImplicitData>(piece);
    if (implicit->elfObject() == elfObject && implicit->index() == index) return implicit;
  }
  return nullptr;
}

// Keeps only the name and the endianness. With merging pending and mIsAlloc false again, the
// section can be filled and allocated anew; the cached size is valid because an empty list sums to
// 0.
void OutSecFullData::clear() {
  mPieces.clear();
  mFills.clear();
  mPHdrs.clear();
  mIndex = 0;
  mVMA = OSFD_Addr();
  mLMA = OSFD_Addr();
  mSubAlign = 0;
  mAlign = 0;
  mType = 0;
  mFlags = 0;
  mHasEntSize = false;
  mEntSize = 0;
  mLastError.clear();
  mValidSize = true;
  mSize = 0;
  mIsAlloc = false;
  mAlignFixed = false;
  mMerge = Merge::pending;
  mReservation = false;
}

// Replaces the type and flags rather than adding to them.
void OutSecFullData::makeReservation() {
  mReservation = true;
  mFlags = SHF_ALLOC | SHF_WRITE;
  mType = SHT_NOBITS;
}

// ---------------------------------------------------------------- merging

// Constants: each entry is stored once per output section, in the earliest
// piece and position that holds it. Earlier pieces were merged already, so
// their kept entries are final.
bool OutSecFullData::merge(const OutSecImplicitDataSPtr& osid) {
  bool isOk = true;
  qv::Buffer* own = osid->data(&isOk);
  if (!isOk) return fail(osid->lastError());
  const uint64_t entSize = osid->entsize();
  using Seen = std::unordered_map<std::string, std::pair<OutSecDataSPtr, uint64_t>>;
  // Maps the bytes of an entry to the piece and offset that store them. emplace does not
  // overwrite, so the first holder in list order stays.
  Seen seen;
  bool reached = false;
  for (const auto& piece : mPieces) {
    if (piece == osid) {
      reached = true;
      break;
    }
    if (piece->kind() != OutSecData::Kind::implicitData) continue;
    auto other = std::static_pointer_cast<OutSecImplicitData>(piece);
    // Pieces with another entry size are skipped: their entries are cut differently and could not
    // be compared one to one.
    if (!other->isMerged() || other->isStringData() || other->entsize() != entSize) continue;
    const qv::Buffer* kept = other->data();
    if (!kept) continue;
    for (uint64_t o = 0; o + entSize <= kept->getDataSize(); o += entSize)
      seen.emplace(std::string(kept->constData() + o, entSize), std::make_pair(piece, o));
  }
  if (!reached) return fail("qv-ld: internal error: error occurred while merging\n");
  if (!own) return true;  // no bytes: nothing to keep

  const uint64_t total = own->getDataSize();
  char* bytes = own->setRawData(static_cast<uint32_t>(total));
  uint64_t outPos = 0;
  // Compacts in place. outPos never passes inPos, so no unread entry is overwritten. With entries
  // of 4 holding A B A C, A and B stay at 0 and 4, the second A maps to 0, C moves from 12 to 8,
  // and 12 bytes remain.
  for (uint64_t inPos = 0; inPos + entSize <= total; inPos += entSize) {
    std::string entry(bytes + inPos, entSize);
    auto known = seen.find(entry);
    if (known != seen.end()) {
      osid->updateSecDataMap(inPos, entSize, known->second.second, known->second.first);
      continue;
    }
    if (inPos != outPos) std::memmove(bytes + outPos, bytes + inPos, entSize);
    osid->updateSecDataMap(inPos, entSize, outPos, osid);
    seen.emplace(std::move(entry), std::make_pair(osid, outPos));
    outPos += entSize;
  }
  // Shortens the buffer only; mSize still has the old value until mergeOnce calls
  // adjustToRealSize.
  own->setDataSize(static_cast<uint32_t>(outPos));
  return true;
}

namespace {

using InputStringSPtr = std::shared_ptr<InputString>;

// Cuts a string piece into strings: runs of entries up to and including the
// first all-zero entry.
void splitStrings(const OutSecImplicitDataSPtr& piece, const qv::Buffer& data, std::vector<InputStringSPtr>& list) {
  // With entries of 1, the five bytes "ab", 0, "c", 0 give strings (0, 3) and (3, 2). For wider
  // entries a single zero byte ends nothing: the whole entry must be zero. A last run without a
  // zero entry still becomes a string, so no byte is left unmapped.
  const uint64_t entSize = piece->entsize();
  const uint64_t total = data.getDataSize();
  uint64_t start = 0;
  for (uint64_t pos = 0; pos < total; pos += entSize) {
    const uint64_t n = std::min(entSize, total - pos);
    if (allZero(data.constData() + pos, n) || pos + entSize >= total) {
      list.push_back(std::make_shared<InputString>(piece, start, pos + n - start));
      start = pos + n;
    }
  }
}

}  // namespace

// Strings: each is stored as the tail of the longest equal-ending string,
// longer candidates first, then in list order.
bool OutSecFullData::merge(const std::vector<OutSecImplicitDataSPtr>& strOSID) {
  std::vector<InputStringSPtr> list;
  for (const auto& piece : strOSID) {
    bool isOk = true;
    const qv::Buffer* data = piece->data(&isOk);
    if (!isOk) return fail(piece->lastError());
    if (data && piece->entsize() != 0) splitStrings(piece, *data, list);
  }
  // Longest first matters for correctness, not just for size. A host that later merged into a
  // longer string would leave a chain, but that longer string also ends with the same tail and was
  // tried earlier. Among equal strings the first in list order wins for all of them.
  std::map<uint64_t, std::vector<InputStringSPtr>, std::greater<uint64_t>> byLength;
  for (const auto& s : list) byLength[s->size()].push_back(s);

  bool ok = true;
  // This pass compares bytes at their input positions, so it must finish before the next one
  // starts moving them.
  for (const auto& t : list) {
    bool found = false;
    for (auto group = byLength.begin(); group != byLength.end() && !found && group->first >= t->size(); ++group)
      for (const auto& candidate : group->second)
        if ((found = t->condSetMergerInputString(candidate))) break;
    // A string is a candidate in its own length group, so the search normally ends there at the
    // latest; finding nothing means its bytes could not be compared.
    if (!found) {
      ok = fail("qv-ld: internal error: error occurred while merging strings\n");
      break;
    }
  }

  if (ok) {
    // Next free position in each piece. Strings are listed in input order, so within a piece the
    // write position never overtakes the string being moved.
    std::map<const OutSecImplicitData*, uint64_t> writePos;
    for (const auto& piece : strOSID) writePos[piece.get()] = 0;
    for (const auto& k : list) {
      if (k->isMerged()) continue;
      qv::Buffer* data = k->osid()->data();
      uint64_t& pos = writePos[k->osid().get()];
      k->setOutOff(pos);
      if (pos != k->inOff()) {
        char* bytes = data->setRawData(data->getDataSize());
        // Source and target may overlap, hence memmove: moving 4 bytes from 3 to 0 shares byte 3.
        std::memmove(bytes + pos, bytes + k->inOff(), k->size());
      }
      pos += k->size();
    }
    for (const auto& piece : strOSID)
      if (qv::Buffer* data = piece->data()) data->setDataSize(static_cast<uint32_t>(writePos[piece.get()]));
    // Runs after all kept strings have their output offset, as a host may come later in the list
    // than the string stored in it. For a piece "bc", 0, "abc", 0 the second string moves to 0,
    // and the first maps to 0 + 4 - 3 = 1.
    for (const auto& t : list) {
      if (t->isMerged()) {
        const InputString& m = *t->mergerInputString();
        t->osid()->updateSecDataMap(t->inOff(), t->size(), m.outOff() + m.size() - t->size(), m.osid());
      } else {
        t->osid()->updateSecDataMap(t->inOff(), t->size(), t->outOff(), t->osid());
      }
    }
  }
  for (const auto& s : list) s->clearMerger();  // kept strings refer to themselves
  return ok;
}

// ---------------------------------------------------------------- allocation

bool OutSecFullData::mergePieces(std::vector<OutSecImplicitDataSPtr>& strings) {
  // Constants are merged on the spot, in piece order, because merge(osid) looks back at the
  // entries earlier pieces kept. Strings are only collected, since a host may sit in any piece,
  // also a later one. Everything else gets a one-to-one map so that relOffset works for it too.
  for (const auto& piece : mPieces) {
    if (piece->kind() != OutSecData::Kind::implicitData) continue;
    auto implicit = std::static_pointer_cast<OutSecImplicitData>(piece);
    if (implicit->size() > kMaxSize)
      return fail("qv-ld: error: input section '" + implicit->elfObject()->getSectionName(implicit->index()) +
                  "' of " + implicit->elfObject()->getLocation() + " does not fit 32 bits\n");
    const bool noBytes = implicit->type() == SHT_NOBITS || implicit->size() == 0;
    if (!implicit->isMerged() || noBytes)  // a piece without bytes merges as empty
      implicit->updateSecDataMap(0, implicit->size(), 0, implicit);
    else if (implicit->isStringData())
      strings.push_back(implicit);
    else if (!merge(implicit))
      return false;
  }
  return true;
}

// May run more than once, as after a failed tryAllocate: the alignment only grows to a maximum, so
// repeating it changes nothing.
void OutSecFullData::settleAlignAndFlags() {
  bool hasImplicit = false;
  bool hasExplicit = false;
  for (const auto& piece : mPieces) {
    hasExplicit |= piece->kind() == OutSecData::Kind::explicitData;
    if (piece->kind() != OutSecData::Kind::implicitData) continue;
    hasImplicit = true;
    // SIZE_MAX in either field switches alignment off: align() then reports 0 or the value already
    // set, and placePieces skips padding when it is in mSubAlign.
    if (mSubAlign == SIZE_MAX || mAlign == SIZE_MAX) continue;
    // SUBALIGN can raise an input section's alignment but not lower it: 4 with SUBALIGN 16 gives
    // 16, and 16 with SUBALIGN 4 stays 16.
    const uint64_t align = std::max(static_cast<const OutSecImplicitData&>(*piece).addralign(), mSubAlign);
    if (align > 1) mAlign = std::max(mAlign, align);
  }
  if (hasExplicit && !hasImplicit) mFlags = SHF_WRITE | SHF_ALLOC;
  mAlignFixed = true;
}

// The version of "." an input-section statement made gets the offset just
// past the statement's data; until then it has no value, so that nothing
// reads it before it is known.
void OutSecFullData::placeLocationCounter(const SymbolSPtr& locationCounter, size_t index, uint64_t offset) {
  Value* version = locationCounter ? locationCounter->value(index) : nullptr;
  QV_ASSERT(version && version->expression(), "location counter version without expression");
  const ExpressionSPtr& expression = version->expression();
  auto number = ENode::as<ENNode>(expression->expressionNode());
  // The first placement creates the number; a repeated one finds it and only updates its value, so
  // readers of the expression see the latest layout.
  if (!number) {
    QV_ASSERT(!expression->expressionNode(), "location counter version is not a value");
    number = std::make_shared<ENNode>(0, cvDECIMAL, expression->location(), mName);
    expression->setExpressionNode(number);
  }
  number->setValue(static_cast<int64_t>(offset));
}

bool OutSecFullData::placePieces(ExpressionCalculator* expressionCalculator, const SymbolSPtr& locationCounter,
                                 std::vector<PieceList::iterator>* padding) {
  // Marks from an earlier attempt must go first, or a gap expression could read the stale offset
  // of a piece that is not yet placed again.
  for (const OutSecDataSPtr& piece : mPieces) piece->setPlaced(false);
  uint64_t curOff = 0;
  for (auto it = mPieces.begin(); it != mPieces.end(); ++it) {
    OutSecData& piece = **it;
    switch (piece.kind()) {
      case OutSecData::Kind::gap: {
        auto& gap = static_cast<OutSecGapData&>(piece);
        if (!gap.evalSize(expressionCalculator, mName, curOff)) return fail(gap.lastError());
        break;
      }
      case OutSecData::Kind::implicitData: {
        auto& implicit = static_cast<OutSecImplicitData&>(piece);
        if (mSubAlign != SIZE_MAX) {
          const uint64_t align = std::max(implicit.addralign(), mSubAlign);
          // At offset 10 with alignment 8 the padding is 8 - 2 = 6 bytes and the piece starts at
          // 16. Offsets count from the section's start, so the address is aligned only if the VMA
          // keeps the section's alignment.
          if (align > 1 && curOff % align != 0) {
            auto gap = std::make_shared<OutSecGapData>(mEndianness, align - curOff % align);
            gap->setOffset(curOff);
            curOff += gap->size();
            // List iterators survive the insertion, and `it` still names the input piece. The loop
            // does not visit the new gap, which is why its offset is set and curOff advanced right
            // here.
            insert(it, gap);
            if (padding) padding->push_back(std::prev(it));
          }
        }
        if (implicit.locationCounterValueIndex() != SIZE_MAX)
          placeLocationCounter(locationCounter, implicit.locationCounterValueIndex(), curOff + implicit.size());
        break;
      }
      case OutSecData::Kind::explicitData:
        break;
    }
    // Marked as placed only now, so that a gap's own expression, evaluated above, counted just the
    // pieces before it.
    piece.setOffset(curOff);
    piece.setPlaced(true);
    curOff += piece.size();
    if (curOff > kMaxSize) return fail("qv-ld: error: section '" + strName() + "' does not fit 32 bits\n");
  }
  return true;
}

bool OutSecFullData::allocate(ExpressionCalculator* expressionCalculator, const SymbolSPtr& locationCounter) {
  return allocatePieces(expressionCalculator, locationCounter, false);
}

bool OutSecFullData::tryAllocate(ExpressionCalculator* expressionCalculator, const SymbolSPtr& locationCounter) {
  return allocatePieces(expressionCalculator, locationCounter, true);
}

bool OutSecFullData::allocatePieces(ExpressionCalculator* expressionCalculator, const SymbolSPtr& locationCounter,
                                    bool takeBack) {
  QV_ASSERT(!mIsAlloc, "input section reallocation");
  // An empty section counts as allocated with size 0; no merging or alignment step is needed.
  if (mPieces.empty()) {
    mIsAlloc = true;
    return true;
  }
  settleAlignAndFlags();
  // A merge failure keeps its message even for tryAllocate: merging is not repeated, so a later
  // allocate() fails here again and still has the text to report.
  if (!mergeOnce()) return false;
  // Placed again, the pieces go the same way up to where this placement
  // failed and get this padding again: none of it is kept.
  std::vector<PieceList::iterator> padding;
  if (!placePieces(expressionCalculator, locationCounter, takeBack ? &padding : nullptr)) {
    // Erasing one list element leaves the other stored iterators valid. The list is empty unless
    // takeBack was set, so a failing allocate() leaves its padding in place.
    for (PieceList::iterator gap : padding) mPieces.erase(gap);
    for (const OutSecDataSPtr& piece : mPieces) piece->setPlaced(false);
    if (takeBack) mLastError.clear();
    // Gaps before the failing one may already have new sizes, so the cached sum is dropped on this
    // path too.
    mValidSize = false;
    return false;
  }
  mValidSize = false;
  mIsAlloc = true;
  return true;
}

bool OutSecFullData::mergeOnce() {
  // Entries are compacted in place and maps appended, so a second run would work on data that is
  // already merged.
  if (mMerge != Merge::pending) return mMerge == Merge::done;
  // Set in advance so that each early return below leaves the outcome as failed.
  mMerge = Merge::failed;
  std::vector<OutSecImplicitDataSPtr> strings;
  if (!mergePieces(strings)) return false;
  if (!strings.empty() && !merge(strings)) return false;
  // Merged buffers are shorter now. Sizes must be taken over before the layout, which computes
  // offsets from size().
  for (const auto& piece : mPieces)
    if (piece->kind() == OutSecData::Kind::implicitData) piece->adjustToRealSize();
  mValidSize = false;
  mMerge = Merge::done;
  return true;
}

// ---------------------------------------------------------------- OutSectionMap

uint64_t OutSectionMap::add(const WordSPtr& name, uint8_t endianness, OutSecFullDataSPtr& outSecFullData) {
  // A name may stand for several sections: each call appends a new one, and the returned index is
  // what get() takes to find it again.
  outSecFullData = std::make_shared<OutSecFullData>(name, endianness);
  auto& sections = mOSM[name];
  sections.push_back(outSecFullData);
  return sections.size() - 1;
}

OutSecFullDataSPtr OutSectionMap::get(const WordSPtr& name, uint64_t index) const {
  auto it = mOSM.find(name);
  if (it == mOSM.end() || index >= it->second.size()) return nullptr;
  return it->second[index];
}

// Must be called before a walk: the iterator starts at the end, so nextSection() would return null
// at once.
void OutSectionMap::reset() {
  mCurIt = mOSM.cbegin();
  mCurId = 0;
}

// Goes through the names in map order and, within a name, in the order of creation. After the last
// section it keeps returning null until reset().
OutSecFullDataSPtr OutSectionMap::nextSection() {
  while (mCurIt != mOSM.cend()) {
    if (mCurId < mCurIt->second.size()) return mCurIt->second[mCurId++];
    ++mCurIt;
    mCurId = 0;
  }
  return nullptr;
}

}  // namespace qvld
