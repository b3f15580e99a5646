// Paragraph state of the target parser: labels open paragraphs in text
// sections, commands are numbered and recorded, `complete` closes them.
//
//   .text
//   p:  add_l @1, @2       ; paragraph opens at p, command index 0
//       complete           ; appended with index 1; the paragraph closes
//       sub_l @1, @2       ; error: command 'sub_l' is outside the paragraph
#include "qvas_arch_parser.h"

#include "qv_assert.h"
#include "qv_pool.h"
#include "qvas_architecture.h"
#include "qvas_compilation_unit_data.h"
#include "qvas_message_list.h"
#include "qvas_section.h"

namespace qvas {

// Tracks paragraphs through paragraphCommandCount: negative means none is open, 0 means open but
// still empty, and a positive value is both the number of commands so far and the index of the
// next. A label in a text section opens a paragraph, command labels wait in a list, and the next
// command is built, given its operands, handed to the section and then bound to those labels. The
// `complete` command ends the paragraph and forgets its labels.
ArchParser::ArchParser(const Options* options, CompilationUnitData* cuData) : Parser(options, cuData) {}

ArchParser::~ArchParser() = default;

void ArchParser::eval__EOF__(qv::LocationSPtr location) {
  // A paragraph that was opened but holds no commands passes without this error.
  if (paragraphCommandCount > 0)
    messages().addError(location, "missing 'complete' command at the end of paragraph");
  Parser::eval__EOF__(location);
}

void ArchParser::evalLabel(const std::shared_ptr<IdToken>& id) {
  Parser::evalLabel(id);
  if (!mCurSection->isText()) return;
  // At a count of 0 neither branch runs, so several labels in a row can stand before the first
  // command of one paragraph.
  if (paragraphCommandCount < 0)
    paragraphCommandCount = 0;
  else if (paragraphCommandCount > 0)
    messages().addWarning(id->location(),
                          "ignore label " + quoted(id->asString()) + " because it is placed inside the paragraph");
}

void ArchParser::evalMark(const std::shared_ptr<IdToken>& id) {
  if (paragraphCommandCount < 0) {
    messages().addWarning(id->location(),
                          "paragraph command label " + quoted(id->asString()) + " is outside the paragraph, ignore");
    return;
  }
  // The command does not exist yet, so only the word is kept; several labels may wait for the same
  // command.
  curParagraphCommandLabels.push_back(id->word());
}

void ArchParser::parseCommand(const Command* command, qv::LocationSPtr location) {
  // Commands are written only into text sections, so one placed elsewhere,
  // even inside an open paragraph, is refused here.
  if (paragraphCommandCount < 0 || !mCurSection->isText()) {
    // The section decides the message first: in a data section the command gets the "execute
    // section" text whether or not a paragraph is open.
    const bool outside = paragraphCommandCount < 0 && mCurSection->isText();
    messages().addError(location, "command " + quoted(command->asString()) +
                                      (outside ? " is outside the paragraph" : " must be placed in execute section"));
    move(kNewLine);
    // Labels waiting for the refused command are dropped, or they would attach to the next
    // accepted one.
    curParagraphCommandLabels.clear();
    return;
  }

  if (command->tag() == Instruction::CMD_COMPLETE) {
    parseCompleteCommand(command, location);
  } else {
    auto archCommand = newCommand(location, command, mCuData->arch->commandWidth());
    // Operands come before addCommand because each one adds to the width, and the section packs
    // the command as it stands when it receives it.
    parseOperands(command, archCommand);
    mCurSection->addCommand(archCommand);
    ++paragraphCommandCount;
    // Binding comes after the operands are parsed, so until then the map holds earlier commands
    // only. A label used twice in a paragraph ends up naming the later command.
    for (const WordSPtr& label : curParagraphCommandLabels) paragraphCommandNumberByLabel[label] = archCommand;
  }
  curParagraphCommandLabels.clear();
}

void ArchParser::parseCompleteCommand(const Command* command, const qv::LocationSPtr& location) {
  if (paragraphCommandCount > 0) {
    // After commands 0 and 1 this one gets index 2 and takes no bytes in the image.
    mCurSection->addCommand(newCommand(location, command, 0));
    paragraphCommandNumberByLabel.clear();
    // Back to the closed state: the next command is refused until a label in a text section opens
    // another paragraph.
    paragraphCommandCount = -1;
  } else {
    messages().addWarning(location, "empty paragraph");
  }
  isNewLine();
}

// Needs an open paragraph, as parseCommand ensures: a count of -1 would turn into index
// 4294967295. The count is not raised here but by the caller, once the command is stored.
ArchCommandSPtr ArchParser::newCommand(const qv::LocationSPtr& location, const Command* command, uint32_t width) {
  auto archCommand = std::allocate_shared<ArchCommand>(qv::PoolAllocator<ArchCommand>(), location, command->name(),
                                                       width, static_cast<uint32_t>(paragraphCommandCount));
  archCommand->setEntry(command);
  return archCommand;
}

// CMD_COMPLETE has no case because parseCommand handles it before coming here.
void ArchParser::parseOperands(const Command* command, const ArchCommandSPtr& archCommand) {
  switch (command->tag()) {
    case Instruction::CMD_ARG0: parseNullArgCommand(archCommand); break;
    case Instruction::CMD_ARG1: parseOneArgCommand(archCommand); break;
    case Instruction::CMD_ARG2: parseTwoArgCommand(archCommand); break;
    case Instruction::CMD_ARG_AND_IMM: parseArgAndImmCommand(archCommand); break;
    case Instruction::CMD_SETMODRG: parseSetModRGCommand(archCommand); break;
    case Instruction::CMD_GETRG: parseGetRGCommand(archCommand); break;
    default: QV_ASSERT(false, "unhandled command");
  }
}

void ArchParser::parseNullArgCommand(const ArchCommandSPtr&) { isNewLine(); }

void ArchParser::parseOneArgCommand(const ArchCommandSPtr&) { QV_ASSERT(false, "not implemented"); }
void ArchParser::parseTwoArgCommand(const ArchCommandSPtr&) { QV_ASSERT(false, "not implemented"); }
void ArchParser::parseArgAndImmCommand(const ArchCommandSPtr&) { QV_ASSERT(false, "not implemented"); }
void ArchParser::parseSetModRGCommand(const ArchCommandSPtr&) { QV_ASSERT(false, "not implemented"); }
void ArchParser::parseGetRGCommand(const ArchCommandSPtr&) { QV_ASSERT(false, "not implemented"); }

ArchCommandArgumentSPtr ArchParser::parseSwitchBoardArgument(bool) { QV_ASSERT(false, "not implemented"); }
ArchCommandArgumentSPtr ArchParser::parseRegisterArgument() { QV_ASSERT(false, "not implemented"); }
ArchCommandArgumentSPtr ArchParser::parseVField(bool) { QV_ASSERT(false, "not implemented"); }
ArchCommandArgumentSPtr ArchParser::parseSecondArgument(bool) { QV_ASSERT(false, "not implemented"); }

// True means the error is already reported and the line given up, so a caller only has to return.
bool ArchParser::isNotSwitchBoard() {
  if (mLook->tag() == sPrefix) return false;
  messages().addError(mLook->location(), "expected switchboard reference, got " + quoted(mLook->asString()));
  move(kNewLine);
  return true;
}

void ArchParser::movePastPrefixOperand() {
  // A line end stays the current token, so an operand missing after its prefix does not draw in
  // the next line.
  if (mLook->tag() != kNewLine) move();
}

// Expects the register prefix as the current token. Accepts a name or a number after it and
// returns null once an error is reported; `where` receives the operand's position even then.
const ArchRegister* ArchParser::parseAndGetRegisterArgument(qv::LocationSPtr* where) {
  QV_ASSERT(mLook->tag() == rPrefix, "no register prefix");
  move();
  // Holds the token itself, since mLook is another one by the time the operand is examined.
  const TokenSPtr operand = mLook;
  if (where != nullptr) *where = operand->location();
  movePastPrefixOperand();

  if (operand->tag() == Token::TAG_ID) {
    const auto* id = static_cast<const IdToken*>(operand.get());
    const ArchRegister* reg = mCuData->arch->getRegister(*id->word());
    if (reg == nullptr) messages().addError(id->location(), "no such register " + quoted(id->asString()));
    return reg;
  }
  const auto* number = operand->tag() == Token::TAG_NUMBER ? static_cast<const NumberToken*>(operand.get()) : nullptr;
  // Reals, literals and negative numbers fall through to the last error; `#3` passes and is looked
  // up as register 3.
  if (number && !number->isReal() && !number->isLiteral() && number->value() >= 0) {
    const uint32_t n = static_cast<uint32_t>(number->value());
    const ArchRegister* reg = mCuData->arch->getRegister(n);
    if (reg == nullptr)
      messages().addError(number->location(), "no such register  number " + quoted(std::to_string(n)));
    return reg;
  }
  messages().addError(operand->location(), "expected integer absolute number after '#', got " +
                                               quoted(operand->asString()));
  return nullptr;
}

}  // namespace qvas
