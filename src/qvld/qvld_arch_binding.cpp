// Script binding: every symbol reference of the script is tied to the value
// version current at its place, assignments make versions, and "." gets one
// version per output section, input-section statement and data statement.
//
//   x = 1;  y = x;  x = 2;     -> y reads x's version 0 (1); x's current is 2
//   .data : { BYTE(1) BYTE(2) } -> "." versions: ABSOLUTE(.), 0, . + 1, . + 1
//
// MEMORY, REGION_ALIAS and PHDRS are evaluated here into the memory map and
// the program-header table.
#include <functional>
#include <iostream>
#include <vector>

#include "qv_assert.h"
#include "qvld_arch_code_gen.h"

namespace qvld {

namespace {

struct PhdrTypeName {
  const char* name;
  uint32_t type;
};

const PhdrTypeName kPhdrTypes[] = {
    {"PT_NULL", PT_NULL}, {"PT_LOAD", PT_LOAD},   {"PT_DYNAMIC", PT_DYNAMIC}, {"PT_INTERP", PT_INTERP},
    {"PT_NOTE", PT_NOTE}, {"PT_SHLIB", PT_SHLIB}, {"PT_PHDR", PT_PHDR},       {"PT_TLS", PT_TLS},
};

uint64_t dataStatementSize(int tag) {
  switch (tag) {
    case Token::TAG_OSCMD_BYTE: return 1;
    case Token::TAG_OSCMD_SHORT: return 2;
    case Token::TAG_OSCMD_LONG: return 4;
    case Token::TAG_OSCMD_QUAD: return 8;
    default: return 0;
  }
}

}  // namespace

void ArchCodeGen::appendLocationCounterVersion(const ExpressionSPtr& e, const WordSPtr& section) {
  mLocationCounter->setValue(e, section, false, SIZE_MAX);
}

// ". + n", "." bound to the current version of the location counter.
ExpressionSPtr ArchCodeGen::locationCounterPlus(uint64_t n) {
  auto dot = std::make_shared<ESNode>(mLinkerLocation, mLocationCounter->name(), false,
                                      mLocationCounter->currentValueIndex());
  mLocationCounter->value()->incRefCount(1);
  auto size = std::make_shared<ENNode>(static_cast<int64_t>(n), cvHEXADECIMAL, mLinkerLocation, mAbsWord);
  auto plus = std::make_shared<EONode>('+', mLinkerLocation, dot, size);
  return std::make_shared<Expression>(mLinkerLocation, plus);
}

// The references in written order (a condition, then the left operand, then
// the right), walked from an explicit stack: an operator chain is as deep
// as it is long.
void ArchCodeGen::evalScriptExpressionNode(const ENodeSPtr& root) {
  std::vector<ENode*> pending{root.get()};
  while (!pending.empty()) {
    ENode* node = pending.back();
    pending.pop_back();
    if (!node) continue;
    if (EONode::holds(*node)) {
      auto& op = static_cast<EONode&>(*node);
      pending.push_back(op.right().get());
      pending.push_back(op.left().get());
      if (ECNode::holds(*node)) pending.push_back(static_cast<ECNode&>(*node).cond().get());
      continue;
    }
    if (ESNode::holds(*node)) {
      auto& ref = static_cast<ESNode&>(*node);
      SymbolSPtr symbol = mGlobalSymtab->getWithAddSymbol(ref.symbol());
      ref.setValueIndex(symbol->currentValueIndex());
      symbol->value()->incRefCount(1);
    }
  }
}

bool ArchCodeGen::evalScriptExpression(const ExpressionSPtr& e, bool isNullExpressionValid) {
  if (e) {
    evalScriptExpressionNode(e->expressionNode());
    return true;
  }
  if (isNullExpressionValid) return true;
  error("qv-ld: internal error: evalScriptExpression\n");
  return false;
}

bool ArchCodeGen::evalScriptAssignment(AssignmentStmt* assignment, const WordSPtr& inclSection, bool hidden,
                                       bool provide) {
  const ExpressionSPtr& value = assignment->value();
  if (!value) {
    error("qv-ld: internal error: evalScriptAssignment\n");
    return false;
  }
  if (provide) {
    evalScriptExpression(value, false);
    mGlobalSymtab->addProvideSymbol(assignment->symbol(), value, inclSection, hidden);
    return true;
  }
  SymbolSPtr symbol = mGlobalSymtab->getWithAddSymbol(assignment->symbol());
  const uint32_t refCount = symbol->value()->refCount();
  evalScriptExpression(value, false);
  if (symbol->value()->refCount() != refCount || symbol->value(0)->shndx() != kShndxUndef) {
    symbol->setValue(value, inclSection, hidden, SIZE_MAX);
    return true;
  }
  // References bound before the first definition read that definition.
  symbol->value(0)->set(value, inclSection, hidden, kShndxScript);
  if (symbol->valueCount() > 1) symbol->setValue(value, inclSection, hidden, SIZE_MAX);
  return true;
}

bool ArchCodeGen::evalScriptOnlyExpressions(BlockStmt* block) {
  for (const StatementUPtr& child : *block)
    if (auto expr = Statement::as<ExprStmt>(child.get()))
      if (!evalScriptExpression(expr->expr(), false)) return false;
  return true;
}

bool ArchCodeGen::evalScriptComandExpressions(CommandStmt* cmd, const WordSPtr& inclSection) {
  const int tag = cmd->tag();
  if (tag == Token::TAG_CMD_HIDDEN || tag == Token::TAG_CMD_PROVIDE || tag == Token::TAG_CMD_PROVIDE_HIDDEN) {
    auto assignment = cmd->empty() ? nullptr : Statement::as<AssignmentStmt>(cmd->front().get());
    QV_ASSERT(assignment, "null pointer");
    return evalScriptAssignment(assignment, inclSection, tag != Token::TAG_CMD_PROVIDE,
                                tag != Token::TAG_CMD_HIDDEN);
  }
  return evalScriptOnlyExpressions(cmd);
}

bool ArchCodeGen::evalScriptOtherStatementExpressions(Statement* stmt, const WordSPtr& inclSection) {
  if (auto assignment = Statement::as<AssignmentStmt>(stmt))
    return evalScriptAssignment(assignment, inclSection, false, false);
  if (auto expr = Statement::as<ExprStmt>(stmt)) return evalScriptExpression(expr->expr(), false);
  if (auto block = Statement::as<BlockStmt>(stmt)) return evalScriptOnlyExpressions(block);
  QV_ASSERT(false, "invalid statement");
  return false;
}

bool ArchCodeGen::evalScriptOutSecDescExpressions(OutSectionStmt* section) {
  const WordSPtr& name = section->name();
  const size_t before = mLocationCounter->currentValueIndex();
  {
    auto dot = std::make_shared<ESNode>(mLinkerLocation, mLocationCounter->name(), false,
                                        mLocationCounter->currentValueIndex());
    mLocationCounter->value()->incRefCount(1);
    auto absolute = std::make_shared<EFNode>(Token::TAG_FUNC_ABSOLUTE, mLinkerLocation, dot);
    appendLocationCounterVersion(std::make_shared<Expression>(placeOfLocationCounter(before), absolute), mAbsWord);
    section->setLocationCounterCurrentValueIndex(mLocationCounter->currentValueIndex());
  }
  for (const ExpressionSPtr& e : {section->vma(), section->lma(), section->align(), section->subAlign()})
    if (!evalScriptExpression(e, true)) return false;

  auto zero = std::make_shared<ENNode>(0, cvDECIMAL, mLinkerLocation, name);
  appendLocationCounterVersion(std::make_shared<Expression>(mLinkerLocation, zero), name);

  for (const StatementUPtr& child : *section) {
    Statement* stmt = child.get();
    if (auto input = Statement::as<InSectionStmt>(stmt)) {
      // A statement that places nothing leaves "." where it was.
      if (input->empty() || input->getInSectionLocationSequence().empty()) continue;
      // No value until the layout places the statement's data.
      appendLocationCounterVersion(std::make_shared<Expression>(mLinkerLocation, nullptr), name);
      input->setLocationCounterValueIndex(mLocationCounter->currentValueIndex());
      continue;
    }
    if (auto cmd = Statement::as<CommandStmt>(stmt)) {
      const uint64_t size = dataStatementSize(cmd->tag());
      if (size == 0) {
        if (!evalScriptComandExpressions(cmd, name)) return false;
        continue;
      }
      if (!evalScriptOnlyExpressions(cmd)) return false;
      appendLocationCounterVersion(locationCounterPlus(size * cmd->size()), name);
      continue;
    }
    if (!evalScriptOtherStatementExpressions(stmt, name)) return false;
  }
  if (!evalScriptExpression(section->fill(), true)) return false;
  if (takesNoPartInLayout(section)) restoreLocationCounter(before);
  return true;
}

// A section that is not allocated (debug tables, notes, comments), named
// by a statement or not, and a statement that places nothing, lie outside
// the memory: after them "." is what it was before them, so that they move
// nothing behind them.
bool ArchCodeGen::takesNoPartInLayout(const OutSectionStmt* section) {
  if (section->content().input) return !(section->flags() & SHF_ALLOC);
  return section->holdsNothing();
}

void ArchCodeGen::restoreLocationCounter(size_t version) {
  auto dot = std::make_shared<ESNode>(mLinkerLocation, mLocationCounter->name(), false, version);
  Value* before = mLocationCounter->value(version);
  before->incRefCount(1);
  appendLocationCounterVersion(std::make_shared<Expression>(placeOfLocationCounter(version), dot),
                               before->inclSection());
}

// A version of "." that the linker makes from another one (the address a
// section starts at) stands where that one does: so that "." set to the
// address of a symbol whose section is placed later, `. = t_sym;`, is
// refused at that assignment.
LocationSPtr ArchCodeGen::placeOfLocationCounter(size_t version) {
  const Value* value = mLocationCounter->value(version);
  return value && value->expression() ? value->expression()->location() : mLinkerLocation;
}

bool ArchCodeGen::evalScriptSectionsExpressions(CommandStmt* sections) {
  for (const StatementUPtr& child : *sections) {
    bool ok;
    if (auto section = Statement::as<OutSectionStmt>(child.get())) {
      section->setTopLevelDotIndex(mTopLevelDotIndex);
      mTopLevelDotIndex = kUnboundValueIndex;
      ok = evalScriptOutSecDescExpressions(section);
    } else if (auto cmd = Statement::as<CommandStmt>(child.get())) {
      ok = evalScriptComandExpressions(cmd, mAbsWord);
      noteTopLevelStatement(cmd);
    } else {
      ok = evalScriptOtherStatementExpressions(child.get(), mAbsWord);
      noteTopLevelStatement(child.get());
    }
    if (!ok) return false;
  }
  return true;
}

// An assignment, PROVIDE or ASSERT outside the output sections takes the
// default region on to "." (DEBUG is qv-ld's own and takes nothing on).
void ArchCodeGen::noteTopLevelStatement(const Statement* stmt) {
  auto cmd = Statement::as<CommandStmt>(stmt);
  if (cmd && cmd->tag() != Token::TAG_CMD_HIDDEN && cmd->tag() != Token::TAG_CMD_PROVIDE &&
      cmd->tag() != Token::TAG_CMD_PROVIDE_HIDDEN)
    return;
  mTopLevelDotIndex = mLocationCounter->currentValueIndex();
}

// MEMORY and PHDRS hold their region and header statements as children.
bool ArchCodeGen::evalScriptExpressions(ProgStmt* prog) {
  std::function<bool(Statement*)> bind = [&](Statement* stmt) {
    if (auto region = Statement::as<MemoryRegionStmt>(stmt))
      return evalScriptExpression(region->origin(), false) && evalScriptExpression(region->length(), false);
    if (auto header = Statement::as<PHDRSStmt>(stmt))
      return evalScriptExpression(header->type(), true) && evalScriptExpression(header->lma(), true) &&
             evalScriptExpression(header->flags(), true);
    auto cmd = Statement::as<CommandStmt>(stmt);
    if (!cmd) {
      const bool ok = evalScriptOtherStatementExpressions(stmt, mAbsWord);
      noteTopLevelStatement(stmt);
      return ok;
    }
    if (cmd->tag() == Token::TAG_CMD_SECTIONS) return evalScriptSectionsExpressions(cmd);
    if (cmd->tag() != Token::TAG_CMD_MEMORY && cmd->tag() != Token::TAG_CMD_PHDRS) {
      const bool ok = evalScriptComandExpressions(cmd, mAbsWord);
      noteTopLevelStatement(cmd);
      return ok;
    }
    for (const StatementUPtr& child : *cmd)
      if (!bind(child.get())) return false;
    return true;
  };
  mTopLevelDotIndex = kUnboundValueIndex;
  for (const StatementUPtr& child : *prog)
    if (!bind(child.get())) return false;
  return true;
}

bool ArchCodeGen::evalScriptMemoryCommands(ProgStmt* prog) {
  for (const StatementUPtr& child : *prog) {
    auto cmd = Statement::as<CommandStmt>(child.get());
    if (!cmd) continue;
    MemoryMap& map = mSettings->mMemoryMap;
    if (cmd->tag() == Token::TAG_CMD_REGION_ALIAS) {
      QV_ASSERT(cmd->size() == 2, "REGION_ALIAS takes two names");
      auto alias = Statement::as<WordStmt>(cmd->front().get());
      auto region = Statement::as<WordStmt>(cmd->back().get());
      QV_ASSERT(alias && region, "null pointer");
      if (!map.addMemoryRegionAlias(alias->word(), cmd->location(), region->word())) {
        error(map.lastError() + "\n");
        return false;
      }
    } else if (cmd->tag() == Token::TAG_CMD_MEMORY) {
      for (const StatementUPtr& item : *cmd) {
        auto region = Statement::as<MemoryRegionStmt>(item.get());
        QV_ASSERT(region, "MEMORY holds memory regions only");
        uint64_t origin = 0;
        uint64_t length = 0;
        if (!eval_abs_expr(region->origin(), true, &origin) || !eval_expr(region->length(), true, &length))
          return false;
        // The whole LENGTH: the memory map refuses one beyond 32 bits.
        if (!map.addMemoryRegion(region->name(), region->attr(), origin, length, region->location())) {
          error(map.lastError() + "\n");
          return false;
        }
      }
    }
  }
  return true;
}

bool ArchCodeGen::evalScriptPHDRSCommands(ProgStmt* prog) {
  for (const StatementUPtr& child : *prog) {
    auto cmd = Statement::as<CommandStmt>(child.get());
    if (!cmd || cmd->tag() != Token::TAG_CMD_PHDRS) continue;
    for (const StatementUPtr& item : *cmd) {
      auto stmt = Statement::as<PHDRSStmt>(item.get());
      QV_ASSERT(stmt, "PHDRS holds program headers only");
      uint64_t type = 0;
      bool ok = false;
      bool named = false;
      if (auto ref = stmt->type() ? ENode::as<ESNode>(stmt->type()->expressionNode()) : nullptr) {
        for (const PhdrTypeName& t : kPhdrTypes)
          if (ref->symbol()->lexeme() == t.name) {
            type = t.type;
            named = ok = true;
          }
      }
      if (!named) ok = eval_expr(stmt->type(), true, &type);
      uint64_t lma = 0;
      uint64_t flags = 0;
      ok = ok && eval_abs_expr(stmt->lma(), true, &lma) && eval_expr(stmt->flags(), true, &flags);
      PHDRSPtr header = mSettings->mPHdrs.add(stmt->name(), static_cast<uint32_t>(type), false, false);
      if (!header) {
        ++mErrorCount;
        stmt->location()->print(std::cerr) << " error: redeclaration of PHDR '" << stmt->name()->lexeme() << "'\n";
        return false;
      }
      if (!ok) return false;
      if (stmt->lma()) header->setExplicitLMA(lma);
      if (stmt->flags()) header->setExplicitFlags(static_cast<uint32_t>(flags));
    }
  }
  return true;
}

}  // namespace qvld
