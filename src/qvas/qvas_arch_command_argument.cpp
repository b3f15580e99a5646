// Generic listing forms of command operands; numbers are decimal.
//
//   <INVALID_ARGUMENT>    <NUM:3; VIEW:1>    <REF:0; VIEW:2>    <EXP:x+4; VIEW:4>
#include "qvas_arch_command_argument.h"

#include "qv_assert.h"
#include "qvas_arch_command.h"

namespace qvas {

// Prints each operand kind in its generic form and builds the two kinds that hold more than a
// number: a shared command or an expression.
std::ostream& ArchCommandArgument::print(std::ostream& out) const { return out << "<INVALID_ARGUMENT>"; }

std::ostream& ArchCommandNumberArgument::print(std::ostream& out) const {
  return out << "<NUM:" << std::dec << mNumber << "; VIEW:" << int(view()) << '>';
}

ArchCommandRefArgument::ArchCommandRefArgument(const std::shared_ptr<ArchCommand>& ref, D6CommandArgumentView view)
    : ArchCommandArgument(kKind, view, 0), mRef(ref) {
  QV_ASSERT(ref != nullptr, "null pointer");
}

std::ostream& ArchCommandRefArgument::print(std::ostream& out) const {
  return out << "<REF:" << std::dec << mRef->index() << "; VIEW:" << int(view()) << '>';
}

// One value word follows the command word.
namespace {

// Checks the pointer before the initializer of mExpr reads through it. The expression is moved
// out, and the record left behind is freed with the constructor's parameter.
Expression&& takeExpression(const ExpressionUPtr& expr) {
  QV_ASSERT(expr != nullptr, "null pointer");
  return std::move(*expr);
}

}  // namespace

ArchCommandVArgument::ArchCommandVArgument(ExpressionUPtr expr, D6CommandArgumentView view, uint32_t reg)
    : ArchCommandArgument(kKind, view, 4), mRegister(reg), mExpr(takeExpression(expr)) {}

std::ostream& ArchCommandVArgument::print(std::ostream& out) const {
  // The base is set to decimal after the expression is printed, since a base changed on the stream
  // would otherwise stay in force for the view.
  mExpr.print(out << "<EXP:");
  return out << "; VIEW:" << std::dec << int(view()) << '>';
}

}  // namespace qvas
