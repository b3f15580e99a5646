// The statement tree of a parsed linker script.
//
//   SECTIONS { .text 0 : { *(.text) } }
//
// is  ProgStmt > CommandStmt(SECTIONS) > OutSectionStmt(.text, vma 0) >
// InSectionStmt("*") > WordStmt(.text), and the -v listing shows it as
//
//     SECTIONS(
//       Name: .text
//         vma:                0
//         ...
//
// Statements are told apart by kind, commands by their keyword tag.
// Nothing here is evaluated: expressions stay trees until the layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "qvld_elfobject.h"
#include "qvld_expression.h"
#include "qvld_token.h"

namespace qvld {

class Statement {
public:
  // The class of a statement, so that the passes over a tree of many
  // sections tell statements apart without a dynamic_cast, which walks the
  // class tree on every miss. The block kinds come first.
  enum class Kind : uint8_t { prog, command, outSection, inSection, assignment, expr, word, memoryRegion, phdrs };

  explicit Statement(Kind kind) : mKind(kind) {}
  virtual ~Statement() = default;

  Kind kind() const { return mKind; }
  // The statement as a `T` (CommandStmt, BlockStmt, ...), or null when it is none.
  template <typename T>
  static T* as(Statement* stmt) {
    return stmt && T::holds(*stmt) ? static_cast<T*>(stmt) : nullptr;
  }
  template <typename T>
  static const T* as(const Statement* stmt) {
    return stmt && T::holds(*stmt) ? static_cast<const T*>(stmt) : nullptr;
  }

  // Writes the statement to the standard output, two blanks per indent level.
  virtual void print(int indentTab) const = 0;
  std::ostream& printIndent(std::ostream& out, int indentTab) const;

private:
  const Kind mKind;
};

using StatementUPtr = std::unique_ptr<Statement>;

class BlockStmt : public Statement {
public:
  using Sequence = std::list<StatementUPtr>;
  using iterator = Sequence::iterator;
  using const_iterator = Sequence::const_iterator;

  explicit BlockStmt(Kind kind) : Statement(kind) {}
  static bool holds(const Statement& stmt) { return stmt.kind() <= Kind::inSection; }

  iterator begin() { return mStatementSequence.begin(); }
  iterator end() { return mStatementSequence.end(); }
  const_iterator begin() const { return mStatementSequence.begin(); }
  const_iterator end() const { return mStatementSequence.end(); }
  const_iterator cbegin() const { return mStatementSequence.cbegin(); }
  const_iterator cend() const { return mStatementSequence.cend(); }
  Sequence::reverse_iterator rbegin() { return mStatementSequence.rbegin(); }
  Sequence::reverse_iterator rend() { return mStatementSequence.rend(); }
  const StatementUPtr& front() const;
  const StatementUPtr& back() const;

  void appendStatement(StatementUPtr statement) { mStatementSequence.push_back(std::move(statement)); }
  iterator insertStatement(iterator position, StatementUPtr statement) {
    return mStatementSequence.insert(position, std::move(statement));
  }
  void clear() { mStatementSequence.clear(); }
  bool empty() const { return mStatementSequence.empty(); }
  size_t size() const { return mStatementSequence.size(); }

  void print(int indentTab) const override;

protected:
  Sequence mStatementSequence;
};

class ProgStmt : public BlockStmt {
public:
  ProgStmt() : BlockStmt(Kind::prog) {}
  static bool holds(const Statement& stmt) { return stmt.kind() == Kind::prog; }
};

class CommandStmt : public BlockStmt {
public:
  explicit CommandStmt(const std::shared_ptr<KWToken>& kw);
  static bool holds(const Statement& stmt) { return stmt.kind() == Kind::command; }

  int tag() const { return mKW->tag(); }
  const LocationSPtr& location() const { return mKW->location(); }
  const std::shared_ptr<KWToken>& keyword() const { return mKW; }

  void print(int indentTab) const override;

private:
  const std::shared_ptr<KWToken> mKW;
};

// One input section an input-section statement matched.
class OutSecFullData;

class InSectionLocation {
public:
  InSectionLocation(ElfObject* elfObject, uint16_t index) : mElfObject(elfObject), mIndex(index) {}

  ElfObject* elfObject() const { return mElfObject; }
  uint16_t index() const { return mIndex; }

private:
  ElfObject* mElfObject;
  uint16_t mIndex;
};

class OutSectionStmt : public BlockStmt {
public:
  OutSectionStmt(const std::shared_ptr<Location>& location, bool orphan);
  static bool holds(const Statement& stmt) { return stmt.kind() == Kind::outSection; }

