// Output sections and their pieces of content.
//
//   .data : { *(.data) LONG(0x12345678) . = ALIGN(16); }
//
// gives one OutSecFullData ".data" holding, in order, one implicit piece per
// matched input .data section, an explicit piece of 4 bytes and a gap piece
// whose end offset is the ALIGN expression. Allocation merges mergeable
// input sections, sizes the gaps, pads input sections to their alignment and
// gives every piece its offset; the image writer then asks each piece for
// its bytes. Every implicit piece maps offsets of its input section to
// offsets in the output section.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qv_buffer.h"
#include "qv_word_map.h"
#include "qvld_globalsymtab.h"

namespace qvld {

class ElfObject;
class ExpressionCalculator;
class OutSecData;
class OutSecImplicitData;
using OutSecDataSPtr = std::shared_ptr<OutSecData>;
using OutSecImplicitDataSPtr = std::shared_ptr<OutSecImplicitData>;

// Abstract piece of an output section.
class OutSecData {
public:
  enum class Kind : uint8_t { gap, explicitData, implicitData };

  OutSecData(Kind kind, uint8_t endianness, uint64_t size);
  OutSecData(const OutSecData&) = delete;
  OutSecData& operator=(const OutSecData&) = delete;

  virtual uint32_t type() const = 0;
  virtual qv::Buffer* data(bool* isOk = nullptr) = 0;

  Kind kind() const { return mKind; }
  uint64_t size() const { return mSize; }
  uint64_t offset() const { return mOffset; }
  void setOffset(uint64_t offset) { mOffset = offset; }
  // Whether the offset holds: set by the section's layout of its pieces,
  // piece after piece, so that while the layout runs only the pieces before
  // the one being placed count.
  bool placed() const { return mPlaced; }
  void setPlaced(bool placed) { mPlaced = placed; }
  const std::string& lastError() const { return mLastError; }
  void clearData() { mData.reset(); }
  void adjustToRealSize();

protected:
  // A zero-filled buffer of `capacity` bytes, or null with lastError when the
  // size does not fit a buffer.
  qv::Buffer* makeBuffer(uint64_t capacity);
  qv::Buffer* failData(bool* isOk, const std::string& text);

  const Kind mKind;
  uint64_t mSize;
  uint64_t mOffset = 0;
  bool mPlaced = false;
  std::unique_ptr<qv::Buffer> mData;
  uint8_t mEndianness;
  std::string mLastError;
};

// Bytes up to the offset an assignment to "." names, or padding of fixed size.
class OutSecGapData final : public OutSecData {
public:
  OutSecGapData(uint8_t endianness, const ExpressionSPtr& offExpr);
  OutSecGapData(uint8_t endianness, uint64_t size);

  uint32_t type() const override { return 0; }
  qv::Buffer* data(bool* isOk = nullptr) override;

  void setFill(uint32_t fill) { mFill = fill; }
  uint32_t fill() const { return mFill; }
  // Bytes `from` to `from + count` of the gap, without making the whole gap.
  void bytesAt(uint64_t from, char* out, size_t count) const;
  const ExpressionSPtr& offExpr() const { return mOffExpr; }
  bool evalSize(ExpressionCalculator* expressionCalculator, const WordSPtr& section, uint64_t curOff);

private:
  uint32_t mFill = 0;
  ExpressionSPtr mOffExpr;
};

// BYTE, SHORT, LONG or QUAD.
class OutSecExplicitData final : public OutSecData {
public:
  OutSecExplicitData(uint8_t endianness, uint64_t size, const ExpressionSPtr& expression);

  uint32_t type() const override { return SHT_PROGBITS; }
  qv::Buffer* data(bool* isOk = nullptr) override;
  const ExpressionSPtr& expression() const { return mExpression; }

private:
  ExpressionSPtr mExpression;
};

// One range of an implicit piece's offset map. The target piece (the piece
// itself, or one that holds equal merged bytes) belongs to the section's
// list; a weak reference keeps maps that point at each other from owning
// each other.
struct InSecDataAlloc {
  uint64_t mInOff;
  uint64_t mSize;
  uint64_t mOutOff;
  std::weak_ptr<OutSecData> mOutSecData;
};

// One input section placed in the output section.
class OutSecImplicitData final : public OutSecData {
public:
  OutSecImplicitData(uint8_t endianness, ElfObject* elfObject, uint32_t index, size_t locationCounterValueIndex);

  uint32_t type() const override { return mType; }
  qv::Buffer* data(bool* isOk = nullptr) override;

  ElfObject* elfObject() const { return mElfObject; }
  uint32_t index() const { return mIndex; }
  bool isMerged() const { return mIsMerged; }
  bool isStringData() const { return mIsStringData; }
  uint64_t entsize() const { return mEntSize; }
  uint64_t addralign() const { return mAddrAlign; }
  size_t locationCounterValueIndex() const { return mLocationCounterValueIndex; }
  uint64_t flags() const;
  bool isText() const;

