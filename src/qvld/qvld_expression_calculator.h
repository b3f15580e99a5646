// Evaluation of linker-script expressions during the layout.
//
//   ExpressionCalculator calc(symtab, absWord, &phdrs, &memoryMap, &sections, false);
//   calc.calculate(expr.get());      // ". + SIZEOF(.text)" -> ENNode 0x140 "*ABS*"
//   if (expr->isCalculationError()) std::cerr << expr->calculationError();
//
// A value is a signed 64-bit number relative to a section ("*ABS*":
// absolute); a relative value becomes absolute by adding its output
// section's VMA where an operation needs it. The tree is replaced in place:
// computed subtrees by value nodes, a successful expression by one value
// node. Messages go into the innermost expression being calculated.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "qvld_expression.h"
#include "qvld_globalsymtab.h"

namespace qvld {

class MemoryMap;
class MemoryRegion;
class OutSecFullData;
class OutSectionMap;
class PHDRS;

// What the layout knows beyond the output-section map while it runs. A
// calculation that needs the address of a section the layout has not
// reached asks it to place that section ahead of its turn, which it does
// when the section's own address expression can be calculated now. And an
// object's symbol, until its section has an address, lies at an offset in
// the output section that holds its input section, once that input
// section has its place there.
class LayoutQueries {
public:
  enum class Place { asWritten, known, unknown };

  // True when `section` has its VMA now.
  virtual bool placeAhead(const WordSPtr& section) = 0;
  // Where `value`, the number of an object's symbol, lies: `known`, the
  // output section and the offset in it; `unknown`, the output section that
  // holds it but has not placed it yet; `asWritten`, held by none (an
  // absolute symbol), relative to the section it names.
  virtual Place objectSymbolPlace(const Symbol& symbol, const Value& value, WordSPtr* section, int64_t* offset) = 0;

protected:
  ~LayoutQueries() = default;
};

class ExpressionCalculator {
public:
  ExpressionCalculator(const GlobalSymtabSPtr& globalSymtab, const WordSPtr& absWord, PHDRS* phdrs,
                       MemoryMap* memoryMap, OutSectionMap* outSectionMap, bool isOnlyConstantExpression);
  ExpressionCalculator(const GlobalSymtabSPtr& globalSymtab, const WordSPtr& absWord, bool isOnlyConstantExpression);

  void init(const GlobalSymtabSPtr& globalSymtab, const WordSPtr& absWord, PHDRS* phdrs, MemoryMap* memoryMap,
            OutSectionMap* outSectionMap, bool isOnlyConstantExpression);
  // `section`: the output section the expression is written in (null: the
  // top level); a plain number there is an offset in it.
  void calculate(Expression* expression, const WordSPtr& section = nullptr);
  // The offset in output section `section` that the calculated value of
  // `expression` names: a value relative to that section and a plain number
  // as they are, an address (or a value relative to another section) less
  // the section's VMA. False, with the error stored in the expression, when
  // a VMA is not known.
  bool offsetInSection(Expression* expression, const WordSPtr& section, int64_t* offset);
  // The address the calculated value of `expression` names: an absolute
  // value as it is, a value relative to a section that section's VMA plus
  // the offset (the root becomes that address). False, with the error
  // stored in the expression, when the VMA is not known; an error an
  // earlier try stored is dropped first.
  bool addressOf(Expression* expression, int64_t* address);
  // Null: the output-section map alone answers.
  void setLayout(LayoutQueries* layout) { mLayout = layout; }
  // A tentative calculation (sizes before any address) that may fail now
  // and be done again later takes a PROVIDEd value only from the entry's
  // first version with a value: a later one could be taken only because
  // the first one's value is not known yet.
  void setTentative(bool tentative) { mIsTentative = tentative; }

private:
  using ENNodeSPtr = std::shared_ptr<ENNode>;
  using EONodeSPtr = std::shared_ptr<EONode>;

