// Dispatch of the unit's sections to the target's checks, in table order.
#include "qvas_semantic.h"

#include "qv_assert.h"
#include "qvas_compilation_unit_data.h"
#include "qvas_section.h"

namespace qvas {

Semantic::Semantic(CompilationUnitData* cuData) : mCuData(cuData) {
  QV_ASSERT(cuData != nullptr, "null pointer");
}

Semantic::~Semantic() = default;

void Semantic::check() {
  for (const Section& section : *mCuData->sectab) {
    if (section.isText())
      checkTextSection(&section);
    else if (section.isData())
      checkDataSection(&section);
  }
}

}  // namespace qvas
