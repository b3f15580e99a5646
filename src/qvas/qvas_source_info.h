// Debug source information of the .file and .loc directives, in source order.
//
//   .file 1 "prog.s"           ->  SourceFile("prog.s", 1)
//   .loc 1 10 4 is_stmt 1      ->  SourceLoc(address ., file 1, line 10, column 4, is_stmt 1)
//
// The debug-line producer reads the list; `print` is a diagnostic aid:
//
//     .file 1 "prog.s"
//     .loc 1 10 4 is_stmt 1 ;  (.text+<.text: 0x0>)
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "qvas_expression.h"

namespace qvas {

class SourceInfo {
public:
  virtual ~SourceInfo() = default;
  virtual std::ostream& print(std::ostream& out) const = 0;
};

// One .file directive.
class SourceFile : public SourceInfo {
public:
  SourceFile(const std::string& name, ExpressionUPtr fileIndex);

  std::string fileName() const { return mFileName; }
  Expression* fileIndex() const { return mFileIndex.get(); }

  std::ostream& print(std::ostream& out) const override;

private:
  std::string mFileName;
  ExpressionUPtr mFileIndex;
};

// One .loc directive; optional parts are null when not written.
class SourceLoc : public SourceInfo {
public:
  SourceLoc(ExpressionUPtr address, ExpressionUPtr fileIndex, ExpressionUPtr lineNumber,
            ExpressionUPtr columnNumber, bool isBB, bool isPE, bool isEB, ExpressionUPtr isStmt,
            ExpressionUPtr isa, ExpressionUPtr discriminator);

  Expression* address() const { return mAddress.get(); }
  Expression* fileIndex() const { return mFileIndex.get(); }
  Expression* lineNumber() const { return mLineNumber.get(); }
  Expression* columnNumber() const { return mColumnNumber.get(); }
  bool isBB() const { return mIsBB; }
  bool isPE() const { return mIsPE; }
  bool isEB() const { return mIsEB; }
  Expression* isStmt() const { return mIsStmt.get(); }
  Expression* isa() const { return mIsa.get(); }
  Expression* discriminator() const { return mDiscriminator.get(); }

  std::ostream& print(std::ostream& out) const override;

private:
  ExpressionUPtr mAddress;
  ExpressionUPtr mFileIndex;
  ExpressionUPtr mLineNumber;
  ExpressionUPtr mColumnNumber;
  bool mIsBB;  // basic_block
  bool mIsPE;  // prologue_end
  bool mIsEB;  // epilogue_begin
  ExpressionUPtr mIsStmt;
  ExpressionUPtr mIsa;
  ExpressionUPtr mDiscriminator;
};

class SourceInfoList {
  using List = std::vector<std::unique_ptr<SourceInfo>>;

public:
  using const_iterator = List::const_iterator;

  void addSourceInfo(std::unique_ptr<SourceInfo> si);
  bool empty() const { return mSrcInfo.empty(); }
  const_iterator begin() const { return mSrcInfo.begin(); }
  const_iterator end() const { return mSrcInfo.end(); }
  const_iterator cbegin() const { return mSrcInfo.cbegin(); }
  const_iterator cend() const { return mSrcInfo.cend(); }

  // Every record's text, one after another.
  std::ostream& print(std::ostream& out) const;

private:
  List mSrcInfo;
};

}  // namespace qvas
