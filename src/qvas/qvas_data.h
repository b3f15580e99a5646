// Data items of a data block.
//
//   .long 1, x + 4      ->  PackedData: the number 1 and the reference x + 4
//   .asciz "ab"         ->  PackedData: the string "ab\0" of width 1
//   .uleb128 300        ->  PackedData: the bytes 0xAC 0x02
//   .fill 3, 2, 0x41    ->  FillerData(repeat 3, width 2, fill 0x41): 6 bytes
//   add_l @1, @2        ->  CommandData: the command packed into its tape
//
// Values, strings and LEB128 bytes that follow one another share one
// PackedData, whatever their kinds: a compact tape of entries read back in
// order by a cursor. Each item knows its size in bytes and prints its lines
// of the verbose section listing, starting at a given section offset:
//
//   00000000: 0x1
//   00000004: x
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "qv_location.h"
#include "qv_word_map.h"
#include "qvas_arch_command.h"
#include "qvas_expression.h"

namespace qvas {

class Command;
class DataBlock;
class SourceInfo;
class Symbol;

// The class of an item, so that the hot paths test it without dynamic_cast;
// expressions, strings and raw are the kinds of PackedData's entries.
enum class DataKind : uint8_t { expressions, strings, filler, raw, commands, sourceInfo, packed };

class Data {
public:
  explicit Data(DataKind kind) : mKind(kind) {}
  virtual ~Data();
  Data(const Data&) = delete;
  Data& operator=(const Data&) = delete;
  DataKind kind() const { return mKind; }
  // Bytes the item occupies in its section.
  virtual uint64_t size() const = 0;
  // The item's listing lines; `offset` is the section offset of its first byte.
  virtual void print(std::ostream& out, uint64_t offset) const = 0;
  // Where the byte at `byteOffset` inside the item was written, for messages
  // about the item; null when nothing tells.
  virtual LocationSPtr locationAt(uint64_t byteOffset) const;

private:
  friend class DataBlock;

  std::unique_ptr<Data> mNext;  // the next item of its block
  const DataKind mKind;
};

// Where the directive that made an item stood, when it is known: a copy of
// the position, not a share of the token's record, since the item outlives
// its tokens and a record per item costs twice the bytes.
class ItemPlace {
public:
  explicit ItemPlace(const LocationSPtr& where) : mHas(where != nullptr) {
    if (mHas) mWhere = *where;
  }
  // A record of the place; null when it is not known.
  LocationSPtr get() const { return mHas ? std::make_shared<qv::Location>(mWhere) : nullptr; }

private:
  qv::Location mWhere;
  bool mHas;
};

// The item as a T (one of the classes below), or null when it is another kind
// or null.
template <class T>
const T* dataAs(const Data* item) {
  return item != nullptr && item->kind() == T::kKind ? static_cast<const T*>(item) : nullptr;
}
template <class T>
T* dataAs(Data* item) {
  return item != nullptr && item->kind() == T::kKind ? static_cast<T*>(item) : nullptr;
}

// A value of .byte ... .quad that names a symbol or did not calculate while
// parsed. Until the data are calculated it is its tree, the tree packed into
// the tape (the parser's trees, `a - b` say) or, for `sym` and `sym + 4` or
// `sym - 4` written on one line, the facts that rebuild that tree; once
// calculated to a single number or symbol reference, that result alone,
// without a tree. A tree that did not calculate stays as it is. The place of
// the value is its tape entry's.
//
//   .long sym_3 + 8   ->  reference: sym_3, definition index, '+', 8, columns
//                     ->  after calculation: a number of 8 past the label in
//                         its block, or the reference sym_3 with offset 8
class DataValue {
public:
  enum class Form : uint8_t { tree, reference, number, symbol };

  Form form() const { return static_cast<Form>(mFlags & kFormMask); }
  // A value in tree form whose tree is packed into the tape until calculated.
  bool isPacked() const { return (mFlags & kPackedBit) != 0; }
  // The tree of a value in tree form; null otherwise, and while packed.
  const Expression* tree() const { return form() == Form::tree ? mTarget.tree : nullptr; }
  // The value's text in the listing, as its tree prints it.
  std::ostream& print(std::ostream& out) const;
  // The result node of a calculated value (number or symbol form), made on
  // the stack for the image filler; `use` is called with it.
  template <class Use>
  void withResult(Use&& use) const;

private:
  friend class PackedData;

