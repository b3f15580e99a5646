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

// The class of an operand, so that the hot paths test it without dynamic_cast.
enum class ArgumentKind : uint8_t { invalid, number, ref, value };

// The plain operand stands for a value field that could not be parsed.
class ArchCommandArgument {
public:
  static constexpr ArgumentKind kKind = ArgumentKind::invalid;

  explicit ArchCommandArgument(D6CommandArgumentView view, uint32_t width = 0)
      : ArchCommandArgument(kKind, view, width) {}
  virtual ~ArchCommandArgument() = default;
  ArchCommandArgument(const ArchCommandArgument&) = delete;
  ArchCommandArgument& operator=(const ArchCommandArgument&) = delete;

  // Bytes the operand adds after the command word.
  virtual uint32_t width() const { return mWidth; }
  virtual void setWidth(uint32_t width) { mWidth = width; }
  virtual std::ostream& print(std::ostream& out) const;

  D6CommandArgumentView view() const { return mView; }
  ArgumentKind kind() const { return mKind; }

protected:
  ArchCommandArgument(ArgumentKind kind, D6CommandArgumentView view, uint32_t width)
      : mWidth(width), mView(view), mKind(kind) {}

private:
  uint32_t mWidth;
  D6CommandArgumentView mView;
  const ArgumentKind mKind;
};

// The operand as a T (one of the classes below), or null when it is another
// kind or null.
template <class T>
const T* argumentAs(const ArchCommandArgument* arg) {
  return arg != nullptr && arg->kind() == T::kKind ? static_cast<const T*>(arg) : nullptr;
}

// A switchboard distance or a register number.
class ArchCommandNumberArgument : public ArchCommandArgument {
public:
  static constexpr ArgumentKind kKind = ArgumentKind::number;

  ArchCommandNumberArgument(uint32_t number, D6CommandArgumentView view)
      : ArchCommandArgument(kKind, view, 0), mNumber(number) {}

  uint32_t number() const { return mNumber; }
  std::ostream& print(std::ostream& out) const override;

private:
  uint32_t mNumber;
};

// A switchboard reference written with a command label.
class ArchCommandRefArgument : public ArchCommandArgument {
public:
  static constexpr ArgumentKind kKind = ArgumentKind::ref;

  ArchCommandRefArgument(const std::shared_ptr<ArchCommand>& ref, D6CommandArgumentView view);

  const std::shared_ptr<ArchCommand>& ref() const { return mRef; }
  std::ostream& print(std::ostream& out) const override;

private:
  std::shared_ptr<ArchCommand> mRef;
};

// A value field: one expression, written as a word after the command word,
// plus the number of the register added to it (0: none).
class ArchCommandVArgument : public ArchCommandArgument {
public:
  static constexpr ArgumentKind kKind = ArgumentKind::value;

  ArchCommandVArgument(ExpressionUPtr expr, D6CommandArgumentView view, uint32_t reg = 0);

  // The value, calculated in place after the sections are formed.
  Expression* expr() const { return &mExpr; }
  uint32_t registerNumber() const { return mRegister; }
  std::ostream& print(std::ostream& out) const override;

private:
  uint32_t mRegister;
  // Held in the operand itself, not in a record of its own.
  mutable Expression mExpr;
};

using ArchCommandArgumentSPtr = std::shared_ptr<ArchCommandArgument>;

}  // namespace qvas
