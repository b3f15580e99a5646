// The closing brackets the script parser still expects, one level per open
// source, so that brackets must balance within each file.
//
//   Terminator t;       // one empty level: top() == ' '
//   t.push('}');        // top() == '}'
//   t.pushLevel();      // an INCLUDEd file starts: empty() again
#pragma once

#include <list>
#include <memory>

namespace qvld {

struct TerminatorSequence {
  std::list<char> terms;  // innermost last
};

class Terminator {
public:
  Terminator();

  void pushLevel();
  // Drops the last level; a fresh empty one replaces the last one dropped.
  void popLevel();
  void push(char c);
  void pop();
  // The innermost expected bracket of the last level, ' ' when there is none.
  char top() const;
  bool empty() const;

private:
  std::list<std::unique_ptr<TerminatorSequence>> ts;
};

}  // namespace qvld