  static constexpr uint8_t kFormMask = 0x03;
  static constexpr uint8_t kOpShift = 2;  // 0, 1: '+', 2: '-'
  static constexpr uint8_t kPackedBit = 0x10;

  // The operator of a reference: 0 (none), '+' or '-'.
  int op() const;
  ENNode numberResult() const;
  ESNode symbolResult() const;
  // The tree a reference written at `where` stands for; `absBlock` holds its
  // number.
  ExpressionUPtr buildTree(const qv::Location& where, const DataBlock* absBlock) const;
  // Takes a calculated tree: a single-node result replaces it, anything
  // else stays as the tree.
  void settle(ExpressionUPtr e);
  void keepResult(Form form, int64_t number, ConstantView view, uint32_t valueIndex);

  union {
    Expression* tree;            // tree form; owned by the PackedData
    Symbol* symbol;              // reference and symbol forms
    const DataBlock* dataBlock;  // number form
  } mTarget;
  int64_t mNumber;        // a reference's operand; a result's value or offset
  uint32_t mValueIndex;   // the definition a reference or symbol result names
  uint8_t mOpColumn;      // a reference's operator and number, in columns
  uint8_t mNumberColumn;  //   after the name
  ConstantView mView;     // of the number
  uint8_t mFlags;         // form and operator
};

template <class Use>
void DataValue::withResult(Use&& use) const {
  if (form() == Form::number) {
    const ENNode node = numberResult();
    use(static_cast<const ENode&>(node));
  } else {
    const ESNode node = symbolResult();
    use(static_cast<const ENode&>(node));
  }
}

// A value of .byte, .short, .long, .quad, .float, .double: the record of a
// value that names a symbol or did not calculate, else its number and view.
struct ExpressionData {
  const DataValue* value;
  const uint8_t* packedTree;  // the tape bytes of a packed value's tree
  int64_t number;
  ConstantView view;

  // The value's text in the listing.
  std::ostream& print(std::ostream& out) const;
};

// `sym`, `sym + number` or `sym - number` as the parser reads it: the
// symbol and definition index the name takes, and the tokens' places.
struct SymbolReference {
  qv::Location where;  // the name's
  Symbol* symbol;
  size_t valueIndex;
  int op;  // 0 (a name alone), '+' or '-'
  qv::Location opWhere;
  qv::Location numberWhere;
  int64_t number;
  ConstantView view;
};

// The characters of one string, each stored in the entry's width in bytes.
struct StringData {
  const char* chars;
  uint64_t length;
};

// The bytes of one LEB128 value.
struct RawData {
  const char* bytes;
  uint64_t length;
};

// One entry of a PackedData as its cursor reads it.
struct DataEntry {
  DataKind kind;     // expressions, strings or raw
  bool startsRun;    // first of a run of one kind and width: a listing group
  bool hasLocation;  // `where` holds the entry's place
  uint32_t width;    // bytes per value or character; 1 for raw bytes
  ExpressionData value;
  StringData string;
  RawData raw;
  qv::Location where;  // where a value, a string or bytes were written

  // Bytes the entry occupies in its section.
  uint64_t size() const;
  // Where the entry was written: a tree's own place, else `where` (null
  // without one).
  LocationSPtr location() const;
};

// The items of a packed store (bytes, value records), in chunks: the last
// chunk grows from `First` items up to `Max`, then another is added, so that
// a large store never copies more than a chunk and a small one has a single
// chunk of its size. A chunk is one allocation with its header, and the
// store is two pointers. Read back chunk by chunk.
template <class T, size_t First, size_t Max>
class ChunkedStore {
  static_assert(std::is_trivially_copyable<T>::value, "items are moved as bytes");

public:
  struct Chunk {
    Chunk* next;
    size_t used;
    size_t capacity;
    T* items() { return reinterpret_cast<T*>(this + 1); }
    const T* items() const { return reinterpret_cast<const T*>(this + 1); }
  };
  static_assert(alignof(T) <= alignof(Chunk), "items follow the header");

  ChunkedStore() = default;
  ~ChunkedStore() {
    for (Chunk* chunk = mFirst; chunk != nullptr;) {
      Chunk* next = chunk->next;
      std::free(chunk);
      chunk = next;
    }
  }
  ChunkedStore(const ChunkedStore&) = delete;
  ChunkedStore& operator=(const ChunkedStore&) = delete;

