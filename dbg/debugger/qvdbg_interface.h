// The debugger front end: one TInterface per debugged image. It loads the
// image (model memory and debug tables), reads console lines on a reader
// thread and runs them on the main thread, resolves addresses, labels and
// lines, keeps the breakpoint, watchpoint and display lists, prints and sets
// values, and answers the evaluator's callbacks. The IDE bridge drives the
// same object through its Pl entries.
//
//   $ qv-dbg sum.elf
//   QV-DBG started, enter your command:
//   b 24
//   Set breakpoint at sum.s:24(0x20)
//
// Its operations are implemented by topic:
//   qvdbg_interface.cpp   construction, loading, console reader, main loop,
//                         PlPutCMD, the IDE execution entries
//   qvdbg_bridge.cpp      TBridge (execution control, stop report)
//   qvdbg_resolution.cpp  addresses, labels, lines, file/list/info/jump
//   qvdbg_lists.cpp       breakpoint, watchpoint and display lists, stat
//   qvdbg_print.cpp       print, set, the evaluator's callbacks
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <string>

#include <boost/thread/thread.hpp>

#include "qvdbg_address.h"
#include "qvdbg_break_list.h"
#include "qvdbg_bridge.h"
#include "qvdbg_commands.h"
#include "qvdbg_dwarf_tree.h"
#include "qvdbg_string_resolver.h"

namespace qvmodel {
class TStat;
}

// The widest block one print or watch command takes, in bytes: a watch sets
// one entry per byte, a print builds its text in memory, and so does a set
// of a structure with its bytes.
constexpr uint64_t kRangeBytesMax = 64 * 1024;
// "Print range is too wide: at most 65536 bytes at once" (what: "Print").
std::string RangeTooWide(const char* what);
// A count of 0 after "@" in a print or watch: a range of no items.
constexpr char kNoItems[] = "The count after '@' should be at least 1";

// Process-wide flags read by the IDE after PlPrint.
extern bool IsTextSectionLable;
extern bool PlPrintResultIsFloat;

class TInterface : public TParrentInterface, public TCommandActions {
 public:
  explicit TInterface(char* imagePath);
  ~TInterface() override;
  TInterface(const TInterface&) = delete;
  TInterface& operator=(const TInterface&) = delete;

  // --- Entry, console reader, main loop (qvdbg_interface.cpp) -------------
  void LoadFile();
  void fStartThread();
  void GetNewCmdLineThread();
  bool TakeLine(const std::string& line, bool tooLong, bool script);
  void KillAtOnce(bool withArguments);
  void StopAtOnce(bool withArguments);
  void ProcessCmd();
  void PlPutCMD(std::string line);
  void SetCell(int cell) override;
  void PlLoadFiles(std::list<std::string>* files);
  bool PlStep(char* file, uint64_t* line, bool* valid, int mode);
  bool PlStop(char* file, uint64_t* line, bool* valid);
  bool PlRun(char* file, uint64_t* line, bool* valid);
  bool PlContinue(char* file, uint64_t* line, bool* valid);
  // Command seams of the execution group.
  bool InModelMode() const override;
  void Quit() override;
  void ConfigureModel(const CommandWords& words) override;
  void Until(const std::string& address) override;
  void Where(const std::string& address) override;
  void Run() override;
  void Continue() override;
  void Step() override;
  void RunToArgument(const std::string& address, void (TBridge::*run)(uint32_t));
  void RunAndDisplay(bool breakpoints, void (TBridge::*run)());
  // Ends the model and frees the tables, the model and the line buffer;
  // the first call only (quit, the IDE's quit, the destructor).
  void Teardown();
  // Where the program continues, for the Pl execution entries.
  bool ReportNextPosition(char* file, uint64_t* line, bool* valid);
  // What the reader does with a line that comes while a command runs the
  // model: at a terminal it is dropped (with the busy note, or silently
  // after stop, kill or quit words); from a pipe or file it waits for that
  // command to end and then runs, so a script runs in order (only st and k
  // act at once there).
  enum class TBusyLine { Note, Drop, Wait };
  // The reader's side of the hand-over.
  void HandOver(const std::string& line, const CommandWords& words, TBusyLine busy);
  // Until the main thread has ended the line handed over last.
  void WaitForLineHandled();
  bool TornDown = false;

