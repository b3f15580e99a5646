// Operands of D6 commands, by the command's tag:
//
//   CMD_ARG1         op                 (first operand: implicit @0)
//   CMD_ARG2         @sb, op  |  value, value
//   CMD_ARG_AND_IMM  @sb, expression    (a 6-bit immediate)
//   CMD_SETMODRG     [#reg, op]
//   CMD_GETRG        [#reg]
//
// where op is @sb, [ @sb ], value, [ value ], #reg[, value] or [ #reg[, value] ].
#include "qvas_d6_arch_parser.h"

#include <unordered_set>
#include <vector>

#include "qv_assert.h"
#include "qv_pool.h"
#include "qvas_architecture.h"
#include "qvas_compilation_unit_data.h"
#include "qvas_d6_arch_command_argument.h"
#include "qvas_d6_architecture.h"
#include "qvas_expression_calculator.h"
#include "qvas_helpers.h"
#include "qvas_message_list.h"
#include "qvas_section.h"
#include "qvas_symbol.h"

namespace qvas {

namespace {

// Whether the value of `e` is known before the sections are formed: every
// symbol it names, directly or through the definitions of the symbols it
// names, is defined by now, and no label (a number in a section other than
// *ABS* or *COMMON*) is among them. Past a few hundred nodes the answer is
// no, which keeps the test cheap for every command.
bool isKnownBeforeForming(const Expression& e, const Symtab& symtab) {
  constexpr size_t kMaxNodes = 256;
  std::vector<const ENode*> pending{e.eNode().get()};
  std::unordered_set<const Expression*> seen;
  for (size_t visited = 0; !pending.empty(); ++visited) {
    if (visited == kMaxNodes) return false;
    const ENode* node = pending.back();
    pending.pop_back();
    if (auto op = nodeAs<EONode>(node)) {
      if (op->left()) pending.push_back(op->left().get());
      if (op->right()) pending.push_back(op->right().get());
    } else if (auto ref = nodeAs<ESNode>(node)) {
      const Symbol* symbol = ref->symbol() ? ref->symbol() : symtab.getExistingSymbol(ref->symName());
      const Expression* definition = symbol ? symbol->value(ref->valueIndex()) : nullptr;
      if (definition == nullptr) return false;
      if (seen.insert(definition).second) pending.push_back(definition->eNode().get());
    } else if (auto number = nodeAs<ENNode>(node)) {
      if (!number->getSection()->isAbs() && !number->getSection()->isCommon()) return false;
    }
  }
  return true;
}

}  // namespace

void D6ArchParser::parseOneArgCommand(const ArchCommandSPtr& command) {
  command->addArgument(numberArgument(0, cavDIRECT_SWITCHBOARD));
  command->addArgument(parseSecondArgument(true));
  isNewLine();
}

// Either the first operand is a switchboard reference, or both are value fields.
void D6ArchParser::parseTwoArgCommand(const ArchCommandSPtr& command) {
  if (mLook->tag() == sPrefix) {
    command->addArgument(parseSwitchBoardArgument(false));
    checkAndMovenPast(',', "comma and second argument");
    command->addArgument(parseSecondArgument(true));
  } else {
    command->addArgument(parseSecondArgument(false));
    checkAndMovenPast(',', "comma and V2 field");
    command->addArgument(parseSecondArgument(false));
  }
  isNewLine();
}

void D6ArchParser::parseArgAndImmCommand(const ArchCommandSPtr& command) {
  if (isNotSwitchBoard()) return;
  command->addArgument(parseSwitchBoardArgument(false));
  checkAndMovenPast(',', "comma and second argument");
  ArchCommandArgumentSPtr arg = createCommandVArgument(0, parseExpression(), cavDIRECT_EXP);
  arg->setWidth(0);  // the immediate goes into the command word itself
  command->addArgument(arg);
  isNewLine();
  if (const auto* value = argumentAs<ArchCommandVArgument>(arg.get())) checkImmediate(*value->expr());
}

// Calculated on a copy: the operand itself stays for the evaluation pass
// after forming, which gives the writer its value. The test is made only
// when the value is known by now; the calculator folds the definitions of
// the symbols it meets in place, and doing so for a symbol defined further
// down, or for labels whose offsets are not fixed yet, would spoil them.
void D6ArchParser::checkImmediate(const Expression& imm) {
  if (!isKnownBeforeForming(imm, *mCuData->symtab)) return;
  Expression copy(imm.location(), CopyENodeTree(imm.eNode()));
  ExpressionCalculator calculator(mAbsSection, mCuData->symtab.get(), messages());
  if (!calculator.calculate(&copy, mCurSection, true)) return;
  if (static_cast<uint32_t>(getResult(&copy, 4)) > qv::D6_FIELD_MASK)
    messages().addWarning(imm.location(), "constant value for this command cannot be larger than 6 bit");
}

void D6ArchParser::parseSetModRGCommand(const ArchCommandSPtr& command) {
  if (mLook->tag() == rPrefix) {
    command->addArgument(parseRegisterArgument());
    checkAndMovenPast(',', "comma");
    command->addArgument(parseSecondArgument(true));
  }
  isNewLine();
}

void D6ArchParser::parseGetRGCommand(const ArchCommandSPtr& command) {
  if (mLook->tag() == rPrefix) command->addArgument(parseRegisterArgument());
  isNewLine();
}

ArchCommandArgumentSPtr D6ArchParser::parseSecondArgument(bool enableSB) {
  if (enableSB && mLook->tag() == sPrefix) return parseSwitchBoardArgument(false);
  if (mLook->tag() != '[') return parseVField(false);

  move();
  ArchCommandArgumentSPtr arg =
      enableSB && mLook->tag() == sPrefix ? parseSwitchBoardArgument(true) : parseVField(true);
  if (isNotTag(']', "']'"))
    moven(']');
  else
    move();
  return arg;
}

ArchCommandArgumentSPtr D6ArchParser::parseSwitchBoardArgument(bool isDM) {
  QV_ASSERT(mLook->tag() == sPrefix, "no switchboard prefix");
  const D6CommandArgumentView view = isDM ? cavDM_SWITCHBOARD : cavDIRECT_SWITCHBOARD;
  move();
  const TokenSPtr operand = mLook;
  movePastPrefixOperand();

  if (operand->tag() == Token::TAG_ID) {
    const auto* id = static_cast<const IdToken*>(operand.get());
    auto labelled = paragraphCommandNumberByLabel.find(id->word());
    if (labelled != paragraphCommandNumberByLabel.end())
      return std::allocate_shared<D6ArchCommandRefArgument>(qv::PoolAllocator<D6ArchCommandRefArgument>(),
                                                            labelled->second, view);
    messages().addError(id->location(), "undefined paragraph command number label " + quoted(id->asString()));
    return numberArgument(0, view);
  }
  const auto* number = operand->tag() == Token::TAG_NUMBER ? static_cast<const NumberToken*>(operand.get()) : nullptr;
  if (number && !number->isReal() && !number->isLiteral() && number->value() >= 0)
    return numberArgument(static_cast<uint32_t>(number->value()), view);
  messages().addError(operand->location(), "expected integer absolute number after '@', got " +
                                               quoted(operand->asString()));
  return numberArgument(0, view);
}

ArchCommandArgumentSPtr D6ArchParser::parseRegisterArgument() {
  const ArchRegister* reg = parseAndGetRegisterArgument();
  return reg != nullptr ? numberArgument(reg->number(), cavREGISTER) : numberArgument(0, cavINVALID);
}

// Register number 0 in a value field means "no register", so PSW cannot be
// added to a value.
ArchCommandArgumentSPtr D6ArchParser::parseVField(bool isDM) {
  // "[ ]" and "[ #reg ]" stand for the value 0.
  auto parseValue = [&] {
    return isDM && mLook->tag() == ']' ? getEmptyExpression(mLook->location()) : parseExpression();
  };
  if (mLook->tag() != rPrefix) return createCommandVArgument(0, parseValue(), isDM ? cavDM_EXP : cavDIRECT_EXP);

  qv::LocationSPtr regLocation;
  const ArchRegister* reg = parseAndGetRegisterArgument(&regLocation);
  if (reg == nullptr || reg->number() == rnPSW) {
    if (reg != nullptr)
      messages().addError(regLocation, "register " + quoted(reg->name()->lexeme()) +
                                           " cannot be added to a value: register number 0 means no register");
    move(kNewLine);
    return numberArgument(0, cavINVALID);
  }
  if (mLook->tag() == ',') move();
  return createCommandVArgument(reg->number(), parseValue(), isDM ? cavDM_REGISTER_EXP : cavDIRECT_REGISTER_EXP);
}

ArchCommandArgumentSPtr D6ArchParser::createCommandVArgument(uint32_t number, ExpressionUPtr expr,
                                                             D6CommandArgumentView view) {
  if (!expr) return std::make_shared<ArchCommandArgument>(cavINVALID);
  return std::allocate_shared<D6ArchCommandVArgument>(qv::PoolAllocator<D6ArchCommandVArgument>(), number,
                                                      std::move(expr), view);
}

// Number operands never change once made, so commands share one per
// distance or register and view.
ArchCommandArgumentSPtr D6ArchParser::numberArgument(uint32_t number, D6CommandArgumentView view) {
  const int viewCode = view;
  if (viewCode < 0 || size_t(viewCode) >= kSharedViews || number >= kSharedNumbers)
    return std::make_shared<D6ArchCommandNumberArgument>(number, view);
  const size_t slot = size_t(viewCode) * kSharedNumbers + number;
  if (!mNumberArguments[slot]) mNumberArguments[slot] = std::make_shared<D6ArchCommandNumberArgument>(number, view);
  return mNumberArguments[slot];
}

}  // namespace qvas
