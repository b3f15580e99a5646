// Sections, their subsections and aligned data blocks, and the section table.
//
//   .data
//   a:  .long 1          ; subsection 0, block 0: a = block address 0
//   .p2align 3, 0xff     ; new block aligned to 8, padded with 0xff
//   b:  .byte 2          ; block 1: b = block address 0
//
// Labels are addresses relative to their block, so nothing needs final
// offsets while parsing. Forming a section places its blocks one after the
// other (subsections in ascending number), inserts the alignment padding and
// fixes the size. The verbose listing (-v) prints for each section:
//
//   .data (flags: "aw", type: @progbits, entsize: 0)
//   00000000: 0x1
//   00000008: 0x2
#pragma once

#include <cstdint>
#include <deque>
#include <iterator>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qv_location.h"
#include "qv_word_map.h"
#include "qvas_data.h"
#include "qvas_expression.h"
#include "qvas_type.h"

namespace qvas {

class ArchCommand;
class MessageList;
class Section;
class SourceInfo;

// The largest size a section may reach: its offsets go into 32-bit fields.
constexpr uint64_t kMaxSectionSize = 0xFFFFFFFFu;

// A run of data items that starts at an alignment boundary.
class DataBlock {
public:
  // Walks the items in order; an item is seen as the pointer that owns it.
  class const_iterator {
  public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::unique_ptr<Data>;
    using difference_type = std::ptrdiff_t;
    using pointer = const std::unique_ptr<Data>*;
    using reference = const std::unique_ptr<Data>&;

    explicit const_iterator(const std::unique_ptr<Data>* link) : mLink(link) {}
    reference operator*() const { return *mLink; }
    pointer operator->() const { return mLink; }
    const_iterator& operator++() {
      mLink = &(*mLink)->mNext;
      return *this;
    }
    bool operator==(const const_iterator& o) const { return mLink->get() == o.mLink->get(); }
    bool operator!=(const const_iterator& o) const { return !(*this == o); }

  private:
    const std::unique_ptr<Data>* mLink;  // the owner of the item; empty at the end
  };

  // `where` is the directive that opened the block, for messages; may be null.
  DataBlock(const Section* section, uint32_t align, uint32_t maxByteCount, ExpressionUPtr fill,
            const LocationSPtr& where = LocationSPtr());
  DataBlock(const DataBlock&) = delete;
  DataBlock& operator=(const DataBlock&) = delete;

  const Section* getSection() const { return mSection; }
  bool empty() const { return mFirst == nullptr; }
  uint32_t align() const { return mAlign; }
  uint32_t maxByteCount() const { return mMaxByteCount; }
  Expression* fillValue() const { return mFillValue.get(); }
  // A record of where the block was opened; null when that is not known.
  LocationSPtr location() const;

  // Block-relative address of the next byte; a label takes it as its value.
  uint64_t assemblingAddress() const { return mSize; }
  // Data bytes plus padding; only once formed.
  uint64_t size() const;
  // Padding bytes before the data; only once formed.
  uint64_t byteCountForAlignment() const;
  // Section offsets of the block's start and of its first data byte.
  uint64_t offset() const;
  uint64_t alignedOffset() const;
  // The section offset of a block-relative address; a label plus a constant
  // may lie outside the block.
  uint64_t offsetForAssemblingAddress(uint64_t addr) const;
  // Places the block at `offset` while its section is formed; returns the
  // block's size including the padding.
  uint64_t setOffset(uint64_t offset);

  // `where` is the directive that adds the data, for messages; may be null.
  void addExpression(uint32_t width, ExpressionUPtr expr);
  // The tree packed, without its nodes; false, with nothing added, when it
  // must stay a tree.
  bool addPackedTree(uint32_t width, const Expression& expr);
  // `sym`, `sym + n` or `sym - n` without its tree; false, with nothing
  // added, when the reference needs its tree.
  bool addReference(uint32_t width, const SymbolReference& ref);
  // An absolute number of `width` bytes written at `where`.
  void addNumber(uint32_t width, int64_t value, ConstantView view, const qv::Location& where);
  // A string of `width`-byte characters, with a 0 character after it when
  // `nullTerminated`; `where` may be null.
  void addString(uint32_t width, std::string_view s, const qv::Location* where = nullptr,
                 bool nullTerminated = false);
  void addFiller(uint32_t repeat, uint32_t width, ExpressionUPtr fill,
                 const LocationSPtr& where = LocationSPtr());
  void addRaw(const char* bytes, size_t length, const qv::Location* where = nullptr);
  void addRaw(const std::vector<char>& bytes, const qv::Location* where = nullptr);
  // Stores the command packed; the expressions of its value operands move
  // into the store.
  void addCommand(const std::shared_ptr<ArchCommand>& cmd);
  void addSourceInfo(std::unique_ptr<SourceInfo> si);
  // No more items come: the storage of the last is cut to its contents.
  void close();

