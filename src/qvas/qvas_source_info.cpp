// Printing of the .file and .loc records.
//
//     .file 1 "prog.s"
//     .loc 1 10 basic_block is_stmt 0 ;  (.text+<.text: 0x8>)
#include "qvas_source_info.h"

#include "qv_assert.h"
#include "qvas_helpers.h"
#include "qvas_section.h"

namespace qvas {
namespace {

// Returns the stream from either branch, so the .loc printing can append a space straight to the
// call.
std::ostream& printOr(std::ostream& out, const Expression* e, const char* absent) {
  return e ? e->print(out) : out << absent;
}

// "<keyword> <expression> " when the expression was written.
void printOptional(std::ostream& out, const char* keyword, const Expression* e) {
  // The keyword is written first because it is part of the argument to `print`; the trailing space
  // belongs to the part, so an absent part leaves no gap.
  if (e) e->print(out << keyword) << ' ';
}

// The section of a calculated address; a symbol reference has none.
std::string resultSectionName(const Expression& address) {
  const Section* section = getResultSection(&address);
  return section ? section->strName() : "*UND*";
}

}  // namespace

SourceFile::SourceFile(const std::string& name, ExpressionUPtr fileIndex)
    : mFileName(name), mFileIndex(std::move(fileIndex)) {}

std::ostream& SourceFile::print(std::ostream& out) const {
  printOr(out << "  .file ", mFileIndex.get(), "<UNDEF NUMBER>");
  return out << " \"" << mFileName << '"';
}

// Takes ownership of each expression, and `print` copes with null for all of them. The three
// adjacent flags are basic_block, prologue_end and epilogue_begin, in that order; swapping them at
// a call still compiles.
SourceLoc::SourceLoc(ExpressionUPtr address, ExpressionUPtr fileIndex, ExpressionUPtr lineNumber,
                     ExpressionUPtr columnNumber, bool isBB, bool isPE, bool isEB, ExpressionUPtr isStmt,
                     ExpressionUPtr isa, ExpressionUPtr discriminator)
    : mAddress(std::move(address)),
      mFileIndex(std::move(fileIndex)),
      mLineNumber(std::move(lineNumber)),
      mColumnNumber(std::move(columnNumber)),
      mIsBB(isBB),
      mIsPE(isPE),
      mIsEB(isEB),
      mIsStmt(std::move(isStmt)),
      mIsa(std::move(isa)),
      mDiscriminator(std::move(discriminator)) {}

std::ostream& SourceLoc::print(std::ostream& out) const {
  printOr(out << "  .loc ", mFileIndex.get(), "<UNDEF FILE INDEX>") << ' ';
  printOr(out, mLineNumber.get(), "<UNDEF LINE NUMBER>") << ' ';
  printOptional(out, "", mColumnNumber.get());
  if (mIsBB) out << "basic_block ";
  if (mIsPE) out << "prologue_end ";
  if (mIsEB) out << "epilogue_begin ";
  printOptional(out, "is_stmt ", mIsStmt.get());
  printOptional(out, "isa ", mIsa.get());
  printOptional(out, "discriminator ", mDiscriminator.get());
  // Must come before the address is dereferenced below.
  if (!mAddress) return out << "; <UNDEF ADDR>: ";
  out << ";  (" << resultSectionName(*mAddress) << '+';
  return mAddress->print(out) << ')';
}

// Null is refused here because `print` dereferences every record without a test.
void SourceInfoList::addSourceInfo(std::unique_ptr<SourceInfo> si) {
  QV_ASSERT(si != nullptr, "null pointer source info");
  mSrcInfo.push_back(std::move(si));
}

std::ostream& SourceInfoList::print(std::ostream& out) const {
  for (const auto& si : mSrcInfo) si->print(out);
  return out;
}

}  // namespace qvas
