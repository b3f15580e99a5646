// TInterface: construction, loading, console reader, main loop, PlPutCMD and
// the IDE execution entries. (Being built: placeholders until then.)
#include "qvdbg_interface.h"

bool IsTextSectionLable = false;
bool PlPrintResultIsFloat = false;

TInterface::TInterface(char* imagePath) : ImagePath(imagePath) {}
TInterface::~TInterface() = default;

void TInterface::LoadFile() {}
void TInterface::fStartThread() {}
void TInterface::GetNewCmdLineThread() {}
void TInterface::ProcessCmd() {}
void TInterface::PlPutCMD(std::string) {}
void TInterface::SetCell(int cell) { Cell = cell; }
void TInterface::PlLoadFiles(std::list<std::string>*) {}
bool TInterface::PlStep(char*, uint64_t*, bool*, int) { return false; }
bool TInterface::PlStop(char*, uint64_t*, bool*) { return false; }
bool TInterface::PlRun(char*, uint64_t*, bool*) { return false; }
bool TInterface::PlContinue(char*, uint64_t*, bool*) { return false; }
bool TInterface::InModelMode() const { return ModelMode; }
void TInterface::Quit() {}
void TInterface::ConfigureModel(const CommandWords&) {}
void TInterface::Until(const std::string&) {}
void TInterface::Where(const std::string&) {}
void TInterface::Run() {}
void TInterface::Continue() {}
void TInterface::Step() {}
