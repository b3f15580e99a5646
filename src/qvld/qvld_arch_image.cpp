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
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>

#include <stdio_ext.h>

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

uint32_t ArchCodeGen::addSectionHeader(const OutSecFullDataSPtr& osfd, uint64_t offset) {
  const uint32_t index = mOut->addSHEntry(osfd->strName(), osfd->type(), static_cast<Elf32_Word>(osfd->flags()),
                                          static_cast<Elf32_Addr>(osfd->vma()), static_cast<Elf32_Off>(offset), 0, 0,
                                          0, static_cast<Elf32_Word>(osfd->align()),
                                          static_cast<Elf32_Word>(osfd->entsize()));
  mOut->addSectionSymbol(osfd->strName(), static_cast<Elf32_Addr>(osfd->vma()), index);
  osfd->setIndex(index);
  return index;
}

void ArchCodeGen::noteWritten(uint32_t index) {
  mDataEnd = std::max<uint64_t>(mDataEnd, uint64_t(mOut->sh_offset(index)) + mOut->sh_size(index));
}

bool ArchCodeGen::buildImage() {
  const std::string& target = mSettings->mOutFileName.mArg;
  const int fd = mOutputs.add(target);
  if (fd < 0) {
    error("qv-ld: fatal error: can't open '" + target + "' for writing: " + mOutputs.error() + "\n");
    return false;
  }
  mOut = std::make_unique<qv::OElf>(target, fd);
  qv::IOElfBase::errc code = mOut->init(mTargetEndian, ET_EXEC, mTarget, 0, 0x80000000);
  if (code != 0) return imageFailure(code);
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
      const uint32_t index = addSectionHeader(osfd, fileOffset + osfd->lma() - first->lma());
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
    if (osfd && !osfd->empty() && osfd->index() == 0 && !osfd->reservesNothing() &&
        std::find(rest.begin(), rest.end(), osfd) == rest.end())
      rest.push_back(osfd);
  }
  std::stable_sort(rest.begin(), rest.end(),
                   [](const OutSecFullDataSPtr& a, const OutSecFullDataSPtr& b) { return a->vma() > b->vma(); });
  for (const OutSecFullDataSPtr& osfd : rest) {
    const uint32_t index = addSectionHeader(osfd, mDataEnd);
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

bool ArchCodeGen::writeSection(const OutSecFullDataSPtr& osfd, uint32_t index) {
  const bool program = isProgramSection(*osfd);
  ImageBytes& image = program ? ipm : idm;
  const uint32_t lma = static_cast<uint32_t>(osfd->lma());
  if (mSettings->mDoTCOM && last_addr != 0 && last_addr < lma) image.appendZeros(lma - last_addr);
  last_addr = static_cast<uint32_t>(osfd->lma() + osfd->size());
  mCurrentOutSecVMA = osfd->vma();

  for (auto it = osfd->cbegin(); it != osfd->cend(); ++it) {
    const OutSecDataSPtr& piece = *it;
    if (!writePiece(piece, std::dynamic_pointer_cast<OutSecImplicitData>(piece), osfd, index, image)) return false;
  }
  if (program && !mSettings->mDoRAM) last_addr = 0;
  return true;
}

// One piece's bytes into the image and, with -t, into its text image. Zeros
// and gaps are written in blocks: a piece of gigabytes never sits in memory.
bool ArchCodeGen::writePiece(const OutSecDataSPtr& piece, const OutSecImplicitDataSPtr& osid,
                             const OutSecFullDataSPtr& osfd, uint32_t index, ImageBytes& image) {
  const bool text = mSettings->mDoTCOM;
  if (piece->type() == SHT_NOBITS) {
    const qv::IOElfBase::errc code = mOut->addSectionData(char(0), static_cast<Elf32_Word>(piece->size()), index);
    if (code != 0) return imageFailure(code);
    if (text) image.appendZeros(piece->size());
    return true;
  }
  if (piece->kind() == OutSecData::Kind::gap) return writeGap(static_cast<const OutSecGapData&>(*piece), index, image);
  bool ok = true;
  qv::Buffer* bytes = piece->data(&ok);
  if (!ok) {
    error(piece->lastError());
    return false;
  }
  if (!bytes) return true;
  if (osid && !evalProgBitsSection(osfd->name(), osid, bytes)) return false;
  const qv::IOElfBase::errc code = mOut->addSectionData(*bytes, index);
  if (code != 0) return imageFailure(code);
  if (text) image.append(bytes->constData(), bytes->getDataSize());
  piece->clearData();
  return true;
}

bool ArchCodeGen::writeGap(const OutSecGapData& gap, uint32_t index, ImageBytes& image) {
  if (gap.fill() == 0) {
    const qv::IOElfBase::errc code = mOut->addSectionData(char(0), static_cast<Elf32_Word>(gap.size()), index);
    if (code != 0) return imageFailure(code);
    if (mSettings->mDoTCOM) image.appendZeros(gap.size());
    return true;
  }
  char block[4096];
  for (uint64_t done = 0; done < gap.size();) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(sizeof block, gap.size() - done));
    gap.bytesAt(done, block, n);
    const qv::IOElfBase::errc code = mOut->addSectionData(block, static_cast<Elf32_Word>(n), index);
    if (code != 0) return imageFailure(code);
    if (mSettings->mDoTCOM) image.append(block, n);
    done += n;
  }
  return true;
}

