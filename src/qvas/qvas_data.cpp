// Data items: sizes and their lines of the verbose section listing.
//
//   00000000: 0x1                                   ExpressionData
//   00000004: ab                                    StringData
//   00000006: <FILLING: repeat: 3; size: 2; fill: 0>  FillerData
//   0000000C: 0xAC 0x02                             RawData
//             complete                              CommandData
#include "qvas_data.h"

#include <algorithm>
#include <iomanip>

#include "qv_assert.h"
#include "qvas_arch_command.h"
#include "qvas_source_info.h"
#include "qvas_type.h"

namespace qvas {
namespace {

// Eight uppercase hexadecimal digits; the stream stays in uppercase hex, so
// hexadecimal numbers printed after it on the line come out uppercase too.
std::ostream& printOffset(std::ostream& out, uint64_t offset) {
  return out << std::uppercase << std::hex << std::setw(8) << std::setfill('0') << offset << ": ";
}

constexpr unsigned kRawBytesPerLine = 16;

}  // namespace

Data::~Data() = default;

LocationSPtr Data::location() const {
  return mHasLocation ? std::make_shared<qv::Location>(mLocation) : nullptr;
}

void Data::setLocation(const LocationSPtr& location) {
  mHasLocation = location != nullptr;
  if (mHasLocation) mLocation = *location;
}

LocationSPtr Data::locationAt(uint64_t) const { return location(); }

// ExpressionData

ExpressionData::ExpressionData(uint32_t width) : Data(kKind), mWidth(width) {
  QV_ASSERT(width != 0, "invalid width");
}

void ExpressionData::addExpression(ExpressionUPtr expr) {
  QV_ASSERT(expr != nullptr, "null pointer expression");
  mValues.push_back(Value{static_cast<int64_t>(mTrees.size()), 0, cvDECIMAL, true});
  mTrees.push_back(std::move(expr));
}

void ExpressionData::addNumber(int64_t value, ConstantView view, const LocationSPtr& where) {
  QV_ASSERT(where != nullptr, "number without a location");
  const bool sameLine = !mLines.empty() && mLines.back().throughLine == where->throughLine &&
                        mLines.back().file == where->file && mLines.back().line == where->line;
  if (!sameLine) {
    mLines.push_back(Line{static_cast<uint32_t>(mValues.size()), where->throughLine, where->file, where->line});
  }
  mValues.push_back(Value{value, where->col, view, false});
}

void ExpressionData::shrink() {
  mValues.shrink_to_fit();
  mTrees.shrink_to_fit();
  mLines.shrink_to_fit();
}

Expression* ExpressionData::expression(size_t i) const {
  const Value& value = mValues[i];
  return value.isTree ? mTrees[static_cast<size_t>(value.number)].get() : nullptr;
}

LocationSPtr ExpressionData::valueLocation(size_t i) const {
  if (const Expression* tree = expression(i)) return tree->location();
  // The last line that starts at or before the number.
  auto after = std::upper_bound(mLines.begin(), mLines.end(), i,
                                [](size_t index, const Line& line) { return index < line.first; });
  QV_ASSERT(after != mLines.begin(), "number without a line");
  const Line& line = *(after - 1);
  return std::make_shared<qv::Location>(line.throughLine, line.file, line.line, mValues[i].col);
}

std::ostream& ExpressionData::printValue(std::ostream& out, size_t i) const {
  if (const Expression* tree = expression(i)) return tree->print(out);
  return PrintConstantValue(out, mValues[i].number, mValues[i].view);
}

void ExpressionData::print(std::ostream& out, uint64_t offset) const {
  for (size_t i = 0; i < mValues.size(); ++i) {
    printOffset(out, offset);
    printValue(out, i) << '\n';
    offset += mWidth;
  }
}

LocationSPtr ExpressionData::locationAt(uint64_t byteOffset) const {
  if (mValues.empty()) return Data::locationAt(byteOffset);
  const uint64_t i = byteOffset / mWidth;
  return valueLocation(i < mValues.size() ? i : mValues.size() - 1);
}

// StringData

StringData::StringData(uint32_t width) : Data(kKind), mWidth(width), mSize(0) {
  QV_ASSERT(width != 0, "invalid width");
}

void StringData::addString(const std::string& s) {
  strs.push_back(s);
  mSize += uint64_t(mWidth) * s.size();
}

void StringData::print(std::ostream& out, uint64_t offset) const {
  for (const auto& s : strs) {
    printOffset(out, offset) << s << '\n';
    offset += uint64_t(mWidth) * s.size();
  }
}

// FillerData

FillerData::FillerData(uint32_t repeat, uint32_t width, ExpressionUPtr fill)
    : Data(kKind), mRepeat(repeat), mWidth(width), mFill(std::move(fill)) {
  QV_ASSERT(width != 0, "invalid width");
}

void FillerData::print(std::ostream& out, uint64_t offset) const {
  printOffset(out, offset) << "<FILLING: repeat: " << std::dec << mRepeat << "; size: " << mWidth
                           << "; fill: ";
  if (mFill)
    mFill->print(out);
  else
    out << '0';
  out << "> \n";
}

LocationSPtr FillerData::locationAt(uint64_t byteOffset) const {
  if (location() || !mFill) return Data::locationAt(byteOffset);
  return mFill->location();
}

// RawData

void RawData::addRaw(const std::vector<char>& bytes) {
  mData.insert(mData.end(), bytes.begin(), bytes.end());
}

void RawData::print(std::ostream& out, uint64_t offset) const {
  for (size_t line = 0; line < mData.size(); line += kRawBytesPerLine) {
    printOffset(out, offset + line);
    for (size_t i = line; i < mData.size() && i < line + kRawBytesPerLine; ++i)
      out << "0x" << std::setw(2) << std::setfill('0') << unsigned(static_cast<unsigned char>(mData[i]))
          << ' ';
    out << '\n';
  }
}

// CommandData

CommandData::CommandData() : Data(kKind), mSize(0) {}
CommandData::~CommandData() = default;

void CommandData::addCommand(const std::shared_ptr<ArchCommand>& cmd) {
  QV_ASSERT(cmd != nullptr, "null pointer command");
  mCmds.push_back(cmd);
  mSize += cmd->width();
}

void CommandData::print(std::ostream& out, uint64_t offset) const {
  for (const auto& cmd : mCmds) {
    // "complete" takes no bytes; it is shown without an offset.
    if (cmd->name()->lexeme() == "complete")
      out << std::string(10, ' ');
    else
      printOffset(out, offset);
    cmd->print(out) << '\n';
    offset += cmd->width();
  }
}

LocationSPtr CommandData::locationAt(uint64_t byteOffset) const {
  uint64_t start = 0;
  for (const auto& cmd : mCmds) {
    start += cmd->width();
    if (byteOffset < start) return cmd->location();
  }
  return mCmds.empty() ? Data::locationAt(byteOffset) : mCmds.back()->location();
}

// SourceInfoData

SourceInfoData::SourceInfoData() : Data(kKind), mSize(0) {}
SourceInfoData::~SourceInfoData() = default;

void SourceInfoData::addSourceInfo(std::unique_ptr<SourceInfo> si) {
  QV_ASSERT(si != nullptr, "null pointer source information");
  mSrcInfo.push_back(std::move(si));
}

void SourceInfoData::print(std::ostream& out, uint64_t) const {
  for (const auto& si : mSrcInfo) si->print(out) << '\n';
}

}  // namespace qvas
