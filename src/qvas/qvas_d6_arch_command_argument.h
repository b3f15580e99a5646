// D6 operands, with their listing forms as the source writes them.
//
//   abs_l @3              ->  abs_l @0, @3          (implicit switchboard operand 0)
//   wr_l @x, [ #GPR2, 8 ] ->  wr_l $0, [ #9, 8 ]    (x labels command 0; GPR2 is 9)
//
// A D6 value operand also carries the register added to its value (0: none).
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>

#include "qvas_arch_command_argument.h"

namespace qvas {

// A switchboard distance (@n, [ @n ]) or a register operand (#reg).
class D6ArchCommandNumberArgument : public ArchCommandNumberArgument {
public:
  using ArchCommandNumberArgument::ArchCommandNumberArgument;
  std::ostream& print(std::ostream& out) const override;
};

// A switchboard reference written with a command label (@x, [ @x ]).
class D6ArchCommandRefArgument : public ArchCommandRefArgument {
public:
  using ArchCommandRefArgument::ArchCommandRefArgument;
  std::ostream& print(std::ostream& out) const override;
};

// A value field: value, [ value ], #reg, value or [ #reg, value ].
class D6ArchCommandVArgument : public ArchCommandVArgument {
public:
  D6ArchCommandVArgument(uint32_t number, ExpressionUPtr expr, D6CommandArgumentView view)
      : ArchCommandVArgument(std::move(expr), view, number) {}

  // The register added to the value; 0 when none.
  uint32_t number() const { return registerNumber(); }
  std::ostream& print(std::ostream& out) const override;
};

}  // namespace qvas
