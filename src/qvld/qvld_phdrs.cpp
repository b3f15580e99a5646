// Program headers and their -v listing. Numbers follow the stream's current
// format (upper-case hexadecimal after a memory-map listing).
#include "qvld_phdrs.h"

#include <iostream>
#include <string>

namespace qvld {

namespace {

std::string tabs(int n) { return std::string(n > 0 ? n : 0, '\t'); }
const char* yesNo(bool b) { return b ? "TRUE" : "FALSE"; }

}  // namespace

PHDR::PHDR(uint32_t type, bool fileHdr, bool pHdrs) : mType(type), mFileHdr(fileHdr), mPHdrs(pHdrs) {}

void PHDR::print(int indentTab) const {
  std::ostream& out = std::cout;
  const std::string in = tabs(indentTab);
  out << in << "type:    " << mType << "\n";
  out << in << "FILEHDR: " << yesNo(mFileHdr) << "\n";
  out << in << "PHDRS:   " << yesNo(mPHdrs) << "\n";
  out << in << "lma:     ";
  if (mLMA.defined)
    out << mLMA.lma;
  else
    out << "<NOT DEFINED>";
  out << "\n" << in << "flags:   ";
  if (mFlags.isSet)
    out << mFlags.flags;
  else
    out << "<NOT DEFINED>";
  out << "\n" << in << "output section list:   \n";
}

void PHDRS::print() const {
  std::ostream& out = std::cout;
  if (mPHdrsMap.empty()) {
    out << "PHDRS: <NOT DEFINED>\n";
    return;
  }
  out << "PHDRS:\n";
  for (const auto& entry : mPHdrsMap) {
    out << "\t" << entry.first->lexeme() << ":\n";
    entry.second->print(2);
  }
}

}  // namespace qvld
