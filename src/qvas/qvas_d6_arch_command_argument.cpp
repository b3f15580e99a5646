// Listing forms of D6 operands; numbers are decimal, and views that a D6
// operand never has fall back to the generic forms ("<NUM:3; VIEW:4>").
#include "qvas_d6_arch_command_argument.h"

#include "qvas_arch_command.h"

namespace qvas {

std::ostream& D6ArchCommandNumberArgument::print(std::ostream& out) const {
  switch (view()) {
    case cavDIRECT_SWITCHBOARD: return out << '@' << std::dec << number();
    case cavDM_SWITCHBOARD: return out << "[ @" << std::dec << number() << " ]";
    case cavREGISTER: return out << '#' << std::dec << number();
    default: return ArchCommandNumberArgument::print(out);
  }
}

std::ostream& D6ArchCommandRefArgument::print(std::ostream& out) const {
  switch (view()) {
    case cavDIRECT_SWITCHBOARD: return out << '$' << std::dec << ref()->index();
    case cavDM_SWITCHBOARD: return out << "[ $" << std::dec << ref()->index() << " ]";
    default: return ArchCommandRefArgument::print(out);
  }
}

std::ostream& D6ArchCommandVArgument::print(std::ostream& out) const {
  switch (view()) {
    case cavDIRECT_EXP: return expr()->print(out);
    case cavDM_EXP: return expr()->print(out << "[ ") << " ]";
    case cavDIRECT_REGISTER_EXP: return expr()->print(out << '#' << std::dec << number() << ", ");
    case cavDM_REGISTER_EXP: return expr()->print(out << "[ #" << std::dec << number() << ", ") << " ]";
    default: return ArchCommandVArgument::print(out);
  }
}

}  // namespace qvas