  const_iterator begin() const { return const_iterator(&mFirst); }
  const_iterator end() const { return const_iterator(&kNoItem); }

  // The listing lines of the items, from the first data byte on.
  std::ostream& print(std::ostream& out) const;

private:
  template <typename Kind>
  Kind* lastItemOf();
  // The item that takes the next value, string or bytes.
  PackedData* packed();
  void grow(uint64_t bytes);
  bool isFormed() const;
  // Appends `item`; the item before it takes no more values, so its storage
  // is cut to its contents.
  Data* append(std::unique_ptr<Data> item);
  // Cuts the storage of the last item, a packed or command run, to its contents.
  void shrinkLast();

  // The end of every item list.
  static const std::unique_ptr<Data> kNoItem;

  const Section* mSection;
  uint32_t mAlign;         // 0 or 1: none
  uint32_t mMaxByteCount;  // 0: no limit
  ExpressionUPtr mFillValue;
  // The items, linked through their owners: a block holds one or two as a rule.
  std::unique_ptr<Data> mFirst;
  Data* mLast = nullptr;
  uint64_t mSize = 0;
  uint64_t mAlignedOffset = 0;
  uint32_t mPadding = 0;  // below the alignment
  // A copy, not a shared record: a source can open a block every few lines.
  ItemPlace mPlace;
};

class Section {
  // Blocks stay in place as the list grows; no allocation each.
  using BlockList = std::deque<DataBlock>;
  using BlockMap = std::map<uint64_t, BlockList>;

  // Walks every block: subsections in ascending number, blocks in list order.
  template <typename Map, typename Block>
  class BlockIterator {
    using MapPos = decltype(std::declval<Map&>().begin());
    using ListPos = decltype(std::declval<Map&>().begin()->second.begin());

  public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Block;
    using difference_type = std::ptrdiff_t;
    using pointer = Block*;
    using reference = Block&;

    BlockIterator() = default;
    explicit BlockIterator(Map* map) : mMap(map), mSub(map->begin()) { skipEmpty(); }

    Block& operator*() const {
      QV_ASSERT(mMap != nullptr, "dereference null pointer");
      return *mBlock;
    }
    Block* operator->() const { return &**this; }
    BlockIterator& operator++() {
      if (mMap != nullptr && ++mBlock == mSub->second.end()) {
        ++mSub;
        skipEmpty();
      }
      return *this;
    }
    bool operator==(const BlockIterator& o) const {
      return mMap == o.mMap && (mMap == nullptr || (mSub == o.mSub && mBlock == o.mBlock));
    }
    bool operator!=(const BlockIterator& o) const { return !(*this == o); }

  private:
    void skipEmpty() {
      while (mSub != mMap->end() && mSub->second.empty()) ++mSub;
      if (mSub == mMap->end())
        mMap = nullptr;
      else
        mBlock = mSub->second.begin();
    }

    Map* mMap = nullptr;
    MapPos mSub{};
    ListPos mBlock{};
  };

public:
  using iterator = BlockIterator<BlockMap, DataBlock>;
  using const_iterator = BlockIterator<const BlockMap, const DataBlock>;

  // `messages` receives the error of a section that grows too large; may be null.
  Section(const WordSPtr& name, SectionType type, SectionFlag flags, uint32_t entrySize,
          MessageList* messages = nullptr);
  Section(const Section&) = delete;
  Section& operator=(const Section&) = delete;

  void setSubsection(uint64_t n);
  uint64_t currentSubsection() const { return mCurrentSubsection; }
  // Opens a new block in the current subsection.
  void setAlignment(uint32_t align, uint32_t maxByteCount, ExpressionUPtr fill,
                    const LocationSPtr& where = LocationSPtr());
  const DataBlock* currentDataBlock() const;

