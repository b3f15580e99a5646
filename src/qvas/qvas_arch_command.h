// One parsed machine command of a paragraph, with its operands.
//
//   start:  x := add_l @1, 5      ; index 0, width 8 (command word + value word)
//           complete              ; index 1, width 0
//
// Commands are shared between the section that holds them, the parser's
// command-label map and the reference operands that point at them. `print`
// gives the listing text: the mnemonic, a blank, the operands joined by ", ".
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

#include "qv_location.h"
#include "qv_word_map.h"
#include "qvas_arch_command_argument.h"

namespace qvas {

using qv::LocationSPtr;
using qv::WordSPtr;

class ArchCommand {
  using Arguments = std::vector<ArchCommandArgumentSPtr>;

public:
  using iterator = Arguments::iterator;
  using const_iterator = Arguments::const_iterator;

  ArchCommand(const LocationSPtr& location, const WordSPtr& name, uint32_t width, uint32_t index)
      : mLocation(location), mName(name), mWidth(width), mIndex(index) {}
  virtual ~ArchCommand() = default;
  ArchCommand(const ArchCommand&) = delete;
  ArchCommand& operator=(const ArchCommand&) = delete;

  // Bytes the command takes in the section image.
  virtual uint32_t width() const { return mWidth; }
  virtual std::ostream& print(std::ostream& out) const;

  const LocationSPtr& location() const { return mLocation; }
  const WordSPtr& name() const { return mName; }
  // Position in the paragraph, from 0.
  uint32_t index() const { return mIndex; }
  // Appends an operand and adds its width.
  void addArgument(const ArchCommandArgumentSPtr& arg);
  size_t argumentCount() const { return mArgs.size(); }

  iterator begin() { return mArgs.begin(); }
  iterator end() { return mArgs.end(); }
  const_iterator begin() const { return mArgs.begin(); }
  const_iterator end() const { return mArgs.end(); }
  const_iterator cbegin() const { return mArgs.cbegin(); }
  const_iterator cend() const { return mArgs.cend(); }

private:
  LocationSPtr mLocation;  // of the mnemonic
  WordSPtr mName;
  uint32_t mWidth;
  uint32_t mIndex;
  Arguments mArgs;
};

using ArchCommandSPtr = std::shared_ptr<ArchCommand>;

}  // namespace qvas
