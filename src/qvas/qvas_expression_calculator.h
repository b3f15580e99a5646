// Folds expression trees in place into their results.
//
//   .set a, 1
//   .long a + 2 * 3     ->  the number 7 in "*ABS*"
//   .long label + 4     ->  a number in label's block, 4 past the label
//   .long undef - 1     ->  the reference undef with offset -1
//
// A calculated expression's root is a single node: an absolute number, a
// number relative to a data block of a section, or a reference to a symbol
// (undefined, common, in a mergeable section, or equated to such a one; in
// the values the image writes, also a weak one) with a constant offset.
// Symbol references follow the definition they name and are calculated in
// place too; definition loops are reported.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qv_location.h"
#include "qv_word_map.h"
#include "qvas_token.h"

namespace qvas {

class CompilationUnitData;
class ENNode;
class ENode;
class EONode;
class ESNode;
class Expression;
class MessageList;
class Section;
class Symbol;
class Symtab;

// An absolute number: its bits, and whether they hold an IEEE 754 double.
struct AbsoluteValue {
  int64_t bits;
  bool real;
};

enum class FoldError { none, divisionByZero, operandTypes };

// One operator over absolute numbers, as the calculator folds it.
FoldError foldBinary(int op, const AbsoluteValue& left, const AbsoluteValue& right, AbsoluteValue& result);
FoldError foldPrefix(int op, const AbsoluteValue& operand, AbsoluteValue& result);

// The value and view that calculating `e` would leave in its root, when `e`
// is a tree of absolute numbers and operators that folds without an error;
// false, with `e` untouched, otherwise. It leaves the tree as it is, so it
// costs no allocation.
bool FoldAbsoluteTree(const Expression& e, int64_t* value, ConstantView* view);

class ExpressionCalculator {
public:
  ExpressionCalculator(const Section* absSection, const Symtab* symtab, MessageList& messageList);

  // Calculates `e`, which stands in `section` ("*ABS*" or null where there is
  // none); true when its root is now the result.
  bool calculate(Expression* e, const Section* section, bool printErrors);

  // From now on a reference to a weak symbol with an address stays a
  // reference (alone or plus or minus a number), for the values that the
  // image writes with their relocations; symbol definitions still fold it.
  void keepWeakReferences() { mKeepsWeakReferences = true; }

  // Calculates definition `valueIndex` of a symbol and tells what a reference
  // to it becomes: the definition, whose root replaces the reference, or null
  // to keep the reference. `ok` tells success.
  Expression* calculate(const Symbol& symbol, size_t valueIndex, bool& ok);

private:
  bool calculate_(Expression* e);
  std::shared_ptr<ENode> calculate_(const std::shared_ptr<ENode>& node, bool& ok);
  std::shared_ptr<ENode> calculateSymbol(const std::shared_ptr<ESNode>& node, bool& ok);
  std::shared_ptr<ENode> foldSymbol(const std::shared_ptr<ESNode>& node, const Symbol& symbol, bool& ok);
  static bool isWeakAddress(const Symbol& symbol, const ENode& folded);
  void foldWeakOperands(EONode& node, bool& ok);
  std::shared_ptr<ENode> calculateLabel(const std::shared_ptr<ESNode>& node, const Symbol& symbol, bool& ok);
  std::shared_ptr<ENode> compute(const std::shared_ptr<EONode>& node, bool& ok);
  std::shared_ptr<ENode> computePrefix(const std::shared_ptr<EONode>& node, bool& ok);
  std::shared_ptr<ENode> computeAbsolute(const std::shared_ptr<EONode>& node, bool& ok);
  std::shared_ptr<ENode> computeRelocatable(const std::shared_ptr<EONode>& node, bool& ok);
  std::shared_ptr<ENode> computeWithSymbol(const std::shared_ptr<EONode>& node, bool& ok);
  std::string getOperandSection(const std::shared_ptr<ESNode>& node);
  // The symbol a reference names.
  const Symbol& symbolOf(const ESNode& node) const;

  // Each records its message (while messages are on) and returns false.
  bool setError(const std::string& text);
  bool setError(const qv::LocationSPtr& location, const std::string& text);
  bool setError(const std::shared_ptr<EONode>& node, const std::string& leftSection,
                const std::string& rightSection);
  bool setError(const std::shared_ptr<EONode>& node, const std::string& operandSections);

  const Section* mAbsSection;
  const Symtab* mSymtab;
  MessageList& mMessageList;
  std::vector<Expression*> mExprStack;
  bool mIsPrintError;
  const Section* mSavedSection;
  bool mKeepsWeakReferences;
  // Nodes being calculated, nested through symbol definitions; bounded so
  // that long definition chains cannot exhaust the stack.
  uint32_t mDepth;
};

// The two passes that run once all sections are formed: every data and
// command value expression, then every symbol's size and latest value (a
// symbol still without a binding becomes local when its value lies in a
// section, else global).
void calculateSectionExpressions(CompilationUnitData& unit);
void calculateSymbolValues(CompilationUnitData& unit);

}  // namespace qvas
