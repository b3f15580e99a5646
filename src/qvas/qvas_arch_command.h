// One parsed machine command of a paragraph, with its operands.
//
//   start:  x := add_l @1, 5      ; index 0, width 8 (command word + value word)
//           complete              ; index 1, width 0
//
// The parser builds each command in this form; the section then stores it
// packed (CommandData) and lets it go, unless a command label names it: the
// parser's label map and the reference operands share it until the
// paragraph ends. `print` gives the listing text: the mnemonic, a blank, the
// operands joined by ", ".
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>

#include "qv_location.h"
#include "qv_word_map.h"
#include "qvas_arch_command_argument.h"

namespace qvas {

using qv::LocationSPtr;
using qv::WordSPtr;

class Command;

class ArchCommand {
public:
  // Operands a command holds at most.
  static constexpr size_t kMaxArguments = 2;

  using iterator = ArchCommandArgumentSPtr*;
  using const_iterator = const ArchCommandArgumentSPtr*;

  ArchCommand(const LocationSPtr& location, const WordSPtr& name, uint32_t width, uint32_t index);
  virtual ~ArchCommand() = default;
  ArchCommand(const ArchCommand&) = delete;
  ArchCommand& operator=(const ArchCommand&) = delete;

  // Bytes the command takes in the section image.
  virtual uint32_t width() const { return mWidth; }
  virtual std::ostream& print(std::ostream& out) const;

  // A record of the mnemonic's position; null when the command has none.
  LocationSPtr location() const;
  // The position itself; null when the command has none.
  const qv::Location* where() const { return mHasLocation ? &mWhere : nullptr; }
  const WordSPtr& name() const { return mName; }
  // The table entry of the mnemonic, when the parser gave it; null otherwise.
  const Command* entry() const { return mEntry; }
  void setEntry(const Command* entry) { mEntry = entry; }
  // Position in the paragraph, from 0.
  uint32_t index() const { return mIndex; }
  // Appends an operand and adds its width.
  void addArgument(const ArchCommandArgumentSPtr& arg);
  size_t argumentCount() const { return mArgCount; }

  iterator begin() { return mArgs; }
  iterator end() { return mArgs + mArgCount; }
  const_iterator begin() const { return mArgs; }
  const_iterator end() const { return mArgs + mArgCount; }
  const_iterator cbegin() const { return mArgs; }
  const_iterator cend() const { return mArgs + mArgCount; }

private:
  qv::Location mWhere;  // of the mnemonic, when mHasLocation
  WordSPtr mName;
  const Command* mEntry = nullptr;
  uint32_t mIndex;
  // A command word and at most two value words: a small width, which packs
  // with the count and the flag into the index's word.
  uint16_t mWidth;
  uint8_t mArgCount = 0;
  bool mHasLocation;
  ArchCommandArgumentSPtr mArgs[kMaxArguments];
};

using ArchCommandSPtr = std::shared_ptr<ArchCommand>;

}  // namespace qvas
