// The executable image and the text images of program and data memory.
//
//   seg0 (.text, R X) at offset 52, seg1 (.data, R W) right after it, then
//   the sections of no segment (DWARF) by descending VMA; one STT_SECTION
//   symbol per section header.
//
// A text image is two hex digits per byte, eight bytes a line:
//
//   0000000100000002
//   0300000000000000      <- the last line padded with "00", no newline
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "qv_assert.h"
#include "qvld_arch_code_gen.h"

namespace qvld {

namespace {

bool isProgramSection(const OutSecFullData& osfd) { return osfd.strName().find("text") != std::string::npos; }

}  // namespace

bool ArchCodeGen::imageFailure(qv::IOElfBase::errc code) {
  error("qv-ld: fatal error: " + mSettings->mOutFileName.mArg + ": " + qv::IOElfBase::errorText(code) + "\n");
  return false;
}

uint16_t ArchCodeGen::addSectionHeader(const OutSecFullDataSPtr& osfd, uint64_t offset) {
  const uint16_t index = mOut->addSHEntry(osfd->strName(), osfd->type(), static_cast<Elf32_Word>(osfd->flags()),
                                          static_cast<Elf32_Addr>(osfd->vma()), static_cast<Elf32_Off>(offset), 0, 0,
                                          0, static_cast<Elf32_Word>(osfd->align()),
                                          static_cast<Elf32_Word>(osfd->entsize()));
  mOut->addSTEntry(osfd->strName(), static_cast<Elf32_Addr>(osfd->vma()), 0, STB_LOCAL, STT_SECTION, 0, index);
  osfd->setIndex(index);
  return index;
}

void ArchCodeGen::noteWritten(uint16_t index) {
  mDataEnd = std::max<uint64_t>(mDataEnd, uint64_t(mOut->sh_offset(index)) + mOut->sh_size(index));
}

bool ArchCodeGen::buildImage() {
  mOut = std::make_unique<qv::OElf>(mSettings->mOutFileName.mArg);
  qv::IOElfBase::errc code = mOut->init(mTargetEndian, ET_EXEC, mTarget, 0, 0x80000000);
  if (code != 0) return imageFailure(code);
  mOutOpened = true;
  mDataEnd = mOut->tellp();

  PHDRS& headers = mSettings->mPHdrs;
  for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
    const PHDRSPtr& header = *it;
    if (header->count() == 0) continue;
    const OutSecFullDataSPtr& first = header->front();
    const uint64_t fileOffset = first->index() != 0 ? mOut->sh_offset(first->index()) : mDataEnd;
    for (auto s = header->cbegin(); s != header->cend(); ++s) {
      const OutSecFullDataSPtr& osfd = *s;
      if (osfd->index() != 0) continue;
      const uint16_t index = addSectionHeader(osfd, fileOffset + osfd->lma() - first->lma());
      if (header->fileSize() == 0) {
        if (osfd->type() == SHT_NOBITS) mOut->set_sh_size(index, static_cast<Elf32_Word>(osfd->size()));
        continue;
      }
      if (!writeSection(osfd, index)) return false;
      noteWritten(index);
    }
    mOut->addPHEntry(header->type(), static_cast<Elf32_Off>(fileOffset), static_cast<Elf32_Addr>(header->vma()),
                     static_cast<Elf32_Addr>(header->lma()), static_cast<Elf32_Word>(header->fileSize()),
                     static_cast<Elf32_Word>(header->memorySize()), header->flags(), 0);
  }

  // The rest by descending VMA; equal VMAs keep script order.
  std::vector<OutSecFullDataSPtr> rest;
  for (OutSectionStmt* stmt : outSectionStatements()) {
    OutSecFullDataSPtr osfd = outSection(stmt);
    if (osfd && !osfd->empty() && osfd->index() == 0 &&
        std::find(rest.begin(), rest.end(), osfd) == rest.end())
      rest.push_back(osfd);
  }
  std::stable_sort(rest.begin(), rest.end(),
                   [](const OutSecFullDataSPtr& a, const OutSecFullDataSPtr& b) { return a->vma() > b->vma(); });
  for (const OutSecFullDataSPtr& osfd : rest) {
    const uint16_t index = addSectionHeader(osfd, mDataEnd);
    if (osfd->type() == SHT_NOBITS) {
      mOut->set_sh_size(index, static_cast<Elf32_Word>(osfd->size()));
      continue;
    }
    if (!writeSection(osfd, index)) return false;
    noteWritten(index);
  }

