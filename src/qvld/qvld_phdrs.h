// Program headers of the PHDRS command and the output sections each holds.
//
//   PHDRS { text PT_LOAD; data PT_LOAD AT (0x8000) FLAGS (6); }
//
// A header keeps its sections in LMA order and derives its memory size,
// file size and (unless FLAGS gave them) its segment flags from them.
#pragma once

#include <cstdint>
#include <iostream>
#include <list>
#include <map>
#include <memory>

#include "qv_word_map.h"
#include "qvld_section.h"

namespace qvld {

struct PHDR_LMA {
  uint64_t lma = 0;
  bool defined = false;
};

struct PHDR_Flags {
  uint32_t flags = 0;
  bool isSet = false;
};

class PHDR {
public:
  using SectionList = std::list<OutSecFullDataSPtr>;

  PHDR(uint32_t type, bool fileHdr, bool pHdrs) : mType(type), mFileHdr(fileHdr), mPHdrs(pHdrs) {}

  void setExplicitLMA(uint64_t lma) { mLMA = {lma, true}; }
  bool explicitLMA(uint64_t* lma) const;
  void setExplicitFlags(uint32_t flags) { mFlags = {flags, true}; }
  void setAlign(uint64_t align) { mAlign = align; }
  uint64_t align() const { return mAlign; }
  // Refused (false) when the section's LMA lies below the end of the last one.
  bool addSection(const OutSecFullDataSPtr& osfd);

  bool lmaDefined() const { return !mSectionList.empty() || mLMA.defined; }
  uint64_t lma() const;
  uint64_t vma() const { return mSectionList.empty() ? 0 : mSectionList.front()->vma(); }
  uint32_t flags() const { return mFlags.flags; }
  uint64_t count() const { return mSectionList.size(); }
  uint64_t memorySize() const { return mMemorySize; }
  uint64_t fileSize() const { return mHasData ? mMemorySize : 0; }
  uint32_t type() const { return mType; }
  bool fileHdr() const { return mFileHdr; }
  bool pHdrs() const { return mPHdrs; }
  SectionList::const_iterator cbegin() const { return mSectionList.cbegin(); }
  SectionList::const_iterator cend() const { return mSectionList.cend(); }
  const OutSecFullDataSPtr& front() const;
  const OutSecFullDataSPtr& back() const;
  void print(int indentTab, std::ostream& out = std::cout) const;

private:
  uint32_t mType;
  bool mFileHdr;
  bool mPHdrs;
  PHDR_LMA mLMA;
  PHDR_Flags mFlags;
  uint64_t mMemorySize = 0;
  uint64_t mRealDataSize = 0;
  uint64_t mAlign = 0;
  bool mHasData = false;
  SectionList mSectionList;
};

using PHDRSPtr = std::shared_ptr<PHDR>;

class PHDRS {
public:
  using HeaderList = std::list<PHDRSPtr>;

  PHDRSPtr add(const WordSPtr& name, uint32_t type, bool fileHdr, bool pHdrs);
  PHDRSPtr get(const WordSPtr& name) const;
  uint64_t count() const { return mPHdrsMap.size(); }
  // The headers that hold sections, by the LMA of their first section.
  HeaderList::const_iterator cbegin();
  HeaderList::const_iterator cend() const { return mPHdrsList.cend(); }
  void print(std::ostream& out = std::cout) const;

private:
  std::map<WordSPtr, PHDRSPtr, qv::WordLess> mPHdrsMap;
  HeaderList mPHdrsList;
  bool mSorted = true;
};

}  // namespace qvld
