// Enumerations of the assembler's object model and their printers.
//
//   PrintSectionFlag(std::cout, sfA | sfE);           // "ax" in double quotes
//   PrintSectionType(std::cout, SectionType::stNOBITS); // @nobits
//   PrintConstantValue(std::cout, 12, cvHEXADECIMAL);  // 0xc
//
// Section types and symbol types share enumerator names (stUNKNOWN, stCOMMON),
// so those two are scoped enumerations; bindings and flag sets are plain ones.
#pragma once

#include <cstdint>
#include <iterator>
#include <ostream>
#include <utility>

#include "qv_assert.h"
#include "qvas_token.h"

namespace qvas {

enum class SectionType : uint8_t {
  stUNKNOWN = 0,
  stPROGBITS = 1,
  stNOBITS = 2,
  stNOTE = 3,
  stRELOCATION = 4,  // only the images of the ".rel" sections carry it
  stABS = 5,         // the pseudo-section "*ABS*"
  stCOMMON = 6,      // the pseudo-section "*COMMON*"
};

// A set of section flags; combine with | and test with &.
enum SectionFlag : uint16_t {
  sfN = 0,   // none
  sfA = 1,   // allocated
  sfW = 2,   // writable
  sfE = 4,   // executable
  sfM = 8,   // mergeable
  sfS = 16,  // strings
  sfI = 32,  // relocation-section images of the object writer
};

inline SectionFlag operator|(SectionFlag a, SectionFlag b) {
  return static_cast<SectionFlag>(static_cast<uint16_t>(a) | static_cast<uint16_t>(b));
}
inline SectionFlag operator&(SectionFlag a, SectionFlag b) {
  return static_cast<SectionFlag>(static_cast<uint16_t>(a) & static_cast<uint16_t>(b));
}
inline SectionFlag& operator|=(SectionFlag& a, SectionFlag b) { return a = a | b; }
inline SectionFlag& operator&=(SectionFlag& a, SectionFlag b) { return a = a & b; }

enum SymbolBind : uint8_t {
  sbNONE = 0,  // not given yet; the symbol-value pass replaces it
  sbLOCAL = 1,
  sbGLOBAL = 2,
  sbWEAK = 3,
};

enum class SymbolType : uint8_t {
  stUNKNOWN = 0,
  stNONE = 1,
  stFUNC = 2,
  stOBJECT = 3,
  stCOMMON = 4,
  stSECTION = 5,
};

// Iterator over a table of shared entries (sections, symbols) that yields the
// entries themselves. The end iterator, and one advanced past the last entry,
// hold no map; dereferencing them is a bug.
template <typename Map, typename Value>
class TableIterator {
  using Pos = decltype(std::declval<Map&>().begin());

public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = Value;
  using difference_type = std::ptrdiff_t;
  using pointer = Value*;
  using reference = Value&;

  TableIterator() = default;
  TableIterator(Map* map, Pos pos) : mMap(pos == map->end() ? nullptr : map), mPos(pos) {}

  Value& operator*() const {
    QV_ASSERT(mMap != nullptr, "dereference null pointer");
    return *mPos->second;
  }
  Value* operator->() const { return &**this; }
  TableIterator& operator++() {
    if (mMap != nullptr && ++mPos == mMap->end()) mMap = nullptr;
    return *this;
  }
  TableIterator operator++(int) {
    TableIterator old = *this;
    ++*this;
    return old;
  }
  bool operator==(const TableIterator& other) const {
    return mMap == other.mMap && (mMap == nullptr || mPos == other.mPos);
  }
  bool operator!=(const TableIterator& other) const { return !(*this == other); }

private:
  Map* mMap = nullptr;
  Pos mPos{};
};

// "@progbits", "@nobits", "@note", "<*ABS*>", "<*COMMON*>" or "<UNKNOWN>".
std::ostream& PrintSectionType(std::ostream& out, SectionType type);
// The letters of the set flags in the order a w x M S, between double quotes.
std::ostream& PrintSectionFlag(std::ostream& out, SectionFlag flags);
// A number in the form of its view; leaves the stream in the base it used.
std::ostream& PrintConstantValue(std::ostream& out, int64_t value, ConstantView view);

}  // namespace qvas
