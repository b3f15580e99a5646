// Data items of a data block: the six kinds of content a section holds.
//
//   .long 1, x          ->  ExpressionData(width 4) with two expressions
//   .asciz "ab"         ->  StringData(width 1) holding "ab\0"
//   .fill 3, 2, 0x41    ->  FillerData(repeat 3, width 2, fill 0x41): 6 bytes
//   .uleb128 300        ->  RawData 0xAC 0x02
//   add_l @1, @2        ->  CommandData with one ArchCommand
//
// Each item knows its size in bytes and prints its lines of the verbose
// section listing, starting at a given section offset:
//
//   00000000: 0x1
//   00000004: x
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "qv_location.h"
#include "qvas_expression.h"

namespace qvas {

class ArchCommand;
class SourceInfo;

// The class of an item, so that the hot paths test it without dynamic_cast.
enum class DataKind : uint8_t { expressions, strings, filler, raw, commands, sourceInfo };

class Data {
public:
  explicit Data(DataKind kind) : mKind(kind) {}
  virtual ~Data();
  DataKind kind() const { return mKind; }
  // Bytes the item occupies in its section.
  virtual uint64_t size() const = 0;
  // The item's listing lines; `offset` is the section offset of its first byte.
  virtual void print(std::ostream& out, uint64_t offset) const = 0;
  // Where the byte at `byteOffset` inside the item was written, for messages
  // about the item; null when nothing tells.
  virtual LocationSPtr locationAt(uint64_t byteOffset) const;

  // Where the directive that made the item stood; may be null.
  LocationSPtr location() const;
  void setLocation(const LocationSPtr& location);

private:
  // A copy of the position, not a share of the token's record: the item
  // outlives its tokens, and a record per item costs twice the bytes.
  qv::Location mLocation;
  const DataKind mKind;
  bool mHasLocation = false;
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

// Values of one width: .byte, .short, .long, .quad, .float, .double. A value
// that is a plain number where it is written is kept as its number, view and
// column alone (the lines are kept once per source line), any other value as
// its expression tree: most data are plain numbers, and a tree per value
// costs several times the memory.
class ExpressionData : public Data {
public:
  static constexpr DataKind kKind = DataKind::expressions;

  explicit ExpressionData(uint32_t width);

  void addExpression(ExpressionUPtr expr);
  // An absolute number written at `where`.
  void addNumber(int64_t value, ConstantView view, const LocationSPtr& where);
  uint32_t width() const { return mWidth; }
  size_t count() const { return mValues.size(); }

  // The tree of value `i`; null for a value added by addNumber.
  Expression* expression(size_t i) const;
  // The number and view of a value added by addNumber.
  int64_t number(size_t i) const { return mValues[i].number; }
  ConstantView view(size_t i) const { return mValues[i].view; }
  // Where value `i` was written.
  LocationSPtr valueLocation(size_t i) const;
  // The text of value `i`, as its tree prints it.
  std::ostream& printValue(std::ostream& out, size_t i) const;

  // Frees the spare capacity once no more values come.
  void shrink();

  uint64_t size() const override { return uint64_t(mWidth) * mValues.size(); }
  void print(std::ostream& out, uint64_t offset) const override;
  LocationSPtr locationAt(uint64_t byteOffset) const override;

private:
  struct Value {
    int64_t number;  // the number, or the index of the tree in mTrees
    uint32_t col;    // a number's column; its line is in mLines
    ConstantView view;
    bool isTree;
  };
  // The source line of the numbers from value `first` on.
  // 16 bytes: an item cannot hold 2^32 values, their records alone would
  // fill 64 GiB.
  struct Line {
    uint32_t first;
    uint32_t throughLine;
    uint32_t file;
    uint32_t line;
  };

  uint32_t mWidth;
  std::vector<Value> mValues;
  std::vector<ExpressionUPtr> mTrees;
  std::vector<Line> mLines;
};

// Strings of one character width; each byte is stored in `width` bytes.
class StringData : public Data {
public:
  static constexpr DataKind kKind = DataKind::strings;

  using const_iterator = std::vector<std::string>::const_iterator;

