// Memory regions: placement of output sections, attribute matching, the
// region table with its aliases, and the -v listing.
#include "qvld_memory.h"

#include <algorithm>
#include <cctype>
#include <iomanip>

#include "qv_assert.h"
#include "qvld_diagnostic.h"

namespace qvld {

namespace {

// The 32-bit address space: a region or section ends at most here.
constexpr uint64_t kAddressSpace = uint64_t(1) << 32;

std::ostream& tabs(std::ostream& out, int n) {
  for (int i = 0; i < n; ++i) out << '\t';
  return out;
}

// The width holds for one output only, so it is set at each call, while hex, uppercase and the '0'
// fill stay set on the stream. Values of more than 8 digits print in full.
std::ostream& hex8(std::ostream& out, uint64_t v) {
  return out << std::hex << std::uppercase << std::setfill('0') << std::setw(8) << v;
}

// Letters count in either case. A letter without a flag here, such as 'r' or a second '!', gives 0
// and so neither accepts nor refuses a section in match(). The cast is needed because tolower() is
// undefined for a negative char.
uint64_t attributeFlag(char c) {
  switch (std::tolower(static_cast<unsigned char>(c))) {
    case 'a':
      return SHF_ALLOC;
    case 'w':
      return SHF_WRITE;
    case 'x':
      return SHF_EXECINSTR;
    default:
      return 0;
  }
}

}  // namespace

// ---------------------------------------------------------------- MemoryRegion

MemoryRegion::MemoryRegion(const WordSPtr& name, const std::string& attr, uint64_t origin, uint32_t length)
    : mName(name), mAttr(attr), mOrigin(origin), mLength(length), mSpan(length) {}

// With ORIGIN 0 the span is 0x100000000, one more than the largest LENGTH. The test keeps the
// unsigned subtraction from wrapping for an ORIGIN at or above 2^32.
void MemoryRegion::spanToAddressSpaceEnd() { mSpan = mOrigin < kAddressSpace ? kAddressSpace - mOrigin : 0; }

const MemoryRegionFragmentSPtr& MemoryRegion::front() const {
  QV_ASSERT(!mMRFList.empty(), "front() in empty list");
  return mMRFList.front();
}

const MemoryRegionFragmentSPtr& MemoryRegion::back() const {
  QV_ASSERT(!mMRFList.empty(), "back() in empty list");
  return mMRFList.back();
}

// Compared by distances from ORIGIN, so that no end address can wrap. A
// block may end exactly at the region's end, and an empty block may lie
// there.
bool MemoryRegion::containBlock(uint64_t origin, uint64_t length) const {
  // The first two tests keep the subtractions of the third from wrapping. For ORIGIN 0x1000 and
  // span 0x1000, a block at 0x1800 of length 0x800 fits (0x800 <= 0x800), one of 0x801 does not
  // (0x800 > 0x7FF).
  return origin >= mOrigin && length <= mSpan && origin - mOrigin <= mSpan - length;
}

// A loadable section is placed by its LMA, another by its VMA. On false the region is unchanged.
// Only the bounds are tested, not an overlap with sections already placed.
bool MemoryRegion::addSection(const OutSecFullDataSPtr& osfd, bool isLoadable) {
  auto fragment = std::make_shared<MemoryRegionFragment>(isLoadable, osfd);
  const uint64_t address = fragment->address();
  if (!containBlock(address, osfd->size())) return false;
  // Searching from the back makes the usual ascending order cheap. Only higher addresses are
  // passed, so a second section at 0x200 lands behind the first one there.
  auto at = mMRFList.end();
  while (at != mMRFList.begin() && (*std::prev(at))->address() > address) --at;
  mMRFList.insert(at, fragment);
  if (isLoadable) {
    ++mLoadableSectionCount;
    // dataSize() skips fragments that aren't loadable, so only a loadable one makes the cached
    // size stale.
    mValidDataSize = false;
  }
  return true;
}

// Letters before '!' accept when at least one of them matches, and letters after it refuse when
// any matches. So "w!x" takes SHF_ALLOC | SHF_WRITE but not SHF_WRITE | SHF_EXECINSTR. With
// nothing before '!', everything not refused is accepted, and an empty string accepts all flags.
bool MemoryRegion::match(uint64_t flags) const {
  const size_t bang = mAttr.find('!');
  // Without a '!', find() gives npos and substr() takes the whole string.
  const std::string wanted = mAttr.substr(0, bang);
  const std::string refused = bang == std::string::npos ? std::string() : mAttr.substr(bang + 1);
  if (!wanted.empty()) {
    bool any = false;
    for (char c : wanted) {
      if (attributeFlag(c) & flags) {
        any = true;
        break;
      }
    }
    if (!any) return false;
  }
  for (char c : refused)
    if (attributeFlag(c) & flags) return false;
  return true;
}

// The list is ordered by start address, so this is the end of the fragment that starts highest, or
// ORIGIN in an empty region.
uint64_t MemoryRegion::nextAddress() const { return mMRFList.empty() ? mOrigin : mMRFList.back()->nextAddress(); }

// The first loadable fragment has the lowest LMA. The 0 for a region without one can also be a
// real address; loadableSectionCount() tells the two apart.
uint64_t MemoryRegion::dataLMA() const {
  for (const auto& fragment : mMRFList)
    if (fragment->isLoadable()) return fragment->address();
  return 0;
}

uint64_t MemoryRegion::dataSize() {
  if (!mValidDataSize) {
    const MemoryRegionFragment* first = nullptr;
    const MemoryRegionFragment* last = nullptr;
    for (const auto& fragment : mMRFList) {
      if (!fragment->isLoadable()) continue;
      if (!first) first = fragment.get();
      last = fragment.get();
    }
    // Gaps between loadable sections count: sections at 0 (size 0x100) and 0x400 (size 0x20) give
    // 0x420.
    mDataSize = first ? last->nextAddress() - first->address() : 0;
    mValidDataSize = true;
  }
  return mDataSize;
}

void MemoryRegion::print(int indentTab, std::ostream& out) const {
  tabs(out, indentTab) << "attr:       " << mAttr << "\n";
  hex8(tabs(out, indentTab) << "origin:     0x", mOrigin) << "\n";
  hex8(tabs(out, indentTab) << "length:     0x", mLength) << "\n";
  if (mMRFList.empty()) return;
  tabs(out, indentTab) << "memory region sections:" << "\n";
  for (const auto& fragment : mMRFList) {
    tabs(out, indentTab + 1) << (fragment->isLoadable() ? "LMA" : "VMA") << " = 0x";
    hex8(out, fragment->address()) << ", SIZE = 0x";
    hex8(out, fragment->section()->size()) << ": " << fragment->section()->strName() << "\n";
  }
}

void MemoryRegionDefinition::print(int indentTab, std::ostream& out) const {
  tabs(out, indentTab) << "location:   " << (mLocation ? mLocation->asString() : std::string()) << "\n";
  tabs(out, indentTab) << "isAlias:    " << (mIsAlias ? "TRUE" : "FALSE") << "\n";
  mMemoryRegion->print(indentTab, out);
}

// ---------------------------------------------------------------- MemoryMap

namespace {

// The message prefix of a region statement at `location` (qvld_diagnostic.h).
std::string errorAt(const LocationSPtr& location) {
  // The diagnostic is built with an empty text and its last character is cut off, so that callers
  // can append their own message.
  const std::string line = diagnostic(Severity::error, "", location);
  return line.substr(0, line.size() - 1);
}

}  // namespace

// Regions and aliases share one name map, so an alias can't reuse a region's name either, nor the
// reverse. The error text is set only when the result is true.
bool MemoryMap::redeclared(const WordSPtr& name, const LocationSPtr& location) {
  auto known = mMemoryRegionMap.find(name);
  if (known == mMemoryRegionMap.end()) return false;
  const LocationSPtr& first = known->second->location();
  mErrStr = errorAt(location) + "redeclaration of memory region '" + name->lexeme() + "'\n" +
            (first ? first->asString() : std::string()) + "note: first defined here";
  return true;
}

// Every check comes before the first insertion, so a refused region changes nothing but the error
// text.
bool MemoryMap::addMemoryRegion(const WordSPtr& name, const std::string& attr, uint64_t origin, uint64_t length,
                                const LocationSPtr& location) {
  if (redeclared(name, location)) return false;
  const std::string place = errorAt(location);
  if (length > UINT32_MAX) {
    mErrStr = place + "length of memory region '" + name->lexeme() + "' is out of range (0..0xFFFFFFFF)";
    return false;
  }
  // Testing ORIGIN first keeps the subtraction from wrapping. ORIGIN 0xFFFFF000 with LENGTH 0x1000
  // just fits; LENGTH 0x1001 is refused.
  if (origin >= kAddressSpace || length > kAddressSpace - origin) {
    mErrStr = place + "memory region '" + name->lexeme() + "' does not fit below 4 GiB";
    return false;
  }
  auto region = std::make_shared<MemoryRegion>(name, attr, origin, static_cast<uint32_t>(length));
  auto definition = std::make_shared<MemoryRegionDefinition>(location, region, false);
  // The new region goes before the first one of a higher ORIGIN, hence behind those of an equal
  // one. Inserting into a std::list leaves the positions kept in mByOrigin and mSearchIt valid.
  auto after = mByOrigin.upper_bound(origin);
  auto at = mMemoryRegionList.insert(after == mByOrigin.end() ? mMemoryRegionList.end() : after->second, definition);
  // The hint puts an equal key behind the earlier ones, so the index keeps the same order as the
  // list.
  mByOrigin.emplace_hint(after, origin, at);
  mMemoryRegionMap.emplace(name, definition);
  ++mMemoryRegionCount;
  return true;
}

// The alias shares the region object itself, so sections added under either name land in one
// region. It enters only the name map, so attribute searches and the region count see the region
// once. The target may itself be an alias.
bool MemoryMap::addMemoryRegionAlias(const WordSPtr& alias, const LocationSPtr& location, const WordSPtr& name) {
  MemoryRegionSPtr region = getMemoryRegion(name);
  if (!region) {
    mErrStr = errorAt(location) + "memory region '" + name->lexeme() + "' for alias '" + alias->lexeme() +
              "' doesn't exist";
    return false;
  }
  if (redeclared(alias, location)) return false;
  mMemoryRegionMap.emplace(alias, std::make_shared<MemoryRegionDefinition>(location, region, true));
  return true;
}

MemoryRegionDefinitionSPtr MemoryMap::getMemoryRegionDefinition(const WordSPtr& name) const {
  auto it = mMemoryRegionMap.find(name);
  return it == mMemoryRegionMap.end() ? nullptr : it->second;
}

MemoryRegionSPtr MemoryMap::getMemoryRegion(const WordSPtr& name) const {
  MemoryRegionDefinitionSPtr definition = getMemoryRegionDefinition(name);
  return definition ? definition->memoryRegion() : nullptr;
}

// Start a search with isContinue false, then pass true to get the next match in ORIGIN order. Both
// flag overloads share mSearchIt, so two searches can't be interleaved.
MemoryRegionDefinitionSPtr MemoryMap::getMemoryRegionDefinition(uint64_t flags, bool isContinue) {
  auto it = mMemoryRegionList.cbegin();
  if (isContinue) {
    if (mSearchIt == mMemoryRegionList.cend()) return nullptr;
    it = std::next(mSearchIt);
  }
  // The start position is taken before mSearchIt is reset. The reset makes a failed search leave
  // end() behind, so continuing it returns null again.
  for (mSearchIt = mMemoryRegionList.cend(); it != mMemoryRegionList.cend(); ++it) {
    if ((*it)->memoryRegion()->match(flags)) {
      mSearchIt = it;
      return *it;
    }
  }
  return nullptr;
}

MemoryRegionSPtr MemoryMap::getMemoryRegion(uint64_t flags, bool isContinue) {
  MemoryRegionDefinitionSPtr definition = getMemoryRegionDefinition(flags, isContinue);
  return definition ? definition->memoryRegion() : nullptr;
}

// The default region enters neither the list nor the name map, so lookups by name or by flags
// don't return it.
void MemoryMap::setDefaultMemoryRegion(const WordSPtr& defaultMemoryRegionName) {
  mDefaultMemoryRegion = std::make_shared<MemoryRegion>(defaultMemoryRegionName, "", 0, UINT32_MAX);
  mDefaultMemoryRegion->spanToAddressSpaceEnd();
}

const MemoryRegionSPtr& MemoryMap::defaultMemoryRegion() const {
  QV_ASSERT(mDefaultMemoryRegion, "default memory region not defined");
  return mDefaultMemoryRegion;
}

void MemoryMap::print(std::ostream& out) const {
  out << "Memory regions:\n";
  if (mDefaultMemoryRegion) {
    out << '\t' << mDefaultMemoryRegion->strName() << ":\n";
    mDefaultMemoryRegion->print(2, out);
  }
  // Going by name prints a region again, with its sections, under each of its aliases.
  for (const auto& entry : mMemoryRegionMap) {
    out << '\t' << entry.first->lexeme() << ":\n";
    entry.second->print(2, out);
  }
}

}  // namespace qvld
