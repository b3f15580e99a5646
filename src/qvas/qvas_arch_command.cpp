// Listing text of a command: "add_l @1, #GPR2, 0x4".
#include "qvas_arch_command.h"

#include "qv_assert.h"

namespace qvas {

void ArchCommand::addArgument(const ArchCommandArgumentSPtr& arg) {
  QV_ASSERT(arg != nullptr, "null pointer");
  mArgs.push_back(arg);
  mWidth += arg->width();
}

std::ostream& ArchCommand::print(std::ostream& out) const {
  mName->print(out) << ' ';
  const char* separator = "";
  for (const auto& arg : mArgs) {
    arg->print(out << separator);
    separator = ", ";
  }
  return out;
}

}  // namespace qvas