  explicit StringData(uint32_t width);

  void addString(const std::string& s);
  uint32_t width() const { return mWidth; }
  const_iterator begin() const { return strs.begin(); }
  const_iterator end() const { return strs.end(); }
  const_iterator cbegin() const { return strs.cbegin(); }
  const_iterator cend() const { return strs.cend(); }
  // Frees the spare capacity once no more strings come.
  void shrink() { strs.shrink_to_fit(); }

  uint64_t size() const override { return mSize; }
  void print(std::ostream& out, uint64_t offset) const override;

private:
  uint32_t mWidth;
  uint64_t mSize;  // sum of width × length; 64 bits so it cannot wrap
  std::vector<std::string> strs;
};

// `repeat` groups of `width` bytes, each holding the fill value (0 without one).
class FillerData : public Data {
public:
  static constexpr DataKind kKind = DataKind::filler;

  FillerData(uint32_t repeat, uint32_t width, ExpressionUPtr fill);

  uint32_t repeat() const { return mRepeat; }
  uint32_t width() const { return mWidth; }
  Expression* fill() const { return mFill.get(); }

  // A 64-bit product: 32-bit repeat counts times widths do not wrap.
  uint64_t size() const override { return uint64_t(mRepeat) * mWidth; }
  void print(std::ostream& out, uint64_t offset) const override;
  LocationSPtr locationAt(uint64_t byteOffset) const override;

private:
  uint32_t mRepeat;
  uint32_t mWidth;
  ExpressionUPtr mFill;
};

// Bytes stored as they are: .sleb128, .uleb128.
class RawData : public Data {
public:
  static constexpr DataKind kKind = DataKind::raw;

  using const_iterator = std::vector<char>::const_iterator;

  RawData() : Data(kKind) {}

  void addRaw(const std::vector<char>& bytes);
  const_iterator begin() const { return mData.begin(); }
  const_iterator end() const { return mData.end(); }
  const_iterator cbegin() const { return mData.cbegin(); }
  const_iterator cend() const { return mData.cend(); }
  // Frees the spare capacity once no more bytes come.
  void shrink() { mData.shrink_to_fit(); }

  uint64_t size() const override { return mData.size(); }
  void print(std::ostream& out, uint64_t offset) const override;

private:
  std::vector<char> mData;
};

// Machine commands, shared with the target's parser.
class CommandData : public Data {
public:
  static constexpr DataKind kKind = DataKind::commands;

  using const_iterator = std::vector<std::shared_ptr<ArchCommand>>::const_iterator;

  CommandData();
  ~CommandData() override;

  void addCommand(const std::shared_ptr<ArchCommand>& cmd);
  const_iterator begin() const { return mCmds.begin(); }
  const_iterator end() const { return mCmds.end(); }
  const_iterator cbegin() const { return mCmds.cbegin(); }
  const_iterator cend() const { return mCmds.cend(); }

  uint64_t size() const override { return mSize; }
  void print(std::ostream& out, uint64_t offset) const override;
  LocationSPtr locationAt(uint64_t byteOffset) const override;

private:
  uint64_t mSize;  // sum of the commands' widths
  std::vector<std::shared_ptr<ArchCommand>> mCmds;
};

// Source information placed in a section; occupies no bytes.
class SourceInfoData : public Data {
public:
  static constexpr DataKind kKind = DataKind::sourceInfo;

  using const_iterator = std::vector<std::unique_ptr<SourceInfo>>::const_iterator;

  SourceInfoData();
  ~SourceInfoData() override;

  void addSourceInfo(std::unique_ptr<SourceInfo> si);
  const_iterator begin() const { return mSrcInfo.begin(); }
  const_iterator end() const { return mSrcInfo.end(); }
  const_iterator cbegin() const { return mSrcInfo.cbegin(); }
  const_iterator cend() const { return mSrcInfo.cend(); }

  uint64_t size() const override { return mSize; }
  void print(std::ostream& out, uint64_t offset) const override;

private:
  uint64_t mSize;  // stays 0
  std::vector<std::unique_ptr<SourceInfo>> mSrcInfo;
};

}  // namespace qvas