  void updateSecDataMap(uint64_t inOff, uint64_t size, uint64_t outOff, const OutSecDataSPtr& outSecData);
  uint64_t relOffset(uint64_t off, bool* isOk);
  // relOffset, when the piece that holds the byte has its offset (placed()).
  bool placedRelOffset(uint64_t off, uint64_t* relative);
  void setData(const qv::Buffer& data);
  const std::vector<std::unique_ptr<InSecDataAlloc>>& inSecDataAlloc() const { return mInSecDataAlloc; }

private:
  void appendTerminatorIfMissing();
  // The range of the offset map that holds input offset `off`, or null.
  const InSecDataAlloc* rangeOf(uint64_t off) const;

  ElfObject* mElfObject;
  uint32_t mIndex;
  size_t mLocationCounterValueIndex;
  bool mIsMerged = false;
  bool mIsStringData = false;
  uint64_t mEntSize = 0;
  uint64_t mAddrAlign = 0;
  uint32_t mType = 0;
  std::vector<std::unique_ptr<InSecDataAlloc>> mInSecDataAlloc;
};

// One string of a merged string piece.
class InputString {
public:
  InputString(const OutSecImplicitDataSPtr& osid, uint64_t inOff, uint64_t size)
      : mOSID(osid), mInOff(inOff), mSize(size) {}

  const OutSecImplicitDataSPtr& osid() const { return mOSID; }
  uint64_t inOff() const { return mInOff; }
  uint64_t outOff() const { return mOutOff; }
  void setOutOff(uint64_t outOff) { mOutOff = outOff; }
  uint64_t size() const { return mSize; }
  const std::shared_ptr<InputString>& mergerInputString() const { return mMergerInputString; }
  bool isMerged() const { return mMergerInputString && mMergerInputString.get() != this; }
  // Takes `is` as the string this one is stored in, when `is` ends with it.
  bool condSetMergerInputString(const std::shared_ptr<InputString>& is);
  // Breaks the self-reference of a kept string.
  void clearMerger() { mMergerInputString.reset(); }

private:
  OutSecImplicitDataSPtr mOSID;
  uint64_t mInOff;
  uint64_t mOutOff = 0;
  uint64_t mSize;
  std::shared_ptr<InputString> mMergerInputString;
};

struct OSFD_Addr {
  bool defined = false;
  uint64_t value = 0;
};

class OutSecFullData {
public:
  using PieceList = std::list<OutSecDataSPtr>;

  OutSecFullData(const WordSPtr& name, uint8_t endianness);
  OutSecFullData(const OutSecFullData&) = delete;
  OutSecFullData& operator=(const OutSecFullData&) = delete;

  OutSecImplicitDataSPtr addData(ElfObject* elfObject, uint32_t index, size_t locationCounterValueIndex);
  std::shared_ptr<OutSecExplicitData> addData(uint64_t size, const ExpressionSPtr& expression);
  std::shared_ptr<OutSecGapData> addGap(const ExpressionSPtr& offExpr);
  // A FILL statement: the gaps after the pieces added so far take `fill`.
  struct FillChange {
    const OutSecData* after;  // null: from the start
    ExpressionSPtr fill;
  };
  void addFill(const ExpressionSPtr& fill) {
    mFills.push_back({mPieces.empty() ? nullptr : mPieces.back().get(), fill});
  }
  const std::vector<FillChange>& fills() const { return mFills; }

  // The alignment grown to the input sections' (and SUBALIGN), and the
  // flags of a section of data statements only: what the placement of the
  // pieces fixes without their offsets, so that the VMA can be chosen first.
  // The alignment counts as fixed from here on (ALIGNOF).
  void settleAlignAndFlags();
  // Run-time memory without file bytes, which the script reserves with
  // assignments alone (". = . + 0x400;"): allocated and writable, as the
  // program uses it.
  void makeReservation();
  // A reservation of no bytes ("_top = .;" alone): no memory to load or to
  // hold, so no region, segment or section header.
  bool reservesNothing() { return mReservation && size() == 0; }
  bool allocate(ExpressionCalculator* expressionCalculator, const SymbolSPtr& locationCounter);
  // The allocation of a section whose pieces need no address, before any
  // address is known. When it fails (a gap that needs one), what it placed
  // is taken back, no message is kept, and allocate() does it all again
  // once the section's address is known.
  bool tryAllocate(ExpressionCalculator* expressionCalculator, const SymbolSPtr& locationCounter);
  bool merge(const OutSecImplicitDataSPtr& osid);
  bool merge(const std::vector<OutSecImplicitDataSPtr>& strOSID);

