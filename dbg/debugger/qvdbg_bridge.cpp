// TBridge: execution control over the model. (Being built: placeholders.)
#include "qvdbg_bridge.h"

int TBridge::Inicialize(char*, TInterface*, char*, bool) { return 1; }
void TBridge::Step() {}
void TBridge::Continue() {}
void TBridge::Run() {}
void TBridge::Stop() {}
void TBridge::Kill() {}
void TBridge::Exit() {}
void TBridge::Until(uint32_t) {}
void TBridge::Where(uint32_t) {}
void TBridge::tStepOver() {}
void TBridge::tStepOut() {}
void TBridge::SilentStep() {}
uint32_t TBridge::GetCurrentProcessorState(uint64_t* next) { *next = 0; return 0; }
void TBridge::SetExecuteAdress(uint32_t) {}
uint64_t TBridge::PrintMem(uint32_t) { return 0; }
void TBridge::SetMem(uint64_t, uint32_t) {}
uint64_t TBridge::PrintReg(uint32_t) { return 0; }
void TBridge::SetReg(uint64_t, uint32_t) {}
bool TBridge::SetPMItteruption(uint64_t, bool) { return true; }
void TBridge::SetDMItteruption(uint64_t, bool) {}
void* TBridge::ConnectByJtagPart1(uint32_t*, uint32_t*) { return nullptr; }
void TBridge::ConnectByJtagPart2(uint32_t, uint32_t) {}
