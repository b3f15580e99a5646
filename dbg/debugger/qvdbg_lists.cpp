// TInterface: breakpoint, watchpoint and display lists; statistics
// commands. (Being built: placeholders.)
#include "qvdbg_interface.h"

TBreakPointsList::TBreakPointsList() = default;
TBreakPointsList::~TBreakPointsList() = default;

bool TInterface::Break(char*) { return false; }
bool TInterface::SetBreak(unsigned long) { return false; }
uint64_t TInterface::Watch(const char*, bool, bool* failed) { *failed = true; return 0; }
void TInterface::Display(char*) {}
void TInterface::LoadALLBreakPoints() {}
void TInterface::UnLoadALLBreakPoints() {}
void TInterface::ClearBreaks() {}
void TInterface::DisplayALL() {}
void TInterface::AddDisplay(const CommandWords&) {}
void TInterface::AddBreakpoints(const CommandWords&) {}
void TInterface::AddWatchpoints(const CommandWords&) {}
void TInterface::EnableRecords(const CommandWords&) {}
void TInterface::DisableRecords(const CommandWords&) {}
void TInterface::DeleteRecords(const CommandWords&) {}
void TInterface::ShowInfo(const CommandWords&) {}
void TInterface::StartStatistics() {}
void TInterface::StopStatistics() {}
void TInterface::WriteStatistics(const std::string&) {}
