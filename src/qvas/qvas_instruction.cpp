// Table entries print as their name.
#include "qvas_instruction.h"

namespace qvas {

std::ostream& Instruction::print(std::ostream& out) const { return mName->print(out); }

}  // namespace qvas
