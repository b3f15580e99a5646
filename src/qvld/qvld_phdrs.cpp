// Program headers: section placement, derived sizes and flags, the order of
// the segments and the -v listing.
#include "qvld_phdrs.h"

#include <algorithm>
#include <vector>

#include "qv_assert.h"

namespace qvld {

namespace {

// Collects output sections into segments and hands the segments out by load address.
// PHDR::addSection() takes sections in ascending LMA order and keeps the sizes and derived flags
// up to date as it goes. PHDRS finds headers by name and builds its sorted list on the first
// cbegin() after an add(), so sections are to be placed before that call.
std::ostream& tabs(std::ostream& out, int n) {
  for (int i = 0; i < n; ++i) out << '\t';
  return out;
}

}  // namespace

bool PHDR::explicitLMA(uint64_t* lma) const {
  if (mLMA.defined && lma) *lma = mLMA.lma;
  return mLMA.defined;
}

// The first section's address wins over a declared one, which serves an empty segment; without
// either the result is 0.
uint64_t PHDR::lma() const {
  if (!mSectionList.empty()) return mSectionList.front()->lma();
  return mLMA.defined ? mLMA.lma : 0;
}

const OutSecFullDataSPtr& PHDR::front() const {
  QV_ASSERT(!mSectionList.empty(), "front() in empty list");
  return mSectionList.front();
}

const OutSecFullDataSPtr& PHDR::back() const {
  QV_ASSERT(!mSectionList.empty(), "back() in empty list");
  return mSectionList.back();
}

// Gaps between sections count in the memory size; NOBITS sections hold no
// file data.
bool PHDR::addSection(const OutSecFullDataSPtr& osfd) {
  // The first section expects its own address, so it adds no gap. If the last section's nextLMA()
  // is 0x1010, one of size 8 at 0x1020 adds 0x18 to the memory size, 0x10 of it gap, but 8 to the
  // file data. A section below the expected address is refused before anything changes.
  const uint64_t expected = mSectionList.empty() ? osfd->lma() : mSectionList.back()->nextLMA();
  if (osfd->lma() < expected) return false;
  const uint64_t size = osfd->size();
  mMemorySize += osfd->lma() + size - expected;
  if (osfd->type() != SHT_NOBITS) {
    mRealDataSize += size;
    mHasData = true;
  }
  // Flags given explicitly stay as they are. Derived ones accumulate over the sections, and isSet
  // stays false, so print() shows them as not defined.
  if (!mFlags.isSet) {
    const uint64_t flags = osfd->flags();
    if (flags & SHF_WRITE) mFlags.flags |= PF_R | PF_W;
    if (flags & SHF_ALLOC) mFlags.flags |= PF_R;
    if (flags & SHF_EXECINSTR) mFlags.flags |= PF_R | PF_X;
  }
  mSectionList.push_back(osfd);
  return true;
}

void PHDR::print(int indentTab, std::ostream& out) const {
  tabs(out, indentTab) << "type:    " << mType << "\n";
  tabs(out, indentTab) << "FILEHDR: " << (mFileHdr ? "TRUE" : "FALSE") << "\n";
  tabs(out, indentTab) << "PHDRS:   " << (mPHdrs ? "TRUE" : "FALSE") << "\n";
  tabs(out, indentTab) << "lma:     ";
  if (mLMA.defined)
    out << mLMA.lma;
  else
    out << "<NOT DEFINED>";
  out << "\n";
  tabs(out, indentTab) << "flags:   ";
  if (mFlags.isSet)
    out << mFlags.flags;
  else
    out << "<NOT DEFINED>";
  out << "\n";
  tabs(out, indentTab) << "output section list:   \n";
  for (const auto& section : mSectionList) tabs(out, indentTab + 2) << section->strName() << "\n";
}

PHDRSPtr PHDRS::add(const WordSPtr& name, uint32_t type, bool fileHdr, bool pHdrs) {
  if (mPHdrsMap.count(name)) return nullptr;
  auto header = std::make_shared<PHDR>(type, fileHdr, pHdrs);
  mPHdrsMap.emplace(name, header);
  mSorted = false;
  return header;
}

PHDRSPtr PHDRS::get(const WordSPtr& name) const {
  auto it = mPHdrsMap.find(name);
  return it == mPHdrsMap.end() ? nullptr : it->second;
}

PHDRS::HeaderList::const_iterator PHDRS::cbegin() {
  if (!mSorted) {
    std::vector<PHDRSPtr> holding;
    for (const auto& entry : mPHdrsMap)
      if (entry.second->count() != 0) holding.push_back(entry.second);
    // Segments with equal addresses keep their map order.
    std::stable_sort(holding.begin(), holding.end(),
                     [](const PHDRSPtr& a, const PHDRSPtr& b) { return a->lma() < b->lma(); });
    mPHdrsList.assign(holding.begin(), holding.end());
    mSorted = true;
  }
  return mPHdrsList.cbegin();
}

void PHDRS::print(std::ostream& out) const {
  if (mPHdrsMap.empty()) {
    out << "PHDRS: <NOT DEFINED>\n";
    return;
  }
  out << "PHDRS:\n";
  for (const auto& entry : mPHdrsMap) {
    out << '\t' << entry.first->lexeme() << ":\n";
    entry.second->print(2, out);
  }
}

}  // namespace qvld
