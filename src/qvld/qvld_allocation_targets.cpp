// Output-section statements during the input-section allocation (see
// qvld_allocation_targets.h).
#include "qvld_allocation_targets.h"

#include <elf.h>

#include <algorithm>

#include "qvld_token.h"

namespace qvld {

namespace {

// Keys of a fresh numbering lie this far apart; an orphan placed after a
// statement takes at most one step of the room behind it, so that a long
// run of orphans placed one after the other renumbers seldom.
constexpr uint64_t kGap = uint64_t(1) << 32;
// A fresh gap holds 65536 such steps, so about 65,000 orphans can follow one another before the
// step has to shrink by halves.
constexpr uint64_t kStep = uint64_t(1) << 16;

bool isSections(const Statement* stmt) {
  auto cmd = Statement::as<CommandStmt>(stmt);
  return cmd && cmd->tag() == Token::TAG_CMD_SECTIONS;
}

// A backslash counts too: a name with an escape differs from the text it matches, so an exact
// lookup would miss it.
bool hasWildcard(const std::string& name) {
  for (char c : name)
    if (c == '*' || c == '?' || c == '[' || c == '\\') return true;
  return false;
}

size_t classIndex(FlagClass flagClass) { return static_cast<size_t>(flagClass); }

}  // namespace

// The order of the tests is the precedence: writable code counts as executable, and without
// SHF_ALLOC the other bits are ignored.
FlagClass flagClass(uint64_t flags) {
  if (!(flags & SHF_ALLOC)) return FlagClass::notAllocated;
  if (flags & SHF_EXECINSTR) return FlagClass::executable;
  if (flags & SHF_WRITE) return FlagClass::writable;
  return FlagClass::readOnly;
}

// Keeps plain pointers and iterators into the program, so its statements must outlive this object
// and their iterators must survive later insertions.
AllocationTargets::AllocationTargets(ProgStmt& prog) : mProg(prog) {
  for (const StatementUPtr& top : mProg) {
    if (!isSections(top.get())) continue;
    auto command = static_cast<CommandStmt*>(top.get());
    for (auto it = command->begin(); it != command->end(); ++it)
      if (auto stmt = Statement::as<OutSectionStmt>(it->get())) {
        mWritten.push_back(stmt);
        // For a repeated name emplace keeps the first statement; the later ones are still in
        // mWritten.
        mWrittenByName.emplace(stmt->strName(), stmt);
        stmt->allocation() = OutSectionStmt::Allocation{command, it, 0, 0};
      }
  }
  renumber();
}

OutSectionStmt* AllocationTargets::writtenNamed(const std::string& name) const {
  auto found = mWrittenByName.find(name);
  return found == mWrittenByName.end() ? nullptr : found->second;
}

const AllocationTargets::Home* AllocationTargets::homeNamed(const std::string& name) const {
  auto found = mHomeByName.find(name);
  return found == mHomeByName.end() ? nullptr : &found->second;
}

void AllocationTargets::takesLeftOvers(OutSectionStmt* section, InSectionStmt* input) {
  const std::string& name = section->name()->lexeme();
  if (hasWildcard(name))
    mWildcardHomes.push_back({section, input});
  else
    mHomeByName.emplace(name, Home{section, input});
}

// Entries sort by key first, so the greatest one is the last in script order.
OutSectionStmt* AllocationTargets::last(FlagClass flagClass) const {
  const std::set<Entry>& members = mByClass[classIndex(flagClass)];
  return members.empty() ? nullptr : members.rbegin()->second;
}

// Flags only accumulate, so a statement can change class more than once: SHF_ALLOC moves it from
// notAllocated to readOnly, and a later writable section moves it on to writable. The stored key
// must be the one it was entered with, or the erase would miss the old entry.
void AllocationTargets::received(OutSectionStmt* stmt, uint64_t flags) {
  OutSectionStmt::Allocation& info = stmt->allocation();
  const FlagClass before = flagClass(info.flags);
  info.flags |= flags;
  const FlagClass after = flagClass(info.flags);
  if (before == after) return;
  const Entry entry(info.key, stmt);
  mByClass[classIndex(before)].erase(entry);
  mByClass[classIndex(after)].insert(entry);
}

// The orphan must already stand in the command, since renumber() reaches it only by walking the
// program. Its first statement must be the input-section statement, as the cast is unchecked.
void AllocationTargets::inserted(OutSectionStmt* orphan, CommandStmt* command, BlockStmt::iterator at) {
  orphan->allocation() = OutSectionStmt::Allocation{command, at, 0, 0};
  takesLeftOvers(orphan, static_cast<InSectionStmt*>(orphan->front().get()));
  if (!keyBetweenNeighbours(orphan, command, at)) renumber();
}

void AllocationTargets::enter(OutSectionStmt* stmt, uint64_t key) {
  OutSectionStmt::Allocation& info = stmt->allocation();
  info.key = key;
  // The hint suits renumber(), whose keys ascend; for a key in the middle it costs only time. The
  // key must be unused, or the map would keep the older statement.
  mByKey.emplace_hint(mByKey.end(), key, stmt);
  mByClass[classIndex(flagClass(info.flags))].insert(Entry(key, stmt));
}

// Only keys change. The flags stay in each statement, and enter() rebuilds the classes from them.
void AllocationTargets::renumber() {
  mByKey.clear();
  for (std::set<Entry>& members : mByClass) members.clear();
  uint64_t key = 0;
  for (const StatementUPtr& top : mProg) {
    if (!isSections(top.get())) continue;
    for (const StatementUPtr& child : *static_cast<CommandStmt*>(top.get()))
      if (auto stmt = Statement::as<OutSectionStmt>(child.get())) enter(stmt, key += kGap);
  }
}

// A key between those of the statements around `at` in script order; false
// when there is no room, or no neighbour in the command to start from.
bool AllocationTargets::keyBetweenNeighbours(OutSectionStmt* orphan, CommandStmt* command, BlockStmt::iterator at) {
  uint64_t low = 0;
  uint64_t high = 0;
  bool bounded = false;
  bool found = false;
  // Searches backwards from the orphan for the nearest output-section statement, passing over
  // other kinds of statement.
  for (auto it = at; it != command->begin() && !found;) {
    if (auto stmt = Statement::as<OutSectionStmt>((--it)->get())) {
      low = key(stmt);
      found = true;
    }
  }
  if (found) {
    // The upper bound comes from all keys, not just this command's, because the next statement may
    // belong to a later SECTIONS command.
    auto next = mByKey.upper_bound(low);
    bounded = next != mByKey.end();
    if (bounded) high = next->first;
  } else {
    // With nothing before it in the command, the orphan is bounded by the statement after it. The
    // key just below that one may belong to an earlier command; if there is none, low stays 0.
    for (auto it = std::next(at); it != command->end() && !bounded; ++it) {
      if (auto stmt = Statement::as<OutSectionStmt>(it->get())) {
        high = key(stmt);
        bounded = true;
      }
    }
    if (!bounded) return false;
    auto below = mByKey.lower_bound(high);
    if (below != mByKey.begin()) low = std::prev(below)->first;
  }
  // Nothing follows in the whole script, so a full gap can be taken.
  if (!bounded) {
    enter(orphan, low + kGap);
    return true;
  }
  // A difference of 2 still leaves low + 1; a difference of 1 leaves no key between.
  if (high - low < 2) return false;
  enter(orphan, low + std::min((high - low) / 2, kStep));
  return true;
}

}  // namespace qvld
