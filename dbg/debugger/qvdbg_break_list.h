// The debugger's breakpoint, watchpoint and display lists: a singly linked
// list whose head (embedded in TInterface) holds no entry.
//
//   Index|Enabled|Address| Name
//      1. true    0x20    sum.s:24
#pragma once

#include <cstdint>

class TBreakPointsList {
 public:
  TBreakPointsList();
  ~TBreakPointsList();  // a head frees every node after it
  TBreakPointsList(const TBreakPointsList&) = delete;
  TBreakPointsList& operator=(const TBreakPointsList&) = delete;

  uint32_t Address = 0xFFFFFFFF;
  char Text[64] = {};
  bool Enabled = true;
  uint64_t Index = 0;
  int Kind = 0;  // 0 breakpoint (and display), 1 watchpoint
  TBreakPointsList* Next = nullptr;
  TBreakPointsList* First = this;
  TBreakPointsList* Last = this;
};
