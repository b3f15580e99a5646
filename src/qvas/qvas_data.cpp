// Data items: sizes and their lines of the verbose section listing.
//
//   00000000: 0x1                                   ExpressionData
//   00000004: ab                                    StringData
//   00000006: <FILLING: repeat: 3; size: 2; fill: 0>  FillerData
//   0000000C: 0xAC 0x02                             RawData
//             complete                              CommandData
#include "qvas_data.h"

#include <iomanip>

#include "qv_assert.h"
#include "qvas_arch_command.h"
#include "qvas_source_info.h"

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

LocationSPtr Data::locationAt(uint64_t) const { return mLocation; }

// ExpressionData

ExpressionData::ExpressionData(uint32_t width) : mWidth(width) {
  QV_ASSERT(width != 0, "invalid width");
}

void ExpressionData::addExpression(ExpressionUPtr expr) {
  QV_ASSERT(expr != nullptr, "null pointer expression");
  exprs.push_back(std::move(expr));
}

void ExpressionData::print(std::ostream& out, uint64_t offset) const {
  for (const auto& e : exprs) {
    printOffset(out, offset);
    e->print(out) << '\n';
    offset += mWidth;
  }
}

LocationSPtr ExpressionData::locationAt(uint64_t byteOffset) const {
  if (exprs.empty()) return Data::locationAt(byteOffset);
  const uint64_t i = byteOffset / mWidth;
  return exprs[i < exprs.size() ? i : exprs.size() - 1]->location();
}

// StringData

StringData::StringData(uint32_t width) : mWidth(width), mSize(0) {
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
    : mRepeat(repeat), mWidth(width), mFill(std::move(fill)) {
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

CommandData::CommandData() : mSize(0) {}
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

SourceInfoData::SourceInfoData() : mSize(0) {}
SourceInfoData::~SourceInfoData() = default;

void SourceInfoData::addSourceInfo(std::unique_ptr<SourceInfo> si) {
  QV_ASSERT(si != nullptr, "null pointer source information");
  mSrcInfo.push_back(std::move(si));
}

void SourceInfoData::print(std::ostream& out, uint64_t) const {
  for (const auto& si : mSrcInfo) si->print(out) << '\n';
}

}  // namespace qvas
