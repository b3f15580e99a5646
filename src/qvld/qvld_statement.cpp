// Statements of the script tree and their -v listing.
#include "qvld_statement.h"

#include <iostream>
#include <string>
#include <utility>

#include "qv_assert.h"

namespace qvld {

namespace {

// Builds and prints the statements of the script tree and tells what an output section holds.
// Printing walks down the tree: commands and sections hand their children a deeper indent level,
// and leaves write themselves and end the line. Null words and expressions are shown as
// placeholder texts, so a partly filled statement can still be listed. content() sorts an output
// section's direct children into four flags, on which reservation() and holdsNothing() decide;
// these and flags() depend on the input sections matched so far.
std::ostream& out() { return std::cout; }

void printExpression(const ExpressionSPtr& expr) {
  if (expr)
    expr->print(out(), false, false);
  else
    out() << "<NULL>";
}

void printWordOr(const WordSPtr& word, const char* none) {
  if (word)
    out() << word->lexeme();
  else
    out() << none;
}

// A label of an output section's listing, padded with blanks to 20
// characters whatever fill the stream holds.
std::ostream& label(const Statement& s, int indentTab, const std::string& text) {
  s.printIndent(out(), indentTab) << text;
  // The indent does not count towards the 20: "vma:" gets 16 blanks at every level, and a text of
  // 20 characters or more gets none.
  if (text.size() < 20) out() << std::string(20 - text.size(), ' ');
  return out();
}

}  // namespace

std::ostream& Statement::printIndent(std::ostream& stream, int indentTab) const {
  // The test also keeps a negative level from turning into a huge size_t count.
  if (indentTab > 0) stream << std::string(2 * static_cast<size_t>(indentTab), ' ');
  return stream;
}

// The reference is to the list's own pointer: the block stays the owner, and the reference dies
// with the entry.
const StatementUPtr& BlockStmt::front() const {
  QV_ASSERT(!mStatementSequence.empty(), "front() in empty list");
  return mStatementSequence.front();
}

const StatementUPtr& BlockStmt::back() const {
  QV_ASSERT(!mStatementSequence.empty(), "back() in empty list");
  return mStatementSequence.back();
}

// Adds no line or indent of its own, so overrides pass the level their children need. ProgStmt has
// no override and lists its statements at the level it was given.
void BlockStmt::print(int indentTab) const {
  for (const StatementUPtr& s : mStatementSequence) s->print(indentTab);
}

CommandStmt::CommandStmt(const std::shared_ptr<KWToken>& kw) : BlockStmt(Kind::command), mKW(kw) {
  // tag(), location() and print() use mKW without a null test, and mKW is const, so the check
  // belongs here.
  QV_ASSERT(kw, "command without keyword");
}

void CommandStmt::print(int indentTab) const {
  mKW->print(printIndent(out(), indentTab));
  if (empty()) {
    out() << "()\n";
    return;
  }
  out() << "(\n";
  BlockStmt::print(indentTab + 1);
  printIndent(out(), indentTab) << ")\n";
}

OutSectionStmt::OutSectionStmt(const std::shared_ptr<Location>& location, bool orphan)
    : BlockStmt(Kind::outSection), mLocation(location), mOrphan(orphan) {}

// The name stands at indentTab, the attributes one level deeper, the content and header names two.
// At level 2 that is 4, 6 and 8 blanks. Unset attributes keep their line.
void OutSectionStmt::print(int indentTab) const {
  const int in = indentTab + 1;
  auto expressionLine = [&](const char* text, const ExpressionSPtr& expr) {
    label(*this, in, text);
    printExpression(expr);
    out() << "\n";
  };
  auto wordLine = [&](const char* text, const WordSPtr& word) {
    label(*this, in, text);
    printWordOr(word, "<NOT DEFINED>");
    out() << "\n";
  };
  printIndent(out(), indentTab) << "Name: ";
  printWordOr(mName, "<NO NAME>");
  out() << "\n";
  expressionLine("vma:", mVMA);
  wordLine("type:", mType);
  expressionLine("lma:", mLMA);
  expressionLine("align:", mAlign);
  expressionLine("subAlign:", mSubAlign);
  wordLine("constraint:", mConstraint);
  // This asks for child statements, not matched sections: a pattern that matched nothing is still
  // listed.
  if (empty()) {
    printIndent(out(), in) << "Output section content: <NOT DEFINED>\n";
  } else {
    printIndent(out(), in) << "Output section content:\n";
    BlockStmt::print(in + 1);
  }
  wordLine("region:", mRegion);
  wordLine("lmaRegion:", mLMARegion);
  if (mPHdrs.empty()) {
    label(*this, in, "PHDRS:") << "<NOT DEFINED>\n";
  } else {
    printIndent(out(), in) << "PHDRS:\n";
    for (const WordSPtr& name : mPHdrs) {
      printIndent(out(), in + 1);
      printWordOr(name, "<UNDEF>");
      out() << "\n";
    }
  }
  expressionLine("fill:", mFill);
}

InSectionStmt::InSectionStmt(std::shared_ptr<Word> locationPattern)
    : BlockStmt(Kind::inSection), mLocationPattern(std::move(locationPattern)) {}

// Only direct children are looked at, and the flags add up over them. An input-section statement
// counts once it has received a section, so the answer can change while sections are being
// allocated. An assignment without a symbol word counts under symbols.
OutSectionStmt::Content OutSectionStmt::content() const {
  Content content;
  for (const StatementUPtr& child : *this) {
    if (auto input = Statement::as<InSectionStmt>(child.get())) {
      content.input |= !input->getInSectionLocationSequence().empty();
    } else if (auto assignment = Statement::as<AssignmentStmt>(child.get())) {
      (assignment->symbol() && assignment->symbol()->lexeme() == "." ? content.dotMove : content.symbols) = true;
    } else if (auto command = Statement::as<CommandStmt>(child.get())) {
      const int tag = command->tag();
      content.data |= tag == Token::TAG_OSCMD_BYTE || tag == Token::TAG_OSCMD_SHORT || tag == Token::TAG_OSCMD_LONG ||
                      tag == Token::TAG_OSCMD_QUAD;
      // Commands with any other tag leave all four flags as they are.
      content.symbols |= tag == Token::TAG_CMD_HIDDEN;
    }
  }
  return content;
}

// For example, ". = . + 0x400;" beside a pattern that matched nothing sets only dotMove, so the
// result is true; one matched section or one BYTE makes it false.
bool OutSectionStmt::reservation() const {
  const Content c = content();
  return !c.input && !c.data && (c.dotMove || c.symbols);
}

// Not the opposite of reservation(): with input or data present, both are false.
bool OutSectionStmt::holdsNothing() const {
  const Content c = content();
  return !c.input && !c.data && !c.dotMove && !c.symbols;
}

// Collected anew on each call. Sections with flags 0x2 and 0x6 give 0x6, so a single section is
// enough to set a flag for the whole statement.
uint64_t OutSectionStmt::flags() const {
  uint64_t flags = 0;
  for (const StatementUPtr& child : *this) {
    auto input = Statement::as<InSectionStmt>(child.get());
    if (!input) continue;
    for (const auto& matched : input->getInSectionLocationSequence())
      flags |= matched->elfObject()->getSectionFlags(matched->index());
  }
  return flags;
}

void InSectionStmt::print(int indentTab) const {
  printIndent(out(), indentTab);
  printWordOr(mLocationPattern, "<UNDEF>");
  out() << " (\n";
  if (empty()) {
    printIndent(out(), indentTab + 1) << "<NOT DEFINED>\n";
  } else {
    BlockStmt::print(indentTab + 1);
    if (!mInSectionLocation.empty()) printIndent(out(), indentTab + 2) << "Input sections:\n";
    for (const auto& matched : mInSectionLocation) {
      const ElfObject* object = matched->elfObject();
      // The address tells apart objects whose location text is the same, and std::to_string keeps
      // the index decimal whatever number base the stream holds.
      printIndent(out(), indentTab + 3) << "elfObject: " << static_cast<const void*>(object) << ": "
                                        << object->getLocation() << "; index = " << std::to_string(matched->index())
                                        << ": " << object->getSectionName(matched->index()) << "\n";
    }
  }
  printIndent(out(), indentTab) << ")\n";
}

AssignmentStmt::AssignmentStmt(std::shared_ptr<Word> symbol, std::shared_ptr<Expression> value)
    : Statement(Kind::assignment), mSymbol(std::move(symbol)), mValue(std::move(value)) {}

void AssignmentStmt::print(int indentTab) const {
  // strSymbol() supplies "*UNKNOWN*" for a null symbol, so no test is needed here.
  printIndent(out(), indentTab) << strSymbol() << " = ";
  printExpression(mValue);
  out() << "\n";
}

void ExprStmt::print(int indentTab) const {
  printIndent(out(), indentTab);
  printExpression(mExpr);
  out() << "\n";
}

void WordStmt::print(int indentTab) const {
  printIndent(out(), indentTab);
  printWordOr(mWord, "<UNDEF>");
  out() << "\n";
}

MemoryRegionStmt::MemoryRegionStmt(std::shared_ptr<Word> name, const std::string& attr,
                                   std::shared_ptr<Expression> origin, std::shared_ptr<Expression> length,
                                   const std::shared_ptr<Location>& location)
    : Statement(Kind::memoryRegion), mName(std::move(name)), mAttr(attr), mOrigin(std::move(origin)),
      mLength(std::move(length)), mLocation(location) {}

void MemoryRegionStmt::print(int indentTab) const {
  printIndent(out(), indentTab);
  printWordOr(mName, "<UNDEF>");
  // An empty attribute text drops the parentheses too, whereas a null origin or length still shows
  // as "<NULL>".
  if (!mAttr.empty()) out() << " (" << mAttr << ")";
  out() << " : " << " ORIGIN = ";
  printExpression(mOrigin);
  out() << "," << " LENGTH = ";
  printExpression(mLength);
  out() << "\n";
}

PHDRSStmt::PHDRSStmt(std::shared_ptr<Word> name, std::shared_ptr<Expression> type, bool fileHdr, bool pHdrs,
                     std::shared_ptr<Expression> lma, std::shared_ptr<Expression> flags,
                     const std::shared_ptr<Location>& location)
    : Statement(Kind::phdrs), mName(std::move(name)), mType(std::move(type)), mFileHdr(fileHdr), mPHdrs(pHdrs),
      mLMA(std::move(lma)), mFlags(std::move(flags)), mLocation(location) {}

// Optional parts appear only when set, so a header with just a name and a type lists those two. A
// null type is not skipped but shown as "<NULL>".
void PHDRSStmt::print(int indentTab) const {
  printIndent(out(), indentTab);
  printWordOr(mName, "<UNDEF>");
  out() << " ";
  printExpression(mType);
  if (mFileHdr) out() << " FILEHDR";
  if (mPHdrs) out() << " PHDRS";
  if (mLMA) {
    out() << " AT(";
    printExpression(mLMA);
    out() << ")";
  }
  if (mFlags) {
    out() << " FLAGS(";
    printExpression(mFlags);
    out() << ")";
  }
  out() << "\n";
}

}  // namespace qvld
