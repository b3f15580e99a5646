// Relocations of the assembler, grouped per section.
//
//   .data
//   .long x              ; x undefined
//
// gives in the list of ".data" one entry (offset 0, name x, R_VOSTREL_32).
// A relocation against a section's start names the section, which is also
// the name of its section symbol. Entries keep the order in which they were
// added; the table answers section by section.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>

#include "qv_helpers.h"
#include "qv_word_map.h"

namespace qvas {

using qv::RellocationType;
using qv::WordSPtr;
class Section;

// One relocation, held by value: there is one for every address stored in
// the image. The name is an interned word, which the unit's word map keeps
// alive for as long as the unit.
class Rellocation {
public:
  Rellocation(uint32_t offset, const qv::Word* symName, RellocationType type)
      : mOffset(offset), mType(type), mSymName(symName) {}

  uint32_t offset() const { return mOffset; }
  const qv::Word* symName() const { return mSymName; }
  RellocationType type() const { return mType; }

private:
  uint32_t mOffset;  // of the relocated field inside its section
  RellocationType mType;
  const qv::Word* mSymName;
};

// The relocations of one section, in insertion order. Kept in chunks: a
// section's relocations can be counted in the hundred thousands, and a chunked
// list never holds a doubled copy of them while growing.
class RellocationVector {
  using Vector = std::deque<Rellocation>;

public:
  using const_iterator = Vector::const_iterator;

  explicit RellocationVector(const Section* section) : mSection(section) {}

  void add(uint32_t offset, const WordSPtr& symName, RellocationType type) {
    mRellocationVector.emplace_back(offset, symName.get(), type);
  }
  const Section* section() const { return mSection; }
  size_t size() const { return mRellocationVector.size(); }

  const_iterator begin() const { return mRellocationVector.begin(); }
  const_iterator end() const { return mRellocationVector.end(); }

private:
  const Section* mSection;
  Vector mRellocationVector;
};

// Relocation lists by section. Lookups only: it is never iterated, so
// keying by the section's address is safe for output order.
class Reltab {
public:
  void add(const Section* section, uint32_t offset, const WordSPtr& symName, RellocationType type);
  // The section's relocations, or null when it has none.
  RellocationVector* get(const Section* section) const;

private:
  std::map<const Section*, std::unique_ptr<RellocationVector>> mRelocationMap;
  // The list added to last: a section's relocations come in a run.
  RellocationVector* mLast = nullptr;
};

}  // namespace qvas