  // Room for `n` more items at the end; commit() tells how many were used.
  T* reserve(size_t n) {
    if (mLast == nullptr || mLast->capacity - mLast->used < n) append(n);
    return mLast->items() + mLast->used;
  }
  void commit(const T* end) { mLast->used = static_cast<size_t>(end - mLast->items()); }
  // Frees the last chunk's spare room, once no more items come. The items
  // move to a chunk of their size: shrunk in place, the chunk would leave a
  // remainder that the next stores' chunks do not fit.
  void shrink() {
    // The heap hands out memory in steps of 16 bytes.
    if (mLast == nullptr || (mLast->capacity - mLast->used) * sizeof(T) < 16) return;
    const size_t bytes = sizeof(Chunk) + mLast->used * sizeof(T);
    auto* shrunk = static_cast<Chunk*>(std::malloc(bytes));
    if (shrunk == nullptr) return;  // the spare room stays
    std::memcpy(static_cast<void*>(shrunk), mLast, bytes);
    shrunk->capacity = shrunk->used;
    relink(shrunk);
    std::free(mLast);
    mLast = shrunk;
  }

  const Chunk* first() const { return mFirst; }
  // Moves `pos` and `end` to the items of the first chunk from `next` on
  // that holds any, and `next` past it; false after the last.
  static bool nextChunk(const Chunk*& next, const T*& pos, const T*& end) {
    while (next != nullptr) {
      const Chunk* chunk = next;
      next = chunk->next;
      pos = chunk->items();
      end = pos + chunk->used;
      if (pos != end) return true;
    }
    return false;
  }

private:
  // Room for `n` more items: the last chunk grown, or a new chunk.
  void append(size_t n) {
    if (mLast != nullptr && mLast->capacity < Max) {
      const size_t capacity = std::max(mLast->used + n, std::min(2 * mLast->capacity, Max));
      auto* grown = static_cast<Chunk*>(std::realloc(mLast, sizeof(Chunk) + capacity * sizeof(T)));
      if (grown == nullptr) throw std::bad_alloc();
      relink(grown);
      mLast = grown;
      mLast->capacity = capacity;
      return;
    }
    const size_t capacity = std::max(n, mLast == nullptr ? First : Max);
    auto* chunk = static_cast<Chunk*>(std::malloc(sizeof(Chunk) + capacity * sizeof(T)));
    if (chunk == nullptr) throw std::bad_alloc();
    *chunk = Chunk{nullptr, 0, capacity};
    (mLast != nullptr ? mLast->next : mFirst) = chunk;
    mLast = chunk;
  }
  // Points the link to the last chunk, which `moved` replaces, at it.
  void relink(Chunk* moved) {
    if (mFirst == mLast) {
      mFirst = moved;
      return;
    }
    Chunk* before = mFirst;
    while (before->next != mLast) before = before->next;
    before->next = moved;
  }

  Chunk* mFirst = nullptr;
  Chunk* mLast = nullptr;
};

// The bytes of a packed store.
using ByteTape = ChunkedStore<uint8_t, 64, 64 * 1024>;

// Values, strings and LEB128 bytes in the order they were written. Entries
// go into a byte tape, each a header byte (kind, width, what follows) with
// its view, a delta-coded source line when the line changes, a column, and
// a varint number or the characters; the records of values that name a
// symbol stay aside, in tape order. The tape and the records grow in chunks,
// so that a large block never copies them.
//
// A run of entries of one kind and width is one group of the listing (LEB128
// bytes print 16 to a line across the run), and strings and bytes report
// the place of their run's first entry.
class PackedData : public Data {
  // Value records in chunks, so that records stay in place.
  using ValueStore = ChunkedStore<DataValue, 4, 1024>;

public:
  static constexpr DataKind kKind = DataKind::packed;

  class Cursor {
  public:
    explicit Cursor(const PackedData& data) : mChunk(data.mTape.first()), mValueChunk(data.mValues.first()) {}
    // Reads the next entry into `entry`; false after the last one.
    bool next(DataEntry& entry);

  private:
    const ByteTape::Chunk* mChunk;  // the chunk after the one being read
    const uint8_t* mPos = nullptr;
    const uint8_t* mEnd = nullptr;
    const ValueStore::Chunk* mValueChunk;
    size_t mValue = 0;  // in the chunk
    uint32_t mThroughLine = 0;
    uint32_t mFile = 0;
    uint32_t mLine = 0;
    DataKind mRunKind = DataKind::packed;  // none yet
    uint32_t mRunWidth = 0;
  };

