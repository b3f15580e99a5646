// The output-section statements of the script while input sections are
// allocated to them, kept so that every question the allocation asks costs
// about the same whether the script has ten statements or a hundred
// thousand orphans:
//
//   AllocationTargets targets(prog);
//   targets.written();                      // the script's own, in order
//   targets.orphanNamed(".text.f1");        // the orphan of that name, if any
//   targets.last(FlagClass::executable);    // where an executable orphan goes
//   targets.before(a, b);                   // script order
//
// Each statement carries an order key that follows script order (top-level
// SECTIONS commands in order, their statements in order); a new orphan gets
// a key between its neighbours, and when there is no room left every key is
// made anew. The statements are also kept by the class of the section flags
// they have received, each class in script order.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "qvld_statement.h"

namespace qvld {

// Orphans are placed beside statements of like flags: not allocated (a
// statement that has received nothing yet counts here), executable,
// writable but not executable, or only allocated.
enum class FlagClass { notAllocated, executable, writable, readOnly };
FlagClass flagClass(uint64_t flags);

class AllocationTargets {
public:
  explicit AllocationTargets(ProgStmt& prog);
  AllocationTargets(const AllocationTargets&) = delete;
  AllocationTargets& operator=(const AllocationTargets&) = delete;

  // The statements the script wrote itself, in script order.
  const std::vector<OutSectionStmt*>& written() const { return mWritten; }
  // The orphan made for the section name `name`, when `name` holds no
  // wildcard character (such an orphan matches that one name only).
  OutSectionStmt* orphanNamed(const std::string& name) const;
  // The orphans whose names hold wildcard characters, in the order made.
  const std::vector<OutSectionStmt*>& wildcardOrphans() const { return mWildcardOrphans; }
  bool before(const OutSectionStmt* a, const OutSectionStmt* b) const { return key(a) < key(b); }
  // The last statement in script order whose flags are of `flagClass`.
  OutSectionStmt* last(FlagClass flagClass) const;
  // Where a statement stands: its SECTIONS command (`command`) and its
  // place in it (`at`).
  using Place = OutSectionStmt::Allocation;
  const Place& placeOf(const OutSectionStmt* stmt) const { return stmt->allocation(); }
  // The statement has received an input section of `flags`.
  void received(OutSectionStmt* stmt, uint64_t flags);
  // `orphan` was inserted into `command` at `at`; it has received nothing yet.
  void inserted(OutSectionStmt* orphan, CommandStmt* command, BlockStmt::iterator at);

private:
  using Entry = std::pair<uint64_t, OutSectionStmt*>;  // (key, statement)
  static uint64_t key(const OutSectionStmt* stmt) { return stmt->allocation().key; }
  void enter(OutSectionStmt* stmt, uint64_t key);
  void renumber();
  bool keyBetweenNeighbours(OutSectionStmt* orphan, CommandStmt* command, BlockStmt::iterator at);

  ProgStmt& mProg;
  std::vector<OutSectionStmt*> mWritten;
  std::unordered_map<std::string, OutSectionStmt*> mOrphanByName;
  std::vector<OutSectionStmt*> mWildcardOrphans;
  std::map<uint64_t, OutSectionStmt*> mByKey;
  std::set<Entry> mByClass[4];
};

}  // namespace qvld
