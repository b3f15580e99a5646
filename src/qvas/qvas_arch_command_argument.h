// Operands of a parsed machine command.
//
//   add_l @1, [ #GPR2, 8 ]
//
// gives a number operand (distance 1, view cavDIRECT_SWITCHBOARD) and a value
// operand (register GPR2, expression 8, view cavDM_REGISTER_EXP). A value
// operand takes one 32-bit word after the command word; the others take none.
// The target's kinds override `print` with their source-like forms; the
// forms here are the generic ones, e.g. "<NUM:3; VIEW:1>".
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>

#include "qvas_expression.h"

namespace qvas {

class ArchCommand;

// How an operand was written.
enum D6CommandArgumentView : int8_t {
  cavINVALID = 0,
  cavDIRECT_SWITCHBOARD = 1,   // @n
  cavDM_SWITCHBOARD = 2,       // [ @n ]
  cavREGISTER = 3,             // #reg
  cavDIRECT_EXP = 4,           // value
  cavDM_EXP = 5,               // [ value ]
  cavDIRECT_REGISTER_EXP = 6,  // #reg, value
  cavDM_REGISTER_EXP = 7,      // [ #reg, value ]
};

// The plain operand stands for a value field that could not be parsed.
class ArchCommandArgument {
public:
  explicit ArchCommandArgument(D6CommandArgumentView view, uint32_t width = 0)
      : mWidth(width), mView(view) {}
  virtual ~ArchCommandArgument() = default;
  ArchCommandArgument(const ArchCommandArgument&) = delete;
  ArchCommandArgument& operator=(const ArchCommandArgument&) = delete;

  // Bytes the operand adds after the command word.
  virtual uint32_t width() const { return mWidth; }
  virtual void setWidth(uint32_t width) { mWidth = width; }
  virtual std::ostream& print(std::ostream& out) const;

  D6CommandArgumentView view() const { return mView; }

private:
  uint32_t mWidth;
  D6CommandArgumentView mView;
};

// A switchboard distance or a register number.
class ArchCommandNumberArgument : public ArchCommandArgument {
public:
  ArchCommandNumberArgument(uint32_t number, D6CommandArgumentView view)
      : ArchCommandArgument(view), mNumber(number) {}

  uint32_t number() const { return mNumber; }
  std::ostream& print(std::ostream& out) const override;

private:
  uint32_t mNumber;
};

// A switchboard reference written with a command label.
class ArchCommandRefArgument : public ArchCommandArgument {
public:
  ArchCommandRefArgument(const std::shared_ptr<ArchCommand>& ref, D6CommandArgumentView view);

  const std::shared_ptr<ArchCommand>& ref() const { return mRef; }
  std::ostream& print(std::ostream& out) const override;

private:
  std::shared_ptr<ArchCommand> mRef;
};

// A value field: one expression, written as a word after the command word.
class ArchCommandVArgument : public ArchCommandArgument {
public:
  ArchCommandVArgument(ExpressionUPtr expr, D6CommandArgumentView view);

  Expression* expr() const { return mExpr.get(); }
  std::ostream& print(std::ostream& out) const override;

private:
  ExpressionUPtr mExpr;
};

using ArchCommandArgumentSPtr = std::shared_ptr<ArchCommandArgument>;

}  // namespace qvas
