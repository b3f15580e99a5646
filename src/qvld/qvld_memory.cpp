// Memory regions and their -v listing.
#include "qvld_memory.h"

#include <iomanip>
#include <iostream>
#include <string>

#include "qv_assert.h"

namespace qvld {

namespace {

std::string tabs(int n) { return std::string(n > 0 ? n : 0, '\t'); }

// Upper-case hexadecimal, zero-filled to 8 digits; the stream keeps the format.
std::ostream& hex8(std::ostream& out, uint64_t value) {
  return out << std::uppercase << std::hex << std::setfill('0') << std::setw(8) << value;
}

}  // namespace

MemoryRegion::MemoryRegion(const qv::WordSPtr& name, const std::string& attr, uint64_t origin, uint32_t length)
    : mName(name), mAttr(attr), mOrigin(origin), mLength(length) {}

void MemoryRegion::print(int indentTab) const {
  std::ostream& out = std::cout;
  out << tabs(indentTab) << "attr:       " << mAttr << "\n";
  hex8(out << tabs(indentTab) << "origin:     0x", mOrigin) << "\n";
  hex8(out << tabs(indentTab) << "length:     0x", mLength) << "\n";
}

MemoryRegionDefinition::MemoryRegionDefinition(const qv::LocationSPtr& location,
                                               const std::shared_ptr<MemoryRegion>& memoryRegion, bool isAlias)
    : mLocation(location), mMemoryRegion(memoryRegion), mIsAlias(isAlias) {}

void MemoryRegionDefinition::print(int indentTab) const {
  std::ostream& out = std::cout;
  out << tabs(indentTab) << "location:   ";
  if (mLocation) mLocation->print(out);
  out << "\n" << tabs(indentTab) << "isAlias:    " << (mIsAlias ? "TRUE" : "FALSE") << "\n";
  if (mMemoryRegion) mMemoryRegion->print(indentTab);
}

void MemoryMap::setDefaultMemoryRegion(const qv::WordSPtr& defaultMemoryRegionName) {
  mDefaultMemoryRegion = std::make_shared<MemoryRegion>(defaultMemoryRegionName, "", 0, 0xFFFFFFFFu);
}

const std::shared_ptr<MemoryRegion>& MemoryMap::defaultMemoryRegion() const {
  QV_ASSERT(mDefaultMemoryRegion, "default memory region not defined");
  return mDefaultMemoryRegion;
}

void MemoryMap::print() const {
  std::ostream& out = std::cout;
  out << "Memory regions:\n";
  if (mDefaultMemoryRegion) {
    out << "\t" << mDefaultMemoryRegion->strName() << ":\n";
    mDefaultMemoryRegion->print(2);
  }
  for (const auto& entry : mMemoryRegionMap) {
    out << "\t" << entry.first->lexeme() << ":\n";
    entry.second->print(2);
  }
}

}  // namespace qvld
