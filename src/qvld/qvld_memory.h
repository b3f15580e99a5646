// Memory regions of the link: the regions a script's MEMORY command names,
// the aliases REGION_ALIAS gives them, and the default region that takes
// whatever names no region.
//
//   Memory regions:
//   	*DEFAULT*:
//   		attr:       
//   		origin:     0x00000000
//   		length:     0xFFFFFFFF
//
// is the -v listing of a fresh map. Numbers are upper-case hexadecimal,
// zero-filled to 8 digits, and the stream stays in that format afterwards.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "qv_location.h"
#include "qv_word_map.h"

namespace qvld {

class MemoryRegion {
public:
  MemoryRegion(const qv::WordSPtr& name, const std::string& attr, uint64_t origin, uint32_t length);

  const qv::WordSPtr& name() const { return mName; }
  std::string strName() const { return mName ? mName->lexeme() : std::string(); }
  const std::string& attr() const { return mAttr; }
  uint64_t origin() const { return mOrigin; }
  uint32_t length() const { return mLength; }

  void print(int indentTab) const;

private:
  const qv::WordSPtr mName;
  std::string mAttr;  // as written, e.g. "rx" or "w!x"
  uint64_t mOrigin;
  uint32_t mLength;
};

// What a region name or an alias stands for.
class MemoryRegionDefinition {
public:
  MemoryRegionDefinition(const qv::LocationSPtr& location, const std::shared_ptr<MemoryRegion>& memoryRegion,
                         bool isAlias);

  const qv::LocationSPtr& location() const { return mLocation; }
  const std::shared_ptr<MemoryRegion>& memoryRegion() const { return mMemoryRegion; }
  bool isAlias() const { return mIsAlias; }

  void print(int indentTab) const;

private:
  qv::LocationSPtr mLocation;
  std::shared_ptr<MemoryRegion> mMemoryRegion;
  bool mIsAlias;
};

class MemoryMap {
public:
  // The default region: no attributes, ORIGIN 0, LENGTH 0xFFFFFFFF, kept
  // apart from the named regions.
  void setDefaultMemoryRegion(const qv::WordSPtr& defaultMemoryRegionName);
  const std::shared_ptr<MemoryRegion>& defaultMemoryRegion() const;

  void print() const;

private:
  // Region names and aliases, in the words' creation order.
  std::map<qv::WordSPtr, std::shared_ptr<MemoryRegionDefinition>, qv::WordLess> mMemoryRegionMap;
  std::shared_ptr<MemoryRegion> mDefaultMemoryRegion;
};

}  // namespace qvld