  PackedData() : Data(kKind) {}
  ~PackedData() override;
  PackedData(const PackedData&) = delete;
  PackedData& operator=(const PackedData&) = delete;

  // An absolute number of `width` bytes written at `where`.
  void addNumber(uint32_t width, int64_t value, ConstantView view, const qv::Location& where);
  void addExpression(uint32_t width, ExpressionUPtr expr);
  // The tree packed into the tape, to be rebuilt when calculated; false,
  // with nothing added, for a tree too large or already calculated.
  bool addPackedTree(uint32_t width, const Expression& expr);
  // The tree that `packedTree` holds, as it was added; `entry` is its entry.
  static ExpressionUPtr unpackTree(const uint8_t* packedTree, const qv::Location* where);
  // A reference kept without its tree; false, with nothing added, when its
  // tokens' places do not fit the compact record.
  bool addReference(uint32_t width, const SymbolReference& ref);
  // `where` may be null.
  void addString(uint32_t width, std::string_view chars, bool nullTerminated, const qv::Location* where);
  void addRaw(const char* bytes, size_t length, const qv::Location* where);

  Cursor cursor() const { return Cursor(*this); }
  // Values that name a symbol or did not calculate, in their order.
  size_t valueCount() const { return mValueCount; }
  // Calculates every value in order: `calculate` gets each value's tree (a
  // reference's built just before, its number in `absBlock`); a tree that
  // calculates to a single node is then kept as that result alone.
  void calculateValues(const DataBlock* absBlock, const std::function<void(Expression&)>& calculate);
  // Where the first entry was written.
  LocationSPtr firstLocation() const;
  // Frees the spare room once no more entries come.
  void shrink();

  uint64_t size() const override { return mSize; }
  void print(std::ostream& out, uint64_t offset) const override;
  LocationSPtr locationAt(uint64_t byteOffset) const override;

private:
  // Room for one more value record.
  DataValue& newValue();
  // Writes the header of an entry of tape kind `tag` and its place.
  uint8_t* putHeader(uint8_t* p, uint8_t tag, uint32_t width, ConstantView view, const qv::Location* where);

  ByteTape mTape;
  ValueStore mValues;
  size_t mValueCount = 0;
  uint64_t mSize = 0;
  // The last source line written, the base of the next line's deltas.
  uint32_t mThroughLine = 0;
  uint32_t mFile = 0;
  uint32_t mLine = 0;
};

// `repeat` groups of `width` bytes, each holding the fill value (0 without one).
class FillerData : public Data {
public:
  static constexpr DataKind kKind = DataKind::filler;

  // `where` is the directive's place; may be null.
  FillerData(uint32_t repeat, uint32_t width, ExpressionUPtr fill, const LocationSPtr& where);

  uint32_t repeat() const { return mRepeat; }
  uint32_t width() const { return mWidth; }
  // The fill as a tree, which the calculator checks; null when there is no
  // fill or it is a plain integer, kept as its number.
  Expression* fillTree() const { return mFill.get(); }
  bool hasFill() const { return mFill != nullptr || mHasFillNumber; }
  // The fill value cut to 8 bytes, once the tree is calculated; 0 without a fill.
  int64_t fillValue() const;

  // A 64-bit product: 32-bit repeat counts times widths do not wrap.
  uint64_t size() const override { return uint64_t(mRepeat) * mWidth; }
  void print(std::ostream& out, uint64_t offset) const override;
  LocationSPtr locationAt(uint64_t byteOffset) const override;

private:
  ItemPlace mPlace;
  uint32_t mRepeat;
  uint32_t mWidth;
  // A fill written as a plain integer (".space 4, 0x90") is kept as its
  // number and view, without a tree: sources can hold such a line every few.
  ExpressionUPtr mFill;
  int64_t mFillNumber = 0;
  ConstantView mFillView = cvDECIMAL;
  bool mHasFillNumber = false;
};

// One operand of a stored command, as CommandData's cursor reads it back.
struct CommandOperand {
  ArgumentKind kind;
  D6CommandArgumentView view;
  uint32_t width;  // bytes after the command word: 4 for a value word, else 0
  // A number operand's distance or register, a label reference's command
  // index, a value operand's added register (0: none).
  uint32_t number;
  // A value operand's entry in the run's values (kind expressions, width 4).
  DataEntry value;
};

// One command as CommandData's cursor reads it back: what the parser built
// as an ArchCommand, without a record of its own.
struct StoredCommand {
  const Command* entry;  // the table entry, when the parser gave it; may be null
  const qv::Word* name;
  uint32_t index;  // in its paragraph
  uint32_t width;  // bytes in the section image
  bool hasLocation;
  qv::Location where;  // of the mnemonic
  uint32_t argumentCount;
  CommandOperand arguments[ArchCommand::kMaxArguments];