  void setVMA(uint64_t vma) { mVMA = {true, vma}; }
  void setLMA(uint64_t lma) { mLMA.value = lma; }
  void setLMADefined() { mLMA.defined = true; }
  void setSubAlign(uint64_t subAlign) { mSubAlign = subAlign; }
  void setAlign(uint64_t align) { mAlign = align; }
  void setIndex(uint32_t index) { mIndex = index; }
  void setPHDRS(const std::vector<WordSPtr>& names) { mPHdrs = names; }
  void addPHDRS(const WordSPtr& name) { mPHdrs.push_back(name); }

  const WordSPtr& name() const { return mName; }
  std::string strName() const { return mName ? mName->lexeme() : std::string(); }
  uint8_t endianness() const { return mEndianness; }
  uint32_t index() const { return mIndex; }
  bool vmaDefined() const { return mVMA.defined; }
  uint64_t vma() const { return mVMA.value; }
  bool lmaDefined() const { return mLMA.defined; }
  uint64_t lma() const { return mLMA.value; }
  uint64_t nextLMA() { return mLMA.value + size(); }
  uint32_t type() const { return mType; }
  uint64_t flags() const { return mFlags; }
  const std::vector<WordSPtr>& phdrs() const { return mPHdrs; }
  uint64_t subAlign() const { return mSubAlign; }
  uint64_t align() const { return mAlign == SIZE_MAX ? 0 : mAlign; }
  uint64_t entsize() const { return mHasEntSize && mEntSize != SIZE_MAX ? mEntSize : 0; }
  uint64_t size();
  bool sizeDefined() const { return mIsAlloc; }
  bool alignDefined() const { return mAlignFixed || mIsAlloc; }
  bool empty() const { return mPieces.empty(); }
  const std::string& lastError() const { return mLastError; }
  PieceList::const_iterator cbegin() const { return mPieces.cbegin(); }
  PieceList::const_iterator cend() const { return mPieces.cend(); }
  PieceList::iterator begin() { return mPieces.begin(); }
  PieceList::iterator end() { return mPieces.end(); }

  OutSecImplicitDataSPtr findImplicitData(const ElfObject* elfObject, uint32_t index) const;
  void clear();

private:
  void insert(PieceList::iterator at, const OutSecDataSPtr& piece);
  void checkType(const OutSecData& piece);
  void checkEntSize(const OutSecData& piece);
  bool fail(const std::string& text) {
    mLastError = text;
    return false;
  }
  bool mergePieces(std::vector<OutSecImplicitDataSPtr>& constants);
  // allocate(), or tryAllocate() with `takeBack`.
  bool allocatePieces(ExpressionCalculator* expressionCalculator, const SymbolSPtr& locationCounter, bool takeBack);
  // Merging depends on the input sections alone: done once, its outcome kept.
  bool mergeOnce();
  // Lays the pieces out; the padding it inserts is listed in `padding`.
  bool placePieces(ExpressionCalculator* expressionCalculator, const SymbolSPtr& locationCounter,
                   std::vector<PieceList::iterator>* padding = nullptr);
  void placeLocationCounter(const SymbolSPtr& locationCounter, size_t index, uint64_t offset);

  PieceList mPieces;
  std::vector<FillChange> mFills;  // in piece order
  uint8_t mEndianness;
  uint32_t mIndex = 0;  // of the section header in the image; 0: none yet
  WordSPtr mName;
  OSFD_Addr mVMA;
  OSFD_Addr mLMA;
  uint64_t mSubAlign = 0;
  uint64_t mAlign = 0;
  uint32_t mType = 0;
  uint64_t mFlags = 0;
  bool mHasEntSize = false;
  uint64_t mEntSize = 0;
  std::vector<WordSPtr> mPHdrs;
  std::string mLastError;
  bool mValidSize = true;
  uint64_t mSize = 0;
  bool mIsAlloc = false;
  bool mAlignFixed = false;
  enum class Merge : uint8_t { pending, done, failed } mMerge = Merge::pending;
  bool mReservation = false;
};

using OutSecFullDataSPtr = std::shared_ptr<OutSecFullData>;

class OutSectionMap {
public:
  // The new section of `name` in `outSecFullData`; its index among the sections of that name.
  uint64_t add(const WordSPtr& name, uint8_t endianness, OutSecFullDataSPtr& outSecFullData);
  OutSecFullDataSPtr get(const WordSPtr& name, uint64_t index = 0) const;
  void reset();
  OutSecFullDataSPtr nextSection();

private:
  using Map = std::map<WordSPtr, std::vector<OutSecFullDataSPtr>, qv::WordLess>;
  Map mOSM;
  Map::const_iterator mCurIt = mOSM.cend();
  size_t mCurId = 0;
};

}  // namespace qvld