  // --- Addresses, labels, lines (qvdbg_resolution.cpp) --------------------
  uint64_t StrToNumb(const char* text, bool* isLabel, bool* isData, bool* failed) override;
  uint64_t DefineAddress(const char* text, bool* isLabel, bool* isData, bool* notAddress,
                         bool verbose);
  // How an address argument was written, and what it named.
  struct TAddressArgument {
    enum TForm { Star, Label, Line } Form = Star;
    bool IsData = false;    // a data label
    std::string File;       // Line: the short name of the current file
  };
  // An address argument ("*ADDR", a label or a line): *failed when it did
  // not resolve or lies past 32 bits ("Wrong address"), its message printed.
  uint64_t ResolveAddressArgument(const char* text, bool* failed,
                                  TAddressArgument* argument = nullptr);
  // The same for a place in code (until, where, jump, break): a label is
  // a function or code label only, never a variable.
  uint64_t ResolveCodeAddressArgument(const char* text, bool* failed,
                                      TAddressArgument* argument = nullptr);
  uint64_t DefineAddrByLabel(const char* name, bool* isData);
  // The address of the function or code label `name`; all ones when none.
  uint64_t CodeLabelAddress(const char* name);
  // The last DefineAddrByLabel named a variable whose location is not read,
  // and said so ("Can`t read NAME: WHY"): callers print no "Can`t find".
  bool LabelRefused = false;
  uint64_t NumbOfStrToNumb(uint64_t line, bool* failed, char* fileOut);
  bool DefineAdressByPositionInFile(std::string file, uint64_t line, uint64_t* address);
  bool DefinePositionInFileByAddress(char* fileOut, uint64_t* line, uint64_t address,
                                     bool* epilogue);
  // The same with the file's name whole, however long.
  bool DefinePositionInFileByAddress(std::string* fileOut, uint64_t* line, uint64_t address,
                                     bool* epilogue);
  void DefineLabelByAddr(uint64_t address, char* nameOut);
  void UndentifyParagraph(uint64_t address, char* textOut);
  bool DefineCompleteAddrByAddr(uint64_t address, uint64_t* end);
  bool DefineLexicalBlockByAddress(uint64_t* low, uint64_t* high, unsigned address);
  bool DefineEpilogePositionInFileByPosInFile(std::string file, uint64_t line,
                                              uint64_t* address);
  bool DefineFileByAddress(std::string* name) override;
  bool SetFileByName(char* name);
  bool PlJump(std::string file, uint64_t line, uint64_t* address);
  void Prepare_Statistic();  // over the model's collector
  void Prepare_Statistic(qvmodel::TStat& stat);
  void InfoSymbol(const CommandWords& args);   // "info symbol NAME"
  void InfoAddress(const CommandWords& args);  // "info address *ADDR"
  void ShowOrSelectFile(const CommandWords& args) override;
  void ListLabels(bool back) override;
  void Jump(const std::string& address) override;
  // Normalises a file name in place before SetFileByName compares it (the
  // plug-in's CheckSlach); none changes nothing.
  std::function<void(char* name)> FileNameHook;