  ENodeSPtr calculate(const ENodeSPtr& eNode, bool& isOk);
  ENodeSPtr calculateChain(const EONodeSPtr& top, bool& isOk);
  ENodeSPtr calculateNumber(const ENodeSPtr& eNode, bool& isOk);
  ENodeSPtr calculateCondition(const std::shared_ptr<ECNode>& node, bool& isOk);
  ENodeSPtr calculateSymbol(const std::shared_ptr<ESNode>& node, bool& isOk);
  static ENNodeSPtr objectNumber(const Value& value);
  bool placeObjectNumber(const Symbol& symbol, const Value& value, const ESNode& reference, ENNode* number);
  ENodeSPtr compute(const EONodeSPtr& node);
  ENodeSPtr opCompute(const EONodeSPtr& node);
  bool convertArgsForOperation(ENNode* leftNumber, ENNode* rightNumber);
  bool addressTaken(const ENNode* absolute) const;
  bool convertForComparison(ENNode* leftNumber, ENNode* rightNumber);
  bool convertToAbsolute(ENNode* number);
  std::shared_ptr<OutSecFullData> getOutSecFullData(const WordSPtr& name);
  bool getOutSecVMA(const WordSPtr& name, uint64_t& vma);
  std::shared_ptr<MemoryRegion> getMemoryRegion(const WordSPtr& name);

  ENodeSPtr eval_absolute(const EONodeSPtr& node);
  ENodeSPtr eval_addr(const EONodeSPtr& node);
  ENodeSPtr eval_align(const EONodeSPtr& node);
  ENodeSPtr eval_alignof(const EONodeSPtr& node);
  ENodeSPtr eval_assert(const EONodeSPtr& node);
  ENodeSPtr eval_defined(const EONodeSPtr& node);
  ENodeSPtr eval_length(const EONodeSPtr& node);
  ENodeSPtr eval_loadaddr(const EONodeSPtr& node);
  ENodeSPtr eval_min_max(const EONodeSPtr& node);
  ENodeSPtr eval_next(const EONodeSPtr& node);
  ENodeSPtr eval_origin(const EONodeSPtr& node);
  ENodeSPtr eval_segment_start(const EONodeSPtr& node);
  ENodeSPtr eval_sizeof(const EONodeSPtr& node);

  // Symbol values, calculated nested in the expression that refers to them.
  bool calculateNested(const Value& value, bool markCalculating);
  void precalculateDependencies(const Value& value);
  // The value, and in `name` the symbol whose value it is.
  const Value* pendingDependency(Expression* expression, WordSPtr* name) const;
  bool isBeingCalculated(const Value& value) const;
  void undefinedSymbol(const ESNode& reference);
  void definitionLoop(const ESNode& reference, const Value& value);

  // Stores the error `text` as a whole diagnostic (qvld_diagnostic.h) in
  // the expression being calculated, at `place`, else at the expression's.
  void error(const std::string& text, const qv::Location* place = nullptr);
  // Stores the diagnostics of a nested calculation as they are.
  void passUp(const std::string& diagnostics);
  bool hasError() const;
  bool isAbsolute(const ENNode& number) const { return !number.section() || number.section() == mAbsWord; }
  ENNodeSPtr absoluteNumber(int64_t value, bool hexadecimal, const LocationSPtr& location) const;
  ENNodeSPtr addressNumber(uint64_t address, const LocationSPtr& location) const;
  // The name argument of a function; null, with an error stored, when it is missing.
  WordSPtr denotation(const ENodeSPtr& node);

  std::vector<Expression*> mExpression;
  std::vector<WordSPtr> mSection;  // the section each of mExpression is written in
  // The symbols whose values are being calculated nested, outermost first,
  // with their value expressions: the names of a loop of definitions.
  std::vector<std::pair<const Expression*, WordSPtr>> mNestedSymbol;
  // Symbol values that failed during the current outermost calculation: the
  // layout does not change within it, so they would fail again the same way.
  std::set<const Expression*> mFailed;
  WordSPtr mAbsWord;
  GlobalSymtabSPtr mGlobalSymtab;
  PHDRS* mPHdrs = nullptr;
  MemoryMap* mMemoryMap = nullptr;
  OutSectionMap* mOutSectionMap = nullptr;
  LayoutQueries* mLayout = nullptr;
  bool mIsOnlyConstantExpression = false;
  bool mIsTentative = false;
};

}  // namespace qvld
