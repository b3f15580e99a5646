// Memory regions of the MEMORY command, their aliases, and the output
// sections placed in each region.
//
//   MEMORY { rom (rx) : ORIGIN = 0, LENGTH = 64K  ram (w!x) : ORIGIN = 0x10000, LENGTH = 32K }
//   REGION_ALIAS("code", rom)
//
// gives two regions in ORIGIN order and three names (rom, ram, code). A
// default region of the whole 32-bit space is kept apart from them.
#pragma once

#include <cstdint>
#include <iostream>
#include <list>
#include <map>
#include <memory>
#include <string>

#include "qv_location.h"
#include "qv_word_map.h"
#include "qvld_section.h"

namespace qvld {

class MemoryRegionFragment {
public:
  MemoryRegionFragment(bool isLoadable, const OutSecFullDataSPtr& osfd) : mIsLoadable(isLoadable), mOSFD(osfd) {}

  bool isLoadable() const { return mIsLoadable; }
  const OutSecFullDataSPtr& section() const { return mOSFD; }
  uint64_t address() const { return mIsLoadable ? mOSFD->lma() : mOSFD->vma(); }
  uint64_t nextAddress() const { return address() + mOSFD->size(); }

private:
  bool mIsLoadable;
  OutSecFullDataSPtr mOSFD;
};

using MemoryRegionFragmentSPtr = std::shared_ptr<MemoryRegionFragment>;

class MemoryRegion {
public:
  using FragmentList = std::list<MemoryRegionFragmentSPtr>;

  MemoryRegion(const WordSPtr& name, const std::string& attr, uint64_t origin, uint32_t length);

  const WordSPtr& name() const { return mName; }
  std::string strName() const { return mName ? mName->lexeme() : std::string(); }
  const std::string& attr() const { return mAttr; }
  uint64_t origin() const { return mOrigin; }
  uint32_t length() const { return mLength; }
  bool empty() const { return mMRFList.empty(); }
  uint64_t loadableSectionCount() const { return mLoadableSectionCount; }
  FragmentList::const_iterator cbegin() const { return mMRFList.cbegin(); }
  FragmentList::const_iterator cend() const { return mMRFList.cend(); }
  const MemoryRegionFragmentSPtr& front() const;
  const MemoryRegionFragmentSPtr& back() const;

  // The region spans every address from ORIGIN up to the end of the 32-bit
  // space, the last byte included, which no 32-bit LENGTH can express (the
  // default region; LENGTH stays 0xFFFFFFFF).
  void spanToAddressSpaceEnd();
  bool containBlock(uint64_t origin, uint64_t length) const;
  bool addSection(const OutSecFullDataSPtr& osfd, bool isLoadable);
  bool match(uint64_t flags) const;
  uint64_t nextAddress() const;
  uint64_t dataLMA() const;
  uint64_t dataSize();
  void print(int indentTab, std::ostream& out = std::cout) const;

private:
  WordSPtr mName;
  std::string mAttr;
  uint64_t mOrigin;
  uint32_t mLength;
  uint64_t mSpan;  // addresses from ORIGIN on: LENGTH, or up to 2^32
  bool mValidDataSize = true;
  uint64_t mDataSize = 0;
  uint64_t mLoadableSectionCount = 0;
  FragmentList mMRFList;
};

using MemoryRegionSPtr = std::shared_ptr<MemoryRegion>;

class MemoryRegionDefinition {
public:
  MemoryRegionDefinition(const LocationSPtr& location, const MemoryRegionSPtr& memoryRegion, bool isAlias)
      : mLocation(location), mMemoryRegion(memoryRegion), mIsAlias(isAlias) {}

  const LocationSPtr& location() const { return mLocation; }
  const MemoryRegionSPtr& memoryRegion() const { return mMemoryRegion; }
  bool isAlias() const { return mIsAlias; }
  void print(int indentTab, std::ostream& out = std::cout) const;

private:
  LocationSPtr mLocation;
  MemoryRegionSPtr mMemoryRegion;
  bool mIsAlias;
};

using MemoryRegionDefinitionSPtr = std::shared_ptr<MemoryRegionDefinition>;

class MemoryMap {
public:
  using DefinitionList = std::list<MemoryRegionDefinitionSPtr>;

  MemoryMap() = default;
  MemoryMap(const MemoryMap&) = delete;  // holds positions in its own list
  MemoryMap& operator=(const MemoryMap&) = delete;

  // `length` beyond 32 bits and a region whose end passes 2^32 are refused,
  // naming the region.
  bool addMemoryRegion(const WordSPtr& name, const std::string& attr, uint64_t origin, uint64_t length,
                       const LocationSPtr& location);
  bool addMemoryRegionAlias(const WordSPtr& alias, const LocationSPtr& location, const WordSPtr& name);

  MemoryRegionDefinitionSPtr getMemoryRegionDefinition(const WordSPtr& name) const;
  MemoryRegionSPtr getMemoryRegion(const WordSPtr& name) const;
  MemoryRegionDefinitionSPtr getMemoryRegionDefinition(uint64_t flags, bool isContinue);
  MemoryRegionSPtr getMemoryRegion(uint64_t flags, bool isContinue);

  uint64_t getMemoryRegionCount() const { return mMemoryRegionCount; }
  DefinitionList::const_iterator cbegin() const { return mMemoryRegionList.cbegin(); }
  DefinitionList::const_iterator cend() const { return mMemoryRegionList.cend(); }
  const std::string& lastError() const { return mErrStr; }

  void setDefaultMemoryRegion(const WordSPtr& defaultMemoryRegionName);
  const MemoryRegionSPtr& defaultMemoryRegion() const;
  void print(std::ostream& out = std::cout) const;

private:
  bool redeclared(const WordSPtr& name, const LocationSPtr& location);

  DefinitionList mMemoryRegionList;
  // The list position of each region by ORIGIN, so that a region is placed
  // in the list without walking it (equal origins keep definition order).
  std::multimap<uint64_t, DefinitionList::iterator> mByOrigin;
  std::map<WordSPtr, MemoryRegionDefinitionSPtr, qv::WordLess> mMemoryRegionMap;
  uint64_t mMemoryRegionCount = 0;
  std::string mErrStr;
  MemoryRegionSPtr mDefaultMemoryRegion;
  // The region the last attribute search found; end() when there is none.
  DefinitionList::const_iterator mSearchIt = mMemoryRegionList.cend();
};

}  // namespace qvld
