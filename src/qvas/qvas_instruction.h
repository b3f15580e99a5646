// Entries of the target's name table: machine commands and directives share
// one table, keyed by their interned names.
//
//   complete        ->  Command, tag CMD_COMPLETE, code 0, type 0, no result
//   .ifne / .if     ->  TerminatedDirective, tag DRV_IFNE, closed by DRV_ENDIF
//
// The tag alone tells the kinds apart: only commands carry CMD_* tags and only
// the .if family the conditional DRV_* tags, so the parser dispatches on it.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "qv_word_map.h"

namespace qvas {

using qv::WordSPtr;

class Instruction {
public:
  // DRV_ values name directive kinds, CMD_ values operand forms of commands.
  enum Tag : int {
    DRV_INITMEMORY = 0,
    DRV_SECTION = 1,
    DRV_SUBSECTION = 2,
    DRV_INCLUDE = 3,
    DRV_ALIGN = 4,
    DRV_P2ALIGN = 5,
    DRV_EQU = 6,
    DRV_EQUIV = 7,
    DRV_SET = 8,
    DRV_END = 9,
    DRV_ERR = 10,
    DRV_ERROR = 11,
    DRV_FAIL = 12,
    DRV_WARNING = 13,
    DRV_PRINT = 14,
    DRV_GLOBAL = 15,
    DRV_LOCAL = 16,
    DRV_WEAK = 17,
    DRV_SIZE = 18,
    DRV_TYPE = 19,
    DRV_SPACE = 20,
    DRV_FILL = 21,
    DRV_SLEB128 = 22,
    DRV_ULEB128 = 23,
    DRV_LCOMM = 24,
    DRV_COMM = 25,
    DRV_IFDEF = 26,
    DRV_IFNDEF = 27,
    DRV_IFB = 28,
    DRV_IFNB = 29,
    DRV_IFEQ = 30,
    DRV_IFNE = 31,
    DRV_IFEQS = 32,
    DRV_IFNES = 33,
    DRV_IFGE = 34,
    DRV_IFGT = 35,
    DRV_IFLE = 36,
    DRV_IFLT = 37,
    DRV_ELSE = 38,
    DRV_ELSEIF = 39,
    DRV_ENDIF = 40,
    DRV_FILE = 41,
    DRV_LOC = 42,
    CMD_ARG0 = 43,
    CMD_ARG1 = 44,
    CMD_ARG2 = 45,
    CMD_ARG_AND_IMM = 46,
    CMD_SETMODRG = 47,
    CMD_GETRG = 48,
    CMD_COMPLETE = 49,
  };

  Instruction(const WordSPtr& name, Tag tag) : mName(name), mTag(tag) {}
  virtual ~Instruction() = default;
  Instruction(const Instruction&) = delete;
  Instruction& operator=(const Instruction&) = delete;

  // Whether the command delivers a result into the switchboard.
  virtual bool hasResult() const { return false; }
  // Writes the name's spelling.
  virtual std::ostream& print(std::ostream& out) const;

  Tag tag() const { return mTag; }
  // Whether the entry is a machine command (a Command), not a directive.
  bool isCommand() const { return mTag >= CMD_ARG0; }
  const WordSPtr& name() const { return mName; }
  std::string asString() const { return mName->lexeme(); }

private:
  WordSPtr mName;
  Tag mTag;
};

// The encoding attributes of a machine command.
class CommandAttributes {
public:
  CommandAttributes(uint32_t code, uint32_t type, bool result = false)
      : mCode(code), mType(type), mResult(result) {}

  uint32_t code() const { return mCode; }
  uint32_t type() const { return mType; }
  bool result() const { return mResult; }

private:
  uint32_t mCode;  // operation code
  uint32_t mType;  // operand type
  bool mResult;    // delivers a result into the switchboard
};

class Command : public Instruction {
public:
  Command(const WordSPtr& name, Tag tag, const CommandAttributes& attributes)
      : Instruction(name, tag), mAttributes(attributes) {}

  bool hasResult() const override { return mAttributes.result(); }
  uint32_t code() const { return mAttributes.code(); }
  uint32_t type() const { return mAttributes.type(); }

private:
  CommandAttributes mAttributes;
};

}  // namespace qvas
