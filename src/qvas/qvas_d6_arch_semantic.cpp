// The switchboard check walks each text section's commands in layout order.
// Commands of one paragraph come consecutively and in index order, so a ring
// of the last 63 commands finds the one a distance n points at: slot
// (index - n) mod 63, for 1 <= n <= index. The ring is never cleared: that
// rule keeps stale slots of earlier paragraphs from being read.
#include "qvas_d6_arch_semantic.h"

#include <string>

#include "qv_assert.h"
#include "qvas_compilation_unit_data.h"
#include "qvas_d6_architecture.h"
#include "qvas_instruction.h"
#include "qvas_section.h"

namespace qvas {

D6ArchSemantic::D6ArchSemantic(CompilationUnitData* cuData)
    : ArchSemantic(cuData), mArch(dynamic_cast<const D6Architecture*>(cuData->arch.get())) {
  QV_ASSERT(mArch != nullptr, "invalid architecture");
  mSwitchboardSpace = mArch->getSwitchboardSpace();
  mAvailableResult.resize(mSwitchboardSpace);
}

void D6ArchSemantic::checkTextSection(const Section* section) {
  QV_ASSERT(section != nullptr && section->isText(), "invalid section");
  const WordSPtr complete = mCuData->wordMap.get("complete");
  for (const DataBlock& block : *section) {
    for (const auto& item : block) {
      auto run = dataAs<CommandData>(item.get());
      if (run == nullptr) continue;
      for (const ArchCommandSPtr& command : *run) {
        if (command->name() == complete) continue;
        checkCommandArgs(command);
        mAvailableResult[command->index() % mSwitchboardSpace] = command;
      }
    }
  }
}

void D6ArchSemantic::checkCommandArgs(const ArchCommandSPtr& command) {
  for (const ArchCommandArgumentSPtr& arg : *command) {
    if (auto ref = argumentAs<ArchCommandRefArgument>(arg.get())) {
      if (command->index() - ref->ref()->index() > mSwitchboardSpace)
        mCuData->messageList.addError(command->location(), "switchboard reference is out of range");
      continue;
    }
    auto number = argumentAs<ArchCommandNumberArgument>(arg.get());
    if (number == nullptr) continue;  // value fields have no rules
    switch (number->view()) {
      case cavDIRECT_SWITCHBOARD:
      case cavDM_SWITCHBOARD: checkSwitchboardDistance(*command, number->number()); break;
      case cavREGISTER:
        if (mArch->getRegister(number->number()) == nullptr)
          mCuData->messageList.addError(command->location(),
                                        "no such register number '" + std::to_string(number->number()) + "'");
        break;
      case cavINVALID: break;  // the parser has reported it
      default: QV_ASSERT(false, "invalid switchboard argument");
    }
  }
}

void D6ArchSemantic::checkSwitchboardDistance(const ArchCommand& command, uint32_t distance) {
  if (distance > mSwitchboardSpace) {
    mCuData->messageList.addError(command.location(), "switchboard reference is out of range");
    return;
  }
  // Distance 0 (the implicit operand) and references before the paragraph are not tested.
  if (distance == 0 || distance > command.index()) return;
  const ArchCommandSPtr& source = mAvailableResult[(command.index() - distance) % mSwitchboardSpace];
  if (source == nullptr) return;
  const bool result = source->entry() != nullptr ? source->entry()->hasResult() : hasCommandResult(source->name());
  if (!result)
    mCuData->messageList.addError(command.location(), "switchboard reference to command without result");
}

}  // namespace qvas
