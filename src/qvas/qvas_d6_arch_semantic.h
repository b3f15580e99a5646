// Switchboard rules of the D6: a command may address only the results of
// the 63 commands before it in its paragraph, and only commands that deliver
// a result; register operands must name a register.
//
//   p:  add_l @1, @2
//       wr_l @1, [ @2 ]
//       sub_l @1, @2       ; error: switchboard reference to command without result
//       complete
#pragma once

#include <cstdint>
#include <vector>

#include "qvas_arch_semantic.h"
#include "qvas_data.h"

namespace qvas {

class D6Architecture;

class D6ArchSemantic : public ArchSemantic {
public:
  explicit D6ArchSemantic(CompilationUnitData* cuData);

protected:
  void checkTextSection(const Section* section) override;
  void checkCommandArgs(const StoredCommand& command);

private:
  // What the command at a ring slot delivers; kNone before any command.
  enum Slot : uint8_t { kNone, kNoResult, kResult };

  void checkSwitchboardDistance(const StoredCommand& command, uint32_t distance);

  const D6Architecture* mArch;
  uint32_t mSwitchboardSpace;
  // For each command index modulo the switchboard space, whether the last
  // command checked with that index delivers a result: the ones a
  // reference can reach.
  std::vector<Slot> mAvailableResult;
};

}  // namespace qvas
