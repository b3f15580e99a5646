// The output-section statements of the script while input sections are
// allocated to them, kept so that every question the allocation asks costs
// about the same whether the script has ten statements or a hundred
// thousand orphans:
//
//   AllocationTargets targets(prog);
//   targets.written();                      // the script's own, in order
//   targets.writtenNamed(".text");          // the first of the script's own named so
//   targets.homeNamed(".text.f1");          // where left-over .text.f1 sections go, if known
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
  // The first statement the script wrote named `name`; null when none is.
  OutSectionStmt* writtenNamed(const std::string& name) const;

  // Where the sections of one name that no written pattern took go: the
  // input-section statement "*(name)" of an orphan made for them, or the
  // one added at the end of the written output section of that name.
  struct Home {
    OutSectionStmt* section;
    InSectionStmt* input;
  };
  // The home for the section name `name`, when `name` holds no wildcard
  // character (such a home takes that one name only).
  const Home* homeNamed(const std::string& name) const;
  // The homes whose names hold wildcard characters, in the order made.
  const std::vector<Home>& wildcardHomes() const { return mWildcardHomes; }
  // `input` in `section` takes the left-over sections of the section's name.
  void takesLeftOvers(OutSectionStmt* section, InSectionStmt* input);
  bool before(const OutSectionStmt* a, const OutSectionStmt* b) const { return key(a) < key(b); }
  // The last statement in script order whose flags are of `flagClass`.
  OutSectionStmt* last(FlagClass flagClass) const;
  // Where a statement stands: its SECTIONS command (`command`) and its
  // place in it (`at`).
  using Place = OutSectionStmt::Allocation;
  const Place& placeOf(const OutSectionStmt* stmt) const { return stmt->allocation(); }
  // The statement has received an input section of `flags`.
  void received(OutSectionStmt* stmt, uint64_t flags);
  // `orphan` was inserted into `command` at `at`; it has received nothing
  // yet, and its one input-section statement takes the left-overs of its name.
  void inserted(OutSectionStmt* orphan, CommandStmt* command, BlockStmt::iterator at);

private:
  using Entry = std::pair<uint64_t, OutSectionStmt*>;  // (key, statement)
  static uint64_t key(const OutSectionStmt* stmt) { return stmt->allocation().key; }
  void enter(OutSectionStmt* stmt, uint64_t key);
  void renumber();
  bool keyBetweenNeighbours(OutSectionStmt* orphan, CommandStmt* command, BlockStmt::iterator at);

  ProgStmt& mProg;
  std::vector<OutSectionStmt*> mWritten;
  std::unordered_map<std::string, OutSectionStmt*> mWrittenByName;
  std::unordered_map<std::string, Home> mHomeByName;
  std::vector<Home> mWildcardHomes;
  std::map<uint64_t, OutSectionStmt*> mByKey;
  std::set<Entry> mByClass[4];
};

}  // namespace qvld
