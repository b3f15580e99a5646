// Program memory: the model's byte memory filled from the loadable segments
// of an ELF32 image, the command reader, and the flag operations.
//
//   TMemoryD6 pm;
//   if (!pm.fInicialize(fd, elf, elf32_getphdr(elf), elf32_getehdr(elf), &allData))
//     puts(pm.LoadError.c_str());    // nothing placed, Loaded false
//   TComandRecord r = pm.fReadCmdFromBuf(ehdr, &allData.FetchAddress);   // 4, 8 or 12 bytes on
//
// Every address is a 32-bit byte address: 64-bit arguments count by their low
// 32 bits, so a breakpoint set at 0xFFFFFFFF80000000 (a sign-extended
// address) is the one the fetch at 0x80000000 meets.
#pragma once

#include <elf.h>
#include <libelf.h>

#include <cstdint>
#include <memory>
#include <string>

#include "qvmodel_all_data.h"
#include "qvmodel_command.h"
#include "qvmodel_memory.h"

namespace qvmodel {

class TMemoryD6 {
 public:
  TMemoryD6() = default;
  TMemoryD6(const TMemoryD6&) = delete;
  TMemoryD6& operator=(const TMemoryD6&) = delete;

  // Why the image cannot be loaded; empty when it can. Checks the header, the
  // program-header table with its count from libelf, and that every loadable
  // segment's file bytes lie inside the file.
  static std::string fCheckImage(int fd, Elf* elf, const Elf32_Phdr* phdrs, const Elf32_Ehdr* ehdr);
  // Loads the image's PT_LOAD segments by p_paddr, the first segment winning
  // where two overlap, and sets the fetch and next addresses to 0. On failure
  // LoadError names the fault and memory stays empty.
  bool fInicialize(int fd, Elf* elf, const Elf32_Phdr* phdrs, const Elf32_Ehdr* ehdr, sAllData* data);
  // Memory as it was loaded, from the bytes read at load (written bytes and
  // flags gone); fetch and next addresses 0.
  void fReload();
  // Memory emptied and not loaded; the loaded bytes stay for fReload.
  void DeInicialize();
  // Memory emptied and the loaded bytes dropped.
  void Release();

  // The byte at the address; no watch test.
  uint8_t Read(uint64_t address) { return Map.Read(static_cast<uint32_t>(address)); }
  // Sets or clears the byte's flag, keeping its value.
  void WriteBP(uint64_t address, bool on) { Map.SetFlag(static_cast<uint32_t>(address), on); }
  // The program breakpoint at a byte address and the data watch on a word
  // (8 bytes: its flag sits on the word's first byte).
  void SetPMInteruption(uint64_t address, bool on) { WriteBP(address, on); }
  void SetDMInteruption(uint64_t word, bool on) { WriteBP(word * 8, on); }
  bool BreakFlag(uint32_t address) const { return Map.PageFlagged(address) && Map.Flag(address); }

  // Reads the command at *fetchAddress with its value words and moves the
  // address past them. Every image of this toolchain is little-endian: the
  // header does not change the reading.
  TComandRecord fReadCmdFromBuf(const Elf32_Ehdr* header, uint32_t* fetchAddress);
  bool fChekIfComandeIsEndOfPar() const { return CurrentCmd.cmp == 1; }
  static uint32_t fInstructionDeConvertor(const TComandRecord& record) { return record.Word(); }
  // CurrentParagraph := FetchAddress.
  void DumpCurPos();

  TComandRecord CurrentCmd;
  TByteMapD6 Map;
  bool Loaded = false;
  sAllData* AllData = nullptr;
  std::string LoadError;

 private:
  void StartAtZero();

  std::shared_ptr<const TImageD6> mImage;
};

}  // namespace qvmodel
