// The D6 target of the assembler: its ELF identity, its 276 machine commands
// and 32 registers, and the writer of text sections as D6 command words.
//
//   D6Architecture arch(&words);
//   auto* add = dynamic_cast<const Command*>(arch.getInstruction(*words.get("add_pf")));
//   // add->code() == ccADD, add->type() == ctPACK_FLOAT, add->tag() == CMD_ARG2
//   arch.getRegister(*words.get("GPR24"))->number()   // 31
//
// In a text section, the paragraph
//   start:  add_l @1, @2
//           complete
// becomes the one little-endian word 02240042 (see qv_d6_command_word.h).
#pragma once

#include <cstdint>

#include "qv_d6_command_word.h"
#include "qvas_architecture.h"

namespace qvas {

struct StoredCommand;
using qv::D6CommandType;

// Operation codes of the D6. Some codes are shared by commands that differ
// only in their type (div_f and divrem_l both use 4).
enum D6CommandCode : uint8_t {
  ccADD = 1,
  ccSUB = 2,
  ccMUL = 3,
  ccDIVREM = 4,
  ccDIV = 4,
  ccMAX = 5,
  ccMIN = 6,
  ccABS = 7,
  ccGE = 8,
  ccLT = 9,
  ccSQRT = 10,
  ccCMUL = 11,
  ccMULH = 11,
  ccCIF = 12,
  ccCFI = 13,
  ccCFD = 14,
  ccCDF = 15,
  ccMULU = 19,
  ccDIVREMU = 20,
  ccMAXU = 21,
  ccMINU = 22,
  ccGEU = 24,
  ccLTU = 25,
  ccMULHU = 27,
  ccOF = 29,
  ccCR = 30,
  ccPATCH = 32,
  ccPACK = 33,
  ccAND = 34,
  ccOR = 35,
  ccXOR = 36,
  ccNOT = 37,
  ccBSF = 38,
  ccBSR = 39,
  ccST = 40,
  ccSF = 41,
  ccBC = 42,
  ccEXPBS = 43,
  ccEXPB = 44,
  ccPCKBS = 45,
  ccPCKB = 46,
  ccBSWAP = 47,
  ccANDNOT = 50,
  ccXORROL1 = 52,
  ccSLL = 80,
  ccSLR = 81,
  ccSAR = 82,
  ccROL = 83,
  ccROR = 84,
  ccSLLCN = 88,
  ccSLRCN = 89,
  ccSARCN = 90,
  ccROLCN = 91,
  ccRORCN = 92,
  ccSETRG = 96,
  ccSETJELSE = 97,
  ccSETJT = 98,
  ccSETJF = 99,
  ccGETRG = 100,
  ccMODRG = 103,
  ccSETJCNT = 104,
  ccLOAD = 112,
  ccLOADU = 113,
  ccTAS = 117,
  ccWR = 118,
  ccMOD = 119,
  ccDLOAD = 120,
  ccDLOADU = 121,
  ccMOVE = 124,
  ccDTAS = 125,
  ccDWR = 126,
  ccDMOD = 127,
};

// Register numbers with names of their own; GPR0 to GPR24 follow as 7 to 31.
enum D6RegisterNumber : uint32_t {
  rnPSW = 0,
  rnRETA = 1,
  rnNXTP = 2,
  rnBP = 3,
  rnSP = 4,
  rnRETV = 5,
  rnAOR = 6,
  rnGPR0 = 7,
  rnGPR24 = 31,
};

class D6Architecture : public Architecture {
public:
  explicit D6Architecture(WordMap* wordMap);
  ~D6Architecture() override;

  // Earlier command results a command can address through the switchboard.
  uint32_t getSwitchboardSpace() const { return mSwitchboardSpace; }

  void fillTextSectionImage(const Section* section, SectionImage* image, const Symtab* symtab,
                            Reltab* reltab) override;

protected:
  void initCommandTable() override;
  void initRegisterTable() override;

private:
  // Writes one command word and its value words, with their relocations.
  void writeCommand(const Section* section, const StoredCommand& command, bool paragraphEnd, SectionImage* image,
                    const Symtab* symtab, Reltab* reltab);

  uint32_t mSwitchboardSpace;
};

}  // namespace qvas
