// Listing text of a command: "add_l @1, #GPR2, 0x4".
#include "qvas_arch_command.h"

#include "qv_assert.h"

namespace qvas {

// Builds a command from its mnemonic, base width and paragraph index; addArgument then appends
// operands and grows the width by what each one adds. The location is copied by value, so
// location() makes a fresh record at every call.
ArchCommand::ArchCommand(const LocationSPtr& location, const WordSPtr& name, uint32_t width, uint32_t index)
    : mName(name), mIndex(index), mWidth(static_cast<uint16_t>(width)), mHasLocation(location != nullptr) {
  QV_ASSERT(width <= UINT16_MAX, "command too wide");
  if (location) mWhere = *location;
}

LocationSPtr ArchCommand::location() const {
  return mHasLocation ? std::make_shared<qv::Location>(mWhere) : nullptr;
}

void ArchCommand::addArgument(const ArchCommandArgumentSPtr& arg) {
  QV_ASSERT(arg != nullptr, "null pointer");
  QV_ASSERT(mArgCount < kMaxArguments, "too many command arguments");
  mArgs[mArgCount++] = arg;
  // The sum is checked in 64 bits before it is narrowed: 4 and 4 give 8.
  QV_ASSERT(mWidth + uint64_t(arg->width()) <= UINT16_MAX, "command too wide");
  mWidth = static_cast<uint16_t>(mWidth + arg->width());
}

std::ostream& ArchCommand::print(std::ostream& out) const {
  mName->print(out) << ' ';
  const char* separator = "";
  for (const auto& arg : *this) {
    arg->print(out << separator);
    separator = ", ";
  }
  return out;
}

}  // namespace qvas
