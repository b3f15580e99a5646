// The code generator's frame: construction, the stage order of generate(),
// the evaluation of script expressions and the fate of the output file.
#include "qvld_arch_code_gen.h"

#include <cstdio>
#include <iostream>

#include "qv_assert.h"

namespace qvld {

ArchCodeGen::ArchCodeGen(Settings* settings, const InputFileList* inputFile, const GlobalSymtabSPtr& globalSymtab)
    : mSettings(settings), mInputFile(inputFile), mGlobalSymtab(globalSymtab) {
  QV_ASSERT(mSettings && mInputFile && mGlobalSymtab, "null pointer");
  // Words come from the settings' word map, and "*ABS*" is the section word used wherever an
  // expression belongs to no output section.
  mAbsWord = mSettings->mWordMap.get("*ABS*");
  mAnyFile = mSettings->mWordMap.get("*");
  // "." is an ordinary entry of the global symbol table. A script reference to "." looked up there
  // by name therefore finds the same symbol whose versions the binding stage appends.
  mLocationCounter = mGlobalSymtab->getWithAddSymbol(mSettings->mWordMap.get("."));
  mLinkerLocation = std::make_shared<Location>("qv-ld");
}

ArchCodeGen::~ArchCodeGen() { closeOutput(); }

// The stream is closed before the commit so that buffered bytes reach the file first. A failed
// commit is counted as an error as well as returned.
bool ArchCodeGen::publishOutputs() {
  if (mOut) mOut->close();
  if (mOutputs.commit()) return true;
  error("qv-ld: fatal error: can't write '" + mOutputs.failedTarget() + "': " + mOutputs.error() + "\n");
  return false;
}

void ArchCodeGen::closeOutput() {
  ipm.discard();
  idm.discard();
  if (mOut) mOut->close();
  mOut.reset();
  mOutputs.discard();
}

// The text is printed as it stands, so the caller supplies the newline. The result is the new
// error count, never 0 for a first error.
int ArchCodeGen::error(const std::string& text) {
  std::cerr << text;
  return ++mErrorCount;
}

int ArchCodeGen::generate() {
  if (!mSettings->mEntry.empty()) report(Severity::warning, "entry point not supported: ignore");
  ProgStmt* prog = &mSettings->mProgStmt;
  // The chain stops at the first stage that returns false. Binding comes before MEMORY and PHDRS
  // are evaluated because their expressions may name symbols, which need a version index before
  // they can be calculated.
  const bool ok = allocateInputSections() && evalScriptExpressions(prog) && evalScriptMemoryCommands(prog) &&
                  evalScriptPHDRSCommands(prog) && eval_outSections_stage1() &&
                  evalProcessorSpecificOperations() && eval_outSections_stage2() && eval_outSections_stage3() &&
                  checkMemoryLayout() && recalculateObjectSymbolValues() && calculateScriptExpressions() &&
                  evalScriptOtherCommands(prog) && build_got_plt_table() && buildImage();
  ElfObject::closeFileAgain();
  // A stage can return true and still have counted an error, so both are tested before the text
  // image is written.
  if (ok && mErrorCount == 0 && mSettings->mDoTCOM) outputTextImage();
  // A stage that stopped the link has said why; never let a stop pass as success.
  if (!ok && mErrorCount == 0) error("qv-ld: internal error: the link stopped without a message\n");
  return mErrorCount;
}

WordSPtr ArchCodeGen::scriptSymbolSection(const Symbol* symbol) const {
  auto it = mScriptSymbolSection.find(symbol);
  return it != mScriptSymbolSection.end() ? it->second : mAbsWord;
}

// One calculator serves every calculation in turn, each finished before the
// next begins, so that its stacks are not grown anew for every expression.
ExpressionCalculator& ArchCodeGen::calculator(bool isOnlyConstantExpression) {
  if (!mCalculator)
    mCalculator = std::make_unique<ExpressionCalculator>(mGlobalSymtab, mAbsWord, isOnlyConstantExpression);
  // This runs for a reused calculator too, so the constant-only flag of the previous calculation
  // does not carry over.
  mCalculator->init(mGlobalSymtab, mAbsWord, &mSettings->mPHdrs, &mSettings->mMemoryMap, &mOutSectionMap,
                    isOnlyConstantExpression);
  mCalculator->setLayout(this);
  return *mCalculator;
}

bool ArchCodeGen::eval_expr(const ExpressionSPtr& e, bool isOnlyConstantExpression, uint64_t* value,
                            const WordSPtr& section) {
  // A missing expression succeeds with 0. A caller that must tell "absent" from "0" tests the
  // pointer itself, as the PHDRS code does for the load address and flags.
  if (value) *value = 0;
  if (!e) return true;
  ExpressionCalculator& calc = calculator(isOnlyConstantExpression);
  calc.calculate(e.get(), section);
  if (e->isCalculationWarning()) std::cerr << e->calculationWarning();
  if (e->isCalculationError()) {
    error(e->calculationError());
    return false;
  }
  // The calculation reduces the tree in place, so success leaves a single number node at the root.
  auto number = ENode::as<ENNode>(e->expressionNode());
  if (!number) {  // a bare name or an empty tree
    error(diagnostic(Severity::error, "nonconstant expression", e->location()));
    return false;
  }
  if (value) *value = static_cast<uint64_t>(number->value());
  return true;
}

bool ArchCodeGen::eval_abs_expr(ExpressionSPtr e, bool isOnlyConstantExpression, uint64_t* value,
                                const WordSPtr& section) {
  if (!e) {
    if (value) *value = 0;
    return true;
  }
  // The wrapper goes into the shared Expression itself, not a copy: after the call an origin
  // written 0x1000 is held as ABSOLUTE(0x1000), reduced if the calculation succeeds.
  auto absolute = std::make_shared<EFNode>(Token::TAG_FUNC_ABSOLUTE, e->location(), e->expressionNode());
  e->setExpressionNode(absolute);
  return eval_expr(e, isOnlyConstantExpression, value, section);
}

bool ArchCodeGen::tryEvalExpr(const ExpressionSPtr& e, uint64_t* value, bool isOnlyConstantExpression) {
  if (!e) return eval_expr(e, isOnlyConstantExpression, value);
  ExpressionCalculator& calc = calculator(isOnlyConstantExpression);
  calc.calculate(e.get());
  // Failure here prints nothing, counts nothing and leaves *value unwritten, so a caller may try
  // again later.
  if (e->isCalculationError() || !ENode::as<ENNode>(e->expressionNode())) return false;
  return eval_expr(e, isOnlyConstantExpression, value);  // calculated: its warnings and its value
}

bool ArchCodeGen::eval_address(const ExpressionSPtr& e, bool quiet, uint64_t* value) {
  *value = 0;
  if (!e) return true;
  ExpressionCalculator& calc = calculator(false);
  calc.calculate(e.get());
  int64_t address = 0;
  const bool ok = !e->isCalculationError() && calc.addressOf(e.get(), &address);
  // A quiet failure drops the warnings too and leaves *value at 0.
  if (!ok && quiet) return false;
  if (e->isCalculationWarning()) std::cerr << e->calculationWarning();
  if (!ok) {
    error(e->calculationError());
    return false;
  }
  *value = static_cast<uint64_t>(address);
  return true;
}

const std::vector<OutSectionStmt*>& ArchCodeGen::outSectionStatements() const {
  // The list is built once, in script order across all SECTIONS commands, and holds plain pointers
  // into the statement tree. Output section statements added after the first call would not appear
  // in it.
  if (mOutSectionStatementsKnown) return mOutSectionStatements;
  std::vector<OutSectionStmt*>& result = mOutSectionStatements;
  result.clear();
  for (const StatementUPtr& top : mSettings->mProgStmt) {
    auto cmd = Statement::as<CommandStmt>(top.get());
    if (!cmd || cmd->tag() != Token::TAG_CMD_SECTIONS) continue;
    for (const StatementUPtr& child : *cmd)
      if (auto section = Statement::as<OutSectionStmt>(child.get())) result.push_back(section);
  }
  mOutSectionStatementsKnown = true;
  return result;
}

OutSecFullDataSPtr ArchCodeGen::outSection(const OutSectionStmt* stmt) const {
  // A section already tied to the statement wins; otherwise name and index together form the key.
  if (stmt->outSection()) return stmt->outSection();
  return mOutSectionMap.get(stmt->name(), stmt->index());
}

QVpD6_CG::QVpD6_CG(Settings* settings, const InputFileList* inputFile, const GlobalSymtabSPtr& globalSymtab)
    : ArchCodeGen(settings, inputFile, globalSymtab) {
  mPUCount = 4;
  mTarget = 0x8200;
  mTargetEndian = ELFDATA2LSB;
}

}  // namespace qvld