// Writes the bytes as "%02X" with a newline after every eighth; returns the
// new count. The text is made in a buffer: a call per byte made images of a
// few megabytes take seconds. The count only matters modulo 8, so it runs on
// unsigned (an image past 2^31 bytes wraps it, defined).
int ArchCodeGen::outputTextSection(qv::FileWriter& file, const char* bytes, size_t size, int count) {
  static const char kHex[] = "0123456789ABCDEF";
  char text[3 * 4096];
  size_t used = 0;
  unsigned n = static_cast<unsigned>(count);
  for (size_t i = 0; i < size; ++i) {
    const unsigned char b = static_cast<unsigned char>(bytes[i]);
    text[used++] = kHex[b >> 4];
    text[used++] = kHex[b & 15];
    if ((n & 7) == 7) text[used++] = '\n';
    ++n;
    if (used > sizeof text - 3) {
      file.write(text, used);
      used = 0;
    }
  }
  file.write(text, used);
  return static_cast<int>(n);
}

// Into a temporary of the outputs, renamed into place with the image.
bool ArchCodeGen::writeTextImage(const std::string& name, const std::vector<ImageBytes*>& parts) {
  const int fd = mOutputs.add(name);
  if (fd < 0) {
    error("qv-ld: fatal error: can't open '" + name + "' for writing: " + mOutputs.error() + "\n");
    return false;
  }
  qv::FileWriter file(fd);
  int count = 0;
  bool kept = true;
  for (ImageBytes* part : parts) {
    kept = part->forEach([&](const char* bytes, size_t size) {
      count = outputTextSection(file, bytes, size, count);
      return !file.failed();
    });
    if (!kept) break;
  }
  while (kept && (count & 7) != 0) {
    file.write("00", 2);
    ++count;
  }
  if (file.flush() && kept) return true;
  std::string reason;
  for (ImageBytes* part : parts)
    if (!part->error().empty()) reason = part->error();
  if (reason.empty()) reason = std::strerror(file.error());
  error("qv-ld: fatal error: can't write '" + name + "': " + reason + "\n");
  return false;
}

std::vector<const char*> ArchCodeGen::textImageNames(bool ram) {
  if (ram) return {"tcom.ram.txt"};
  return {"tcom.ipm.txt", "tcom.idm.txt"};
}

void ArchCodeGen::outputTextImage() {
  const std::vector<const char*> names = textImageNames(mSettings->mDoRAM);
  if (mSettings->mDoRAM) {
    writeTextImage(names[0], {&ipm, &idm});
    return;
  }
  if (writeTextImage(names[0], {&ipm})) writeTextImage(names[1], {&idm});
}

// ---------------------------------------------------------------- ImageBytes

ImageBytes::~ImageBytes() { discard(); }

// Drops the bytes still buffered: written at exit, past a file-size limit,
// they would raise SIGXFSZ when no handler is there to keep the run alive.
void ImageBytes::discard() {
  if (!mFile) return;
  __fpurge(mFile);
  std::fclose(mFile);
  mFile = nullptr;
}

bool ImageBytes::open() {
  if (mFile) return true;
  if (!mError.empty()) return false;
  mFile = std::tmpfile();
  if (!mFile) failed("can't make a temporary file for the text image");
  return mFile != nullptr;
}

void ImageBytes::failed(const char* what) {
  if (mError.empty()) mError = std::string(what) + ": " + std::strerror(errno);
}

void ImageBytes::append(const char* bytes, uint64_t count) {
  if (count == 0 || !open()) return;
  if (std::fwrite(bytes, 1, count, mFile) != count) failed("can't keep the bytes of the text image");
  mSize += count;
}

// A hole in the file: zeros cost no time to keep. Missing bytes at the end
// read back as zeros too.
void ImageBytes::appendZeros(uint64_t count) {
  if (count == 0 || !open()) return;
  if (count > static_cast<uint64_t>(INT64_MAX) - mSize || fseeko(mFile, static_cast<off_t>(count), SEEK_CUR) != 0)
    failed("can't keep the bytes of the text image");
  mSize += count;
}

bool ImageBytes::forEach(const std::function<bool(const char*, size_t)>& take) {
  if (!mError.empty()) return false;
  if (!mFile) return true;  // no bytes
  if (std::fflush(mFile) != 0) {
    failed("can't keep the bytes of the text image");
    return false;
  }
  if (std::fseek(mFile, 0, SEEK_SET) != 0) {
    failed("can't read back the bytes of the text image");
    return false;
  }
  char block[65536];
  uint64_t left = mSize;
  while (left > 0) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(left, sizeof block));
    size_t n = std::fread(block, 1, want, mFile);
    if (n == 0 && std::ferror(mFile)) {
      failed("can't read back the bytes of the text image");
      return false;
    }
    if (n == 0) {  // the zeros of a final hole
      std::memset(block, 0, want);
      n = want;
    }
    if (!take(block, n)) return false;
    left -= n;
  }
  return true;
}

}  // namespace qvld