  const LocationSPtr& location() const { return mLocation; }
  bool orphan() const { return mOrphan; }
  size_t index() const { return mIndex; }
  const WordSPtr& name() const { return mName; }
  std::string strName() const { return mName ? mName->lexeme() : std::string(); }
  const WordSPtr& type() const { return mType; }
  const ExpressionSPtr& vma() const { return mVMA; }
  const ExpressionSPtr& lma() const { return mLMA; }
  const ExpressionSPtr& align() const { return mAlign; }
  const ExpressionSPtr& subAlign() const { return mSubAlign; }
  const WordSPtr& constraint() const { return mConstraint; }
  const WordSPtr& region() const { return mRegion; }
  const WordSPtr& lmaRegion() const { return mLMARegion; }
  const std::vector<WordSPtr>& pHdrs() const { return mPHdrs; }
  const ExpressionSPtr& fill() const { return mFill; }
  size_t locationCounterCurrentValueIndex() const { return mLocationCounterCurrentValueIndex; }
  // What the input-section allocation keeps of the statement: its SECTIONS
  // command and its place there, its order key, and the OR of the flags of
  // the sections it has received.
  struct Allocation {
    CommandStmt* command = nullptr;
    BlockStmt::iterator at;
    uint64_t key = 0;
    uint64_t flags = 0;
  };
  Allocation& allocation() { return mAllocation; }
  const Allocation& allocation() const { return mAllocation; }
  // The output section the layout made of the statement, null before.
  const std::shared_ptr<OutSecFullData>& outSection() const { return mOutSection; }
  // The OR of the section flags of every input section the input-section
  // statements below matched; 0 when they matched none.
  uint64_t flags() const;
  // What the statement holds once the input sections are allocated.
  struct Content {
    bool input = false;    // an input section it received
    bool data = false;     // BYTE, SHORT, LONG or QUAD
    bool dotMove = false;  // an assignment to "."
    bool symbols = false;  // an assignment to a symbol, HIDDEN too (PROVIDE defines one only on demand)
  };
  Content content() const;
  // A reservation (heap, stack): no input section and no data, but
  // assignments. It is run-time memory without file bytes.
  bool reservation() const;
  // No input section, no data, no assignment: the statement places nothing,
  // and neither its address nor its region moves anything after it.
  bool holdsNothing() const;
  // The version of "." that the last SECTIONS-level statement before this
  // one (an assignment, PROVIDE, ASSERT) left, when one lies between the
  // previous output section and this one; kUnboundValueIndex otherwise.
  // Such a statement sets where a section that is neither allocated nor
  // given an address or a region lies.
  size_t topLevelDotIndex() const { return mTopLevelDotIndex; }
  void setTopLevelDotIndex(size_t index) { mTopLevelDotIndex = index; }

  void setIndex(size_t index) { mIndex = index; }
  void setName(const WordSPtr& name) { mName = name; }
  void setType(const WordSPtr& type) { mType = type; }
  void setVMA(const ExpressionSPtr& vma) { mVMA = vma; }
  void setLMA(const ExpressionSPtr& lma) { mLMA = lma; }
  void setAlign(const ExpressionSPtr& align) { mAlign = align; }
  void setSubAlign(const ExpressionSPtr& subAlign) { mSubAlign = subAlign; }
  void setConstraint(const WordSPtr& constraint) { mConstraint = constraint; }
  void setRegion(const WordSPtr& region) { mRegion = region; }
  void setLMARegion(const WordSPtr& lmaRegion) { mLMARegion = lmaRegion; }
  void setPHDRS(const std::vector<WordSPtr>& pHdrs) { mPHdrs = pHdrs; }
  void setFill(const ExpressionSPtr& fill) { mFill = fill; }
  void setLocationCounterCurrentValueIndex(size_t index) { mLocationCounterCurrentValueIndex = index; }
  void setOutSection(const std::shared_ptr<OutSecFullData>& section) { mOutSection = section; }

  void print(int indentTab) const override;

private:
  LocationSPtr mLocation;
  bool mOrphan;
  size_t mIndex = 0;
  WordSPtr mName;
  WordSPtr mType;  // "NOLOAD" or null
  ExpressionSPtr mVMA;
  ExpressionSPtr mLMA;
  ExpressionSPtr mAlign;  // ALIGN_WITH_INPUT: the constant -1
  ExpressionSPtr mSubAlign;
  WordSPtr mConstraint;  // "ONLY_IF_RO", "ONLY_IF_RW" or null
  WordSPtr mRegion;
  WordSPtr mLMARegion;
  std::vector<WordSPtr> mPHdrs;
  ExpressionSPtr mFill;
  size_t mLocationCounterCurrentValueIndex = kUnboundValueIndex;
  size_t mTopLevelDotIndex = kUnboundValueIndex;
  Allocation mAllocation;
  std::shared_ptr<OutSecFullData> mOutSection;
};

class InSectionStmt : public BlockStmt {
public:
  explicit InSectionStmt(std::shared_ptr<Word> locationPattern);
  static bool holds(const Statement& stmt) { return stmt.kind() == Kind::inSection; }

