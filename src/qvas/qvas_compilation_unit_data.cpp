// The record of one assembly: empty tables, no target yet.
#include "qvas_compilation_unit_data.h"

namespace qvas {

CompilationUnitData::CompilationUnitData()
    : sectab(std::make_unique<Sectab>(&messageList)),
      symtab(std::make_unique<Symtab>()),
      reltab(std::make_unique<Reltab>()),
      secImgtab(std::make_unique<SecImageTab>()),
      sourceInfoList(std::make_unique<SourceInfoList>()) {}

}  // namespace qvas
