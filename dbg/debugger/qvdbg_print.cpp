// TInterface: print, set and the evaluator's callbacks. (Being built:
// placeholders.)
#include "qvdbg_interface.h"

bool TInterface::ProcessStringByResolver(std::string, std::string*, uint64_t*, int*, bool*, int,
                                         bool*, bool*, bool*) {
  return false;
}
void TInterface::Print(bool, std::string*, int) {}
const char* TInterface::PlPrint(std::string*, int) { return PrintResult.c_str(); }
bool TInterface::PlSet(char*, char*) { return false; }
bool TInterface::CheckAdressValidance(uint64_t, bool) { return true; }
bool TInterface::CheckIfType(std::string) { return false; }
DataLableType TInterface::DefineTypeByString(std::string, bool* notFound) {
  *notFound = true;
  return DataLableType();
}
uint64_t TInterface::Print(const char*, bool* failed, bool*) { *failed = true; return 0; }
void TInterface::fWriteAsNumb(uint64_t, uint64_t, bool, bool, std::string*, int, bool, bool) {}
void TInterface::Print(const CommandWords&) {}
void TInterface::PrintString(const CommandWords&) {}
void TInterface::Set(const CommandWords&) {}
