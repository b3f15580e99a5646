// TInterface: addresses, labels, lines; file, list, info symbol|address,
// jump. (Being built: placeholders.)
#include "qvdbg_interface.h"

uint64_t TInterface::StrToNumb(const char*, bool*, bool*, bool* failed) { *failed = true; return 0; }
uint64_t TInterface::DefineAddress(const char*, bool*, bool*, bool* notAddress, bool) {
  *notAddress = true;
  return 0;
}
uint64_t TInterface::ResolveAddressArgument(const char*, bool* failed) { *failed = true; return 0; }
uint64_t TInterface::DefineAddrByLabel(const char*, bool*) { return ~uint64_t(0); }
uint64_t TInterface::NumbOfStrToNumb(uint64_t, bool* failed, char*) { *failed = true; return 0; }
bool TInterface::DefineAdressByPositionInFile(std::string, uint64_t, uint64_t*) { return true; }
bool TInterface::DefinePositionInFileByAddress(char* fileOut, uint64_t* line, uint64_t, bool*) {
  fileOut[0] = 0;
  *line = 0;
  return false;
}
void TInterface::DefineLabelByAddr(uint64_t, char* nameOut) { nameOut[0] = 0; }
void TInterface::UndentifyParagraph(uint64_t, char* textOut) { textOut[0] = 0; }
bool TInterface::DefineCompleteAddrByAddr(uint64_t, uint64_t*) { return false; }
bool TInterface::DefineLexicalBlockByAddress(uint64_t*, uint64_t*, unsigned) { return false; }
bool TInterface::DefineEpilogePositionInFileByPosInFile(std::string, uint64_t, uint64_t*) {
  return false;
}
bool TInterface::DefineFileByAddress(std::string*) { return false; }
bool TInterface::SetFileByName(char*) { return false; }
bool TInterface::PlJump(std::string, uint64_t, uint64_t*) { return false; }
void TInterface::Prepare_Statistic() {}
void TInterface::InfoSymbol(const CommandWords&) {}
void TInterface::InfoAddress(const CommandWords&) {}
void TInterface::ShowOrSelectFile(const CommandWords&) {}
void TInterface::ListLabels(bool) {}
void TInterface::Jump(const std::string&) {}