  const WordSPtr& locationPattern() const { return mLocationPattern; }
  size_t locationCounterValueIndex() const { return mLocationCounterValueIndex; }
  void setLocationCounterValueIndex(size_t index) { mLocationCounterValueIndex = index; }
  void appendInSectionLocation(std::unique_ptr<InSectionLocation> location) {
    mInSectionLocation.push_back(std::move(location));
  }
  const std::vector<std::unique_ptr<InSectionLocation>>& getInSectionLocationSequence() const {
    return mInSectionLocation;
  }

  void print(int indentTab) const override;

private:
  const WordSPtr mLocationPattern;
  std::vector<std::unique_ptr<InSectionLocation>> mInSectionLocation;
  size_t mLocationCounterValueIndex = kUnboundValueIndex;
};

class AssignmentStmt : public Statement {
public:
  AssignmentStmt(std::shared_ptr<Word> symbol, std::shared_ptr<Expression> value);
  static bool holds(const Statement& stmt) { return stmt.kind() == Kind::assignment; }

  const WordSPtr& symbol() const { return mSymbol; }
  std::string strSymbol() const { return mSymbol ? mSymbol->lexeme() : std::string("*UNKNOWN*"); }
  const ExpressionSPtr& value() const { return mValue; }

  void print(int indentTab) const override;

private:
  const WordSPtr mSymbol;
  ExpressionSPtr mValue;
};

class ExprStmt : public Statement {
public:
  explicit ExprStmt(std::shared_ptr<Expression> expr) : Statement(Kind::expr), mExpr(std::move(expr)) {}
  static bool holds(const Statement& stmt) { return stmt.kind() == Kind::expr; }

  const ExpressionSPtr& expr() const { return mExpr; }

  void print(int indentTab) const override;

private:
  ExpressionSPtr mExpr;
};

class WordStmt : public Statement {
public:
  explicit WordStmt(std::shared_ptr<Word> word) : Statement(Kind::word), mWord(std::move(word)) {}
  static bool holds(const Statement& stmt) { return stmt.kind() == Kind::word; }

  const WordSPtr& word() const { return mWord; }

  void print(int indentTab) const override;

private:
  const WordSPtr mWord;
};

class MemoryRegionStmt : public Statement {
public:
  MemoryRegionStmt(std::shared_ptr<Word> name, const std::string& attr, std::shared_ptr<Expression> origin,
                   std::shared_ptr<Expression> length, const std::shared_ptr<Location>& location);
  static bool holds(const Statement& stmt) { return stmt.kind() == Kind::memoryRegion; }

  const WordSPtr& name() const { return mName; }
  const std::string& attr() const { return mAttr; }
  const ExpressionSPtr& origin() const { return mOrigin; }
  const ExpressionSPtr& length() const { return mLength; }
  const LocationSPtr& location() const { return mLocation; }

  void print(int indentTab) const override;

private:
  const WordSPtr mName;
  std::string mAttr;
  ExpressionSPtr mOrigin;
  ExpressionSPtr mLength;
  const LocationSPtr mLocation;
};

class PHDRSStmt : public Statement {
public:
  PHDRSStmt(std::shared_ptr<Word> name, std::shared_ptr<Expression> type, bool fileHdr, bool pHdrs,
            std::shared_ptr<Expression> lma, std::shared_ptr<Expression> flags,
            const std::shared_ptr<Location>& location);
  static bool holds(const Statement& stmt) { return stmt.kind() == Kind::phdrs; }

  const WordSPtr& name() const { return mName; }
  const ExpressionSPtr& type() const { return mType; }
  bool fileHdr() const { return mFileHdr; }
  bool pHdrs() const { return mPHdrs; }
  const ExpressionSPtr& lma() const { return mLMA; }
  const ExpressionSPtr& flags() const { return mFlags; }
  const LocationSPtr& location() const { return mLocation; }

  void print(int indentTab) const override;

private:
  const WordSPtr mName;
  ExpressionSPtr mType;
  bool mFileHdr;
  bool mPHdrs;
  ExpressionSPtr mLMA;
  ExpressionSPtr mFlags;
  LocationSPtr mLocation;
};

}  // namespace qvld