  const CommandOperand* begin() const { return arguments; }
  const CommandOperand* end() const { return arguments + argumentCount; }
  LocationSPtr location() const;
  // The listing text: "add_l @1, [ #9, 0x8 ]", as ArchCommand prints it.
  std::ostream& print(std::ostream& out) const;
};

// Machine commands in the order the parser made them, packed into a byte
// tape read back by a cursor, as PackedData packs values: a command a line
// by the million must not cost a record, operand records and a value tree
// each. A command is a header byte (operand count, place), its mnemonic (an
// index into the run's few mnemonics), paragraph index, width and place as
// varints, then per operand a byte (kind, view, value word) and its number.
// The expressions of value operands go, in order, into a PackedData of the
// run, which calculates them and keeps their results.
//
//   x := add_l @1, [ tbl + 8 ]   ->  head, add_l, 0, 4, place,
//                                    (number, @) 1, (value, [ ], word) 0
//                                    values: the packed tree tbl + 8
class CommandData : public Data {
public:
  static constexpr DataKind kKind = DataKind::commands;

  class Cursor {
  public:
    explicit Cursor(const CommandData& data) : mData(data), mValues(data.mValues), mChunk(data.mTape.first()) {}
    // Reads the next command into `command`; false after the last one.
    bool next(StoredCommand& command);

  private:
    const CommandData& mData;
    PackedData::Cursor mValues;
    const ByteTape::Chunk* mChunk;  // the chunk after the one being read
    const uint8_t* mPos = nullptr;
    const uint8_t* mEnd = nullptr;
    uint32_t mThroughLine = 0;
    uint32_t mFile = 0;
    uint32_t mLine = 0;
  };

  // `where` is the first command's place; may be null.
  explicit CommandData(const LocationSPtr& where);
  ~CommandData() override;
  CommandData(const CommandData&) = delete;
  CommandData& operator=(const CommandData&) = delete;

  // Stores `command`; the expressions of its value operands move into the
  // run's values.
  void addCommand(ArchCommand& command);
  Cursor cursor() const { return Cursor(*this); }
  size_t commandCount() const { return mCount; }
  // Calculates the value operands in order, as PackedData::calculateValues.
  void calculateValues(const DataBlock* absBlock, const std::function<void(Expression&)>& calculate);
  // Frees the spare room once no more commands come.
  void shrink();

  uint64_t size() const override { return mSize; }
  void print(std::ostream& out, uint64_t offset) const override;
  LocationSPtr locationAt(uint64_t byteOffset) const override;

private:
  struct Mnemonic {
    const Command* entry;
    WordSPtr name;
  };

  uint32_t mnemonicId(const Command* entry, const WordSPtr& name);
  // Keeps the value of an operand: its number, its tree packed, or the
  // expression itself moved into the values.
  void addValue(Expression& e);

  ItemPlace mPlace;
  ByteTape mTape;
  std::vector<Mnemonic> mMnemonics;
  PackedData mValues;
  uint64_t mSize = 0;
  size_t mCount = 0;
  // The last command's place, the base of the next one's.
  uint32_t mThroughLine = 0;
  uint32_t mFile = 0;
  uint32_t mLine = 0;
  uint32_t mLastMnemonic = 0;
};

// Source information placed in a section; occupies no bytes.
class SourceInfoData : public Data {
public:
  static constexpr DataKind kKind = DataKind::sourceInfo;

  SourceInfoData();
  ~SourceInfoData() override;

  void addSourceInfo(std::unique_ptr<SourceInfo> si);

  uint64_t size() const override { return 0; }
  void print(std::ostream& out, uint64_t offset) const override;

private:
  std::vector<std::unique_ptr<SourceInfo>> mSrcInfo;
};

}  // namespace qvas
