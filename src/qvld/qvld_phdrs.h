// Program headers named by the script's PHDRS command, by name.
//
//   PHDRS: <NOT DEFINED>
//
// is the -v listing when the script defines none.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "qv_word_map.h"

namespace qvld {

struct PHDR_LMA {
  uint64_t lma = 0;
  bool defined = false;
};

struct PHDR_Flags {
  uint32_t flags = 0;
  bool isSet = false;  // given by the script
};

class PHDR {
public:
  PHDR(uint32_t type, bool fileHdr, bool pHdrs);

  uint32_t type() const { return mType; }
  bool fileHdr() const { return mFileHdr; }
  bool pHdrs() const { return mPHdrs; }

  void print(int indentTab) const;

private:
  uint32_t mType;
  bool mFileHdr;
  bool mPHdrs;
  PHDR_LMA mLMA;
  PHDR_Flags mFlags;
};

class PHDRS {
public:
  size_t count() const { return mPHdrsMap.size(); }

  void print() const;

private:
  // In the words' creation order.
  std::map<qv::WordSPtr, std::shared_ptr<PHDR>, qv::WordLess> mPHdrsMap;
};

}  // namespace qvld