 private:
  uint64_t DefineStarAddress(const char* text, bool* isLabel, bool* isData, bool* notAddress,
                             bool verbose, bool* failed);
  // Label lookups for address arguments: any label, or code labels only.
  LabelResolver AnyLabel();
  LabelResolver CodeLabel();
  uint64_t CheckedAddressArgument(const char* text, bool* failed, TAddressArgument* argument,
                                  const LabelResolver& labels);
  // An address argument without the 32-bit ceiling.
  uint64_t ResolveAnyAddressArgument(const char* text, bool* failed, TAddressArgument* argument,
                                     const LabelResolver& labels);
  const TMeshOfDatalines* DeclaredVariable(const TMeshOfDatalines& declaration) const;
  std::string SelectedFileShortName() const;
  const TMeshOfDatalines* ExecutingUnit();
  uint64_t RegisterVariableAddress(const TMeshOfDatalines& label);
  bool InScope(const TMeshOfDatalines& label, uint64_t current, uint64_t next);
  bool SelectFile(const std::string& shortName);
  void SetNextParagraph(uint64_t address);

 public:

  // --- Lists and statistics (qvdbg_lists.cpp) -----------------------------
  bool Break(char* argument);
  bool SetBreak(unsigned long line);
  uint64_t Watch(const char* argument, bool add, bool* failed);
  void Display(char* text);
  void LoadALLBreakPoints();
  void UnLoadALLBreakPoints();
  void ClearBreaks();
  void DisplayALL();
  void AddDisplay(const CommandWords& args) override;
  void AddBreakpoints(const CommandWords& args) override;
  void AddWatchpoints(const CommandWords& args) override;
  void EnableRecords(const CommandWords& args) override;
  void DisableRecords(const CommandWords& args) override;
  void DeleteRecords(const CommandWords& args) override;
  void ShowInfo(const CommandWords& args) override;  // info b|wa|di; hands symbol/address on
  void StartStatistics() override;
  void StopStatistics() override;
  void WriteStatistics(const std::string& fileName) override;

  // --- Print, set, evaluator callbacks (qvdbg_print.cpp) ------------------
  bool ProcessStringByResolver(std::string expression, std::string* text, uint64_t* address,
                               int* size, bool* isRegister, int format, bool* isFloat,
                               bool* isDouble, bool* addressable);
  // The print command over the arguments of the current line (CmdWords).
  void Print(bool toText, std::string* out, int format);
  const char* PlPrint(std::string* expression, int format);
  bool PlSet(char* destination, char* value);
  bool CheckAdressValidance(uint64_t address, bool isRegister) override;
  bool CheckIfType(std::string text) override;
  DataLableType DefineTypeByString(std::string name, bool* notFound) override;
  uint64_t Print(const char* text, bool* failed, bool* isData) override;
  void fWriteAsNumb(uint64_t start, uint64_t end, bool registers, bool toText, std::string* out,
                    int format, bool isFloat, bool isDouble) override;
  void Print(const CommandWords& args) override;
  void PrintString(const CommandWords& args) override;
  void Set(const CommandWords& args) override;

  // --- State --------------------------------------------------------------
  // (DataPrintingTypeWasSetByLabel, DataPrintingType and LabelType are
  // TParrentInterface's.)
  TBridge Bridge;
  CommandWords CmdWords;  // the current line's words, word 0 the command
  int CmdArgCount = -1;   // words after the command word; -1 for no words
  char* ImagePath;        // kept, not copied
  std::atomic<bool> QuitFlag{false};
  bool ModelMode = true;
  bool PluginLoadFlag = false;
  char* Port = nullptr;
  std::string PrintResult;
  std::string* ModelErrorText = nullptr;
  int Cell = 0;
  std::string CmdLine;  // the line buffer (at most 1023 characters: longer lines are refused)
  Elf* ElfHandle = nullptr;
  TDWarfTree* DwarfTree = nullptr;  // owned
  bool ImageLoaded = false;
  std::atomic<bool> LineHandled{true};
  boost::thread ReaderThread;
  TBreakPointsList BreakList;
  TBreakPointsList DisplayList;
  int CurrentUnit = 1;
  int CurrentFileIndex = 0;
  unsigned ListPosition = 0;
  unsigned WordsPerLine = 4;
};