  void addExpression(uint32_t width, ExpressionUPtr expr);
  bool addPackedTree(uint32_t width, const Expression& expr);
  bool addReference(uint32_t width, const SymbolReference& ref);
  void addNumber(uint32_t width, int64_t value, ConstantView view, const qv::Location& where);
  // A string of `width`-byte characters, with a 0 character after it when
  // `nullTerminated`; `where` may be null.
  void addString(uint32_t width, std::string_view s, const qv::Location* where = nullptr,
                 bool nullTerminated = false);
  void addFiller(uint32_t repeat, uint32_t width, ExpressionUPtr fill,
                 const LocationSPtr& where = LocationSPtr());
  void addRaw(const char* bytes, size_t length, const qv::Location* where = nullptr);
  void addRaw(const std::vector<char>& bytes, const qv::Location* where = nullptr);
  void addCommand(const std::shared_ptr<ArchCommand>& cmd);
  void addSourceInfo(std::unique_ptr<SourceInfo> si);

  // Places all blocks and fixes the size. False, with an error recorded,
  // when the section would exceed kMaxSectionSize.
  bool form();
  uint64_t size() const;
  bool isFormed() const { return mIsFormed; }

  const WordSPtr& name() const { return mName; }
  std::string strName() const { return mName->lexeme(); }
  SectionType type() const { return mType; }
  SectionFlag flags() const { return mFlags; }
  uint32_t minAlign() const { return mMinAlign; }
  uint32_t entrySize() const { return mEntrySize; }

  bool isAbs() const { return mType == SectionType::stABS; }
  bool isCommon() const { return mType == SectionType::stCOMMON; }
  bool isText() const { return mType == SectionType::stPROGBITS && mFlags == (sfA | sfE); }
  bool isData() const {
    return mType == SectionType::stPROGBITS && (mFlags & sfA) != sfN && (mFlags & sfE) == sfN;
  }
  bool isBss() const { return mType == SectionType::stNOBITS && mFlags == (sfA | sfW); }

  iterator begin() { return iterator(&mDataBlock); }
  iterator end() { return iterator(); }
  const_iterator begin() const { return cbegin(); }
  const_iterator end() const { return cend(); }
  const_iterator cbegin() const { return const_iterator(&mDataBlock); }
  const_iterator cend() const { return const_iterator(); }

  // The listing lines of all blocks.
  std::ostream& print(std::ostream& out) const;

private:
  DataBlock* current() const;
  void reportOverflow(const DataBlock& block) const;

  BlockMap mDataBlock;
  WordSPtr mName;
  SectionType mType;
  SectionFlag mFlags;
  uint32_t mEntrySize;
  uint32_t mMinAlign = 0;
  uint64_t mCurrentSubsection = 0;
  DataBlock* mCurrentDataBlock = nullptr;
  uint64_t mSize = 0;
  bool mIsFormed = false;
  MessageList* mMessages;
};

using SectionSPtr = std::shared_ptr<Section>;

// All sections of the unit, in creation order of their names.
class Sectab {
  using Map = std::map<WordSPtr, SectionSPtr, qv::WordLess>;

public:
  using iterator = TableIterator<Map, Section>;
  using const_iterator = TableIterator<const Map, const Section>;

  // `messages` receives the errors of forming; may be null.
  explicit Sectab(MessageList* messages = nullptr) : mMessages(messages) {}

  Section* add(const WordSPtr& name, SectionType type, SectionFlag flags, uint32_t entrySize);
  Section* get(const WordSPtr& name) const;
  // Forms every section; false when one of them is too large.
  bool form();
  // The verbose section listing; "*ABS*" and "*COMMON*" are left out.
  std::ostream& print(std::ostream& out) const;

  size_t size() const { return mSection.size(); }
  iterator begin() { return iterator(&mSection, mSection.begin()); }
  iterator end() { return iterator(); }
  const_iterator begin() const { return cbegin(); }
  const_iterator end() const { return cend(); }
  const_iterator cbegin() const { return const_iterator(&mSection, mSection.cbegin()); }
  const_iterator cend() const { return const_iterator(); }

private:
  Map mSection;
  MessageList* mMessages;
};

std::ostream& operator<<(std::ostream& out, const Sectab& sectab);
std::ostream& operator<<(std::ostream& out, const Section& section);
std::ostream& operator<<(std::ostream& out, const DataBlock& block);

}  // namespace qvas
