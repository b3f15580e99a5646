// Data sections pass unchecked; result flags come from the instruction table.
#include "qvas_arch_semantic.h"

#include "qv_assert.h"
#include "qvas_compilation_unit_data.h"
#include "qvas_section.h"

namespace qvas {

void ArchSemantic::checkDataSection(const Section* section) {
  QV_ASSERT(section != nullptr && section->isData(), "invalid section");
}

bool ArchSemantic::hasCommandResult(const qv::WordSPtr& name) const { return hasCommandResult(*name); }

bool ArchSemantic::hasCommandResult(const qv::Word& name) const {
  const Instruction* instruction = mCuData->arch->getInstruction(name);
  QV_ASSERT(instruction != nullptr, "null pointer");
  return instruction->hasResult();
}

}  // namespace qvas
