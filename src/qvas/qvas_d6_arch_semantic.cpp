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
  mAvailableResult.assign(mSwitchboardSpace, kNone);
}

void D6ArchSemantic::checkTextSection(const Section* section) {
  QV_ASSERT(section != nullptr && section->isText(), "invalid section");
  const qv::Word* complete = mCuData->wordMap.get("complete").get();
  for (const DataBlock& block : *section) {
    for (const auto& item : block) {
      auto run = dataAs<CommandData>(item.get());
      if (run == nullptr) continue;
      CommandData::Cursor commands = run->cursor();
      StoredCommand command;
      while (commands.next(command)) {
        if (command.name == complete) continue;
        checkCommandArgs(command);
        const bool result = command.entry != nullptr ? command.entry->hasResult() : hasCommandResult(*command.name);
        mAvailableResult[command.index % mSwitchboardSpace] = result ? kResult : kNoResult;
      }
    }
  }
}

void D6ArchSemantic::checkCommandArgs(const StoredCommand& command) {
  for (const CommandOperand& arg : command) {
    switch (arg.kind) {
      case ArgumentKind::ref:
        if (command.index - arg.number > mSwitchboardSpace)
          mCuData->messageList.addError(command.location(), "switchboard reference is out of range");
        continue;
      case ArgumentKind::number: break;
      default: continue;  // value fields have no rules
    }
    switch (arg.view) {
      case cavDIRECT_SWITCHBOARD:
      case cavDM_SWITCHBOARD: checkSwitchboardDistance(command, arg.number); break;
      case cavREGISTER:
        if (mArch->getRegister(arg.number) == nullptr)
          mCuData->messageList.addError(command.location(),
                                        "no such register number '" + std::to_string(arg.number) + "'");
        break;
      case cavINVALID: break;  // the parser has reported it
      default: QV_ASSERT(false, "invalid switchboard argument");
    }
  }
}

void D6ArchSemantic::checkSwitchboardDistance(const StoredCommand& command, uint32_t distance) {
  if (distance > mSwitchboardSpace) {
    mCuData->messageList.addError(command.location(), "switchboard reference is out of range");
    return;
  }
  // Distance 0 (the implicit operand) and references before the paragraph are not tested.
  if (distance == 0 || distance > command.index) return;
  if (mAvailableResult[(command.index - distance) % mSwitchboardSpace] == kNoResult)
    mCuData->messageList.addError(command.location(), "switchboard reference to command without result");
}

}  // namespace qvas