  code = mOut->accomplish();
  if (code != 0) return imageFailure(code);
  return true;
}

bool ArchCodeGen::writeSection(const OutSecFullDataSPtr& osfd, uint16_t index) {
  const bool program = isProgramSection(*osfd);
  std::vector<char>& image = program ? ipm : idm;
  const uint32_t lma = static_cast<uint32_t>(osfd->lma());
  if (last_addr != 0 && last_addr < lma) image.insert(image.end(), lma - last_addr, 0);
  last_addr = static_cast<uint32_t>(osfd->lma() + osfd->size());
  mCurrentOutSecVMA = osfd->vma();

  for (auto it = osfd->cbegin(); it != osfd->cend(); ++it) {
    const OutSecDataSPtr& piece = *it;
    auto osid = std::dynamic_pointer_cast<OutSecImplicitData>(piece);
    if (piece->type() == SHT_NOBITS) {
      const qv::IOElfBase::errc code = mOut->addSectionData(char(0), static_cast<Elf32_Word>(piece->size()), index);
      if (code != 0) return imageFailure(code);
      image.insert(image.end(), piece->size(), 0);
      continue;
    }
    bool ok = true;
    qv::Buffer* bytes = piece->data(&ok);
    if (!ok) {
      error(piece->lastError());
      return false;
    }
    if (!bytes) continue;
    if (osid && !evalProgBitsSection(osfd->name(), osid, bytes)) return false;
    const qv::IOElfBase::errc code = mOut->addSectionData(*bytes, index);
    if (code != 0) return imageFailure(code);
    image.insert(image.end(), bytes->constData(), bytes->constData() + bytes->getDataSize());
    piece->clearData();
  }
  if (program && !mSettings->mDoRAM) last_addr = 0;
  return true;
}

// Writes the bytes as "%02X" with a newline after every eighth; returns the
// new count. The text is made in a buffer: a call per byte made images of a
// few megabytes take seconds. The count only matters modulo 8, so it runs on
// unsigned (an image past 2^31 bytes wraps it, defined).
int ArchCodeGen::outputTextSection(FILE* file, const std::vector<char>& bytes, int count) {
  static const char kHex[] = "0123456789ABCDEF";
  char text[3 * 4096];
  size_t used = 0;
  unsigned n = static_cast<unsigned>(count);
  for (char byte : bytes) {
    const unsigned char b = static_cast<unsigned char>(byte);
    text[used++] = kHex[b >> 4];
    text[used++] = kHex[b & 15];
    if ((n & 7) == 7) text[used++] = '\n';
    ++n;
    if (used > sizeof text - 3) {
      std::fwrite(text, 1, used, file);
      used = 0;
    }
  }
  std::fwrite(text, 1, used, file);
  return static_cast<int>(n);
}

bool ArchCodeGen::writeTextImage(const std::string& name, const std::vector<const std::vector<char>*>& parts) {
  FILE* file = std::fopen(name.c_str(), "wb");
  if (!file) {
    error("qv-ld: fatal error: can't open '" + name + "' for writing: " + std::strerror(errno) + "\n");
    return false;
  }
  mTextImages.push_back(name);
  int count = 0;
  for (const std::vector<char>* part : parts) count = outputTextSection(file, *part, count);
  while ((count & 7) != 0) {
    std::fputs("00", file);
    ++count;
  }
  const bool written = !std::ferror(file);
  const bool closed = std::fclose(file) == 0;
  if (written && closed) return true;
  error("qv-ld: fatal error: can't write '" + name + "': " + std::strerror(errno) + "\n");
  return false;
}

// A text image that could not be written whole is removed with the others.
void ArchCodeGen::outputTextImage() {
  const bool ok = mSettings->mDoRAM ? writeTextImage("tcom.ram.txt", {&ipm, &idm})
                                    : writeTextImage("tcom.ipm.txt", {&ipm}) && writeTextImage("tcom.idm.txt", {&idm});
  if (ok) return;
  for (const std::string& name : mTextImages) std::remove(name.c_str());
}

}  // namespace qvld
