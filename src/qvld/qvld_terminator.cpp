// Stack of expected closing brackets, by source level.
#include "qvld_terminator.h"

namespace qvld {

// Each method works on the last level alone, so ts must hold at least one; the constructor opens
// the first.
Terminator::Terminator() { pushLevel(); }

void Terminator::pushLevel() { ts.push_back(std::make_unique<TerminatorSequence>()); }

void Terminator::popLevel() {
  ts.pop_back();
  // Without a fresh level the next ts.back() would read an empty list.
  if (ts.empty()) pushLevel();
}

void Terminator::push(char c) { ts.back()->terms.push_back(c); }

void Terminator::pop() {
  if (!ts.back()->terms.empty()) ts.back()->terms.pop_back();
}

char Terminator::top() const { return ts.back()->terms.empty() ? ' ' : ts.back()->terms.back(); }

bool Terminator::empty() const { return ts.back()->terms.empty(); }

}  // namespace qvld
