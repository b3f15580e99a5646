// The debugger's breakpoint, watchpoint and display lists: a singly linked
// list whose head (embedded in TInterface) holds no entry. A new entry takes
// the index of the entry then last plus one, so deleting the last entry lets
// the next one reuse its index.
//
//   Index|Enabled|Address| Name
//      1. true    0x20    sum.s:24
#pragma once

#include <cstdint>
#include <string>

class TBreakPointsList {
 public:
  static constexpr size_t kTextMax = 63;  // characters of Text kept

  TBreakPointsList();
  ~TBreakPointsList();  // a head frees every node after it
  TBreakPointsList(const TBreakPointsList&) = delete;
  TBreakPointsList& operator=(const TBreakPointsList&) = delete;

  // Head operations.
  bool Empty() const { return Next == nullptr; }
  // Appends `node` (owned from now on) with the next index; returns it.
  TBreakPointsList* Append(TBreakPointsList* node);
  // The node of that index, null when none.
  TBreakPointsList* Find(uint64_t index) const;
  // Unlinks and frees `node`; `Last` moves to its predecessor when it was last.
  void Remove(TBreakPointsList* node);
  void Clear();

  // Stores at most kTextMax characters of `text`.
  void SetText(const std::string& text);

  uint32_t Address = 0xFFFFFFFF;
  char Text[64] = {};
  bool Enabled = true;
  uint64_t Index = 0;
  int Kind = 0;  // 0 breakpoint (and display), 1 watchpoint
  TBreakPointsList* Next = nullptr;
  TBreakPointsList* First = this;
  TBreakPointsList* Last = this;
};
