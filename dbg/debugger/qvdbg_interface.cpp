// TInterface: construction and teardown, loading the image, the console
// reader thread, the main thread's pass over one line, PlPutCMD and the IDE
// execution entries, and the execution commands of the interpreter.
//
//   reader thread                      main thread (ProcessCmd)
//   reads "c", words into CmdWords,    sees LineHandled false, runs "c":
//   LineHandled := false, waits for    the bridge sets Waiting while the
//   LineHandled or Waiting             model runs
//   reads "p x": Waiting, so the       ...
//   note, and the line is dropped
//   (from a pipe: it waits instead,
//   and runs once "c" has ended; so
//   does a piped "q")
//   reads "st": Bridge.Stop()          the wait ends, stop report;
//                                      LineHandled := true
//
// A line the reader reads stays in its own buffer until it is handed over,
// so it never overwrites the words of the command in progress. Quit from
// the reader frees nothing: it ends a running wait, sets QuitFlag and wakes
// the main thread, which joins the reader and tears down once.
#include "qvdbg_interface.h"

#include <unistd.h>

#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <iostream>
#include <new>

#include "qvdbg_line_output.h"
#include "qvmodel_model.h"

bool IsTextSectionLable = false;
bool PlPrintResultIsFloat = false;

namespace {

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

const char* const kTooManyArguments = "To many arguments\n";
const char* const kNoMemoryForCommand = "Not enough memory for this command\n";
const char* const kBusyNote =
    "Unknown command\nNote that you can stop modeling thread (st), kill modeling thread (k) or "
    "quit (q) while processor is busy\n";
const char* const kBusyNoteIde =
    "Unknown command\nNote that you can stop modeling thread (s), kill modeling thread (k) or "
    "quit (q) while processor is busy\n";

// One line of the standard input, without its LF and a CR before it; a CR
// LF line end counts as one. A line longer than kCommandLineMax characters
// is read to its end and given as *tooLong (its text is not kept). False at
// the end of the input or on a read error with nothing read.
bool ReadConsoleLine(std::string* line, bool* tooLong) {
  line->clear();
  *tooLong = false;
  bool any = false;
  for (int c; (c = std::getc(stdin)) != EOF;) {
    any = true;
    if (c == '\n') break;
    // One character past the limit is kept: it may be the CR of a CR LF.
    if (line->size() > kCommandLineMax) {
      *tooLong = true;
      continue;
    }
    try {
      line->push_back(static_cast<char>(c));
    } catch (const std::bad_alloc&) {
      // The line is refused whole: its rest read now would pass for a
      // line of its own.
      while ((c = std::getc(stdin)) != EOF && c != '\n') {
      }
      throw;
    }
  }
  if (!any) return false;
  if (!line->empty() && line->back() == '\r') line->pop_back();
  if (line->size() > kCommandLineMax) *tooLong = true;
  return true;
}

}  // namespace

TInterface::TInterface(char* imagePath) : ImagePath(imagePath) {
  IsTextSectionLable = false;
  PlPrintResultIsFloat = false;
  CmdLine.reserve(kCommandLineMax + 1);
}

TInterface::~TInterface() {
  Teardown();
  if (ReaderThread.joinable()) {
    // After quit the reader is ending by itself; otherwise it may block on
    // the input for good.
    if (QuitFlag.load(std::memory_order_acquire))
      ReaderThread.join();
    else
      ReaderThread.detach();
  }
}

void TInterface::Teardown() {
  if (TornDown) return;
  TornDown = true;
  Bridge.Exit();
  delete DwarfTree;
  DwarfTree = nullptr;
  if (Bridge.Model != nullptr) {
    // The model took over the image's libelf handle and descriptor.
    Elf* elf = Bridge.Model->ElfHandle;
    const int fd = Bridge.Model->FileDescriptor;
    delete Bridge.Model;
    Bridge.Model = nullptr;
    if (elf != nullptr) elf_end(elf);
    if (fd >= 0) close(fd);
  }
  ElfHandle = nullptr;
  Bridge.ElfHandle = nullptr;
  ModelErrorText = nullptr;
  std::string().swap(CmdLine);
}

// ---- loading

void TInterface::LoadFile() {
  if (Bridge.Inicialize(ImagePath, this, Port, PluginLoadFlag) != 0) {
    PluginLoadFlag = false;
    return;
  }
  ElfHandle = Bridge.ElfHandle;
  Bridge.Model->DrivenByDebugger = true;
  // In a host, the tables' messages wait for the verdict: a refused load
  // prints nothing, unless memory did not suffice for the tables.
  const bool host = PluginLoadFlag;
  try {
    THeldDebuggerOutput held;
    DwarfTree = new TDWarfTree(ElfHandle, Bridge.ProcessorCode, Bridge.Model->ProgramHeaders,
                               &PluginLoadFlag);
    if (!host || PluginLoadFlag) held.Send();
  } catch (const std::bad_alloc&) {
    DebuggerOutput() << "Can`t load the image: not enough memory for its debug tables\n";
    DebuggerOutput().flush();
    if (!host) std::exit(1);
    PluginLoadFlag = false;
    return;
  }
  ImageLoaded = true;
  ModelErrorText = &Bridge.Model->ErrorText;
}

// ---- the console reader

void TInterface::fStartThread() {
  if (ReaderThread.joinable()) ReaderThread.detach();
  ReaderThread = boost::thread([this] { GetNewCmdLineThread(); });
}

void TInterface::HandOver(const std::string& line, const CommandWords& words, TBusyLine busy) {
  // A line is pending: hand this one over when it has ended, or (at a
  // terminal) drop this one when it runs the model.
  auto pending = [this] {
    return !LineHandled.load(std::memory_order_acquire) && !QuitFlag.load(std::memory_order_acquire);
  };
  while (pending() && (busy == TBusyLine::Wait || !Bridge.Waiting)) SleepMs(10);
  if (pending() || QuitFlag.load(std::memory_order_acquire)) {
    if (busy == TBusyLine::Note) DebuggerOutput() << kBusyNote;
    return;
  }
  CmdLine = line;
  CmdWords = words;
  CmdArgCount = static_cast<int>(words.size()) - 1;
  Bridge.StopRequest = false;  // a later stop is for this line
  LineHandled.store(false, std::memory_order_release);
  DebuggerOutput().flush();
  while (!LineHandled.load(std::memory_order_acquire) && !Bridge.Waiting) SleepMs(10);
}

void TInterface::WaitForLineHandled() {
  while (!LineHandled.load(std::memory_order_acquire)) SleepMs(10);
}

// Stop and kill act at once, also on a command that runs the model, and so
// does quit at a terminal; any other line is handed to the main thread. A
// line that comes while a command runs the model gets the busy note at a
// terminal, where the user types it; from a pipe or file (a script) it
// waits for that command, quit included.
void TInterface::GetNewCmdLineThread() {
  DebuggerOutput().setf(std::ios::boolalpha | std::ios::uppercase);
  DebuggerOutput() << "QV-DBG started, enter your command:\n";
  DebuggerOutput().flush();
  const bool script = isatty(STDIN_FILENO) == 0;
  std::string line;
  bool tooLong = false;
  for (;;) {
    // A line that memory does not suffice for runs nothing; the next one
    // is read as usual. A script's refusal follows what the line before
    // it printed, as for a line too long.
    try {
      if (!ReadConsoleLine(&line, &tooLong)) break;
      if (!TakeLine(line, tooLong, script)) return;
    } catch (const std::bad_alloc&) {
      if (script) WaitForLineHandled();
      DebuggerOutput().clear();
      DebuggerOutput() << kNoMemoryForCommand;
      DebuggerOutput().flush();
    }
  }
  // End of input: quit once the pending command has ended.
  WaitForLineHandled();
  QuitFlag.store(true, std::memory_order_release);
  LineHandled.store(false, std::memory_order_release);
}

// One line of the console: false once it was quit.
bool TInterface::TakeLine(const std::string& line, bool tooLong, bool script) {
  const TBusyLine busyLine = script ? TBusyLine::Wait : TBusyLine::Note;
  const TBusyLine busyWord = script ? TBusyLine::Wait : TBusyLine::Drop;
  if (tooLong) {
    // Refused in its place: a script's refusal follows what the line
    // before it printed.
    if (script) WaitForLineHandled();
    DebuggerOutput() << LineTooLongMessage();
    DebuggerOutput().flush();
    return true;
  }
  const CommandWords words = SplitCommandLine(line);
  if (words.empty()) return true;
  const bool withArguments = words.size() > 1;
  switch (ReaderCommandOfWord(words[0])) {
    case TReaderCommand::Quit:
      if (!withArguments) {
        // A script's quit comes after its last command has ended; at a
        // terminal it ends a running command's wait. The main thread
        // tears down.
        if (script) WaitForLineHandled();
        QuitFlag.store(true, std::memory_order_release);
        Bridge.Waiting = false;
        LineHandled.store(false, std::memory_order_release);
        return false;
      }
      DebuggerOutput() << kTooManyArguments;
      HandOver(line, words, busyWord);
      break;
    case TReaderCommand::Kill:
      KillAtOnce(withArguments);
      // The main thread ignores the words: a hand-over that memory does
      // not suffice for loses nothing, and the kill has been done.
      try {
        HandOver(line, words, busyWord);
      } catch (const std::bad_alloc&) {
      }
      break;
    case TReaderCommand::Stop:
      StopAtOnce(withArguments);
      break;
    case TReaderCommand::Other:
      if (Bridge.Waiting && busyLine == TBusyLine::Note)
        DebuggerOutput() << kBusyNote;
      else
        HandOver(line, words, busyLine);
      break;
  }
  DebuggerOutput().flush();
  return true;
}

// Kill and stop act on the spot, on the console and through PlPutCMD alike;
// with words after them they only say so.
void TInterface::KillAtOnce(bool withArguments) {
  if (withArguments) {
    DebuggerOutput() << kTooManyArguments;
    return;
  }
  Bridge.Kill();
  SleepMs(10);
  DebuggerOutput() << "Model killed\n";
}

void TInterface::StopAtOnce(bool withArguments) {
  if (withArguments) {
    DebuggerOutput() << kTooManyArguments;
    return;
  }
  DebuggerOutput() << "Sending signal to stop\n";
  DebuggerOutput().flush();
  Bridge.Stop();
  SleepMs(1);
}

// ---- the main thread's pass

void TInterface::ProcessCmd() {
  while (LineHandled.load(std::memory_order_acquire) && !QuitFlag.load(std::memory_order_acquire))
    SleepMs(10);
  if (QuitFlag.load(std::memory_order_acquire)) {
    if (ReaderThread.joinable() && ReaderThread.get_id() != boost::this_thread::get_id())
      ReaderThread.join();
    return;
  }
  try {
    ExecuteCommand(CmdWords, *this, DebuggerOutput());
  } catch (const std::bad_alloc&) {
    // Memory the model filled is given back by a kill; the session goes on.
    // A command that ended here waits for the model no more.
    Bridge.Waiting = false;
    DebuggerOutput().clear();
    DebuggerOutput() << kNoMemoryForCommand;
  }
  CmdWords.clear();
  CmdArgCount = -1;
  DebuggerOutput().flush();
  LineHandled.store(true, std::memory_order_release);
}

// The line is split into words of its own first: while another thread's
// command runs the model, only stop, kill and quit act, and the running
// command's words stay untouched.
void TInterface::PlPutCMD(std::string line) {
  if (CommandLineTooLong(line)) {
    DebuggerOutput() << LineTooLongMessage();
    DebuggerOutput().flush();
    return;
  }
  const CommandWords words = SplitCommandLine(line);
  const bool withArguments = words.size() > 1;
  switch (words.empty() ? TReaderCommand::Other : ReaderCommandOfWord(words[0])) {
    case TReaderCommand::Quit:
      if (!withArguments) {
        Teardown();
        LineHandled.store(false, std::memory_order_release);
        // The IDE's worker calls this: exit() would run the host's and our
        // static destructors under live threads (the worker's own included).
        DebuggerOutput().flush();
        std::clog.flush();
        std::fflush(nullptr);
        _exit(1);
      }
      DebuggerOutput() << kTooManyArguments;
      break;
    case TReaderCommand::Kill:
      KillAtOnce(withArguments);
      break;
    case TReaderCommand::Stop:
      StopAtOnce(withArguments);
      DebuggerOutput().flush();
      return;
    case TReaderCommand::Other:
      if (Bridge.Waiting) DebuggerOutput() << kBusyNoteIde;
      break;
  }
  if (Bridge.Waiting) {
    DebuggerOutput().flush();
    return;
  }
  CmdLine = line;
  CmdWords = words;
  CmdArgCount = static_cast<int>(words.size()) - 1;
  LineHandled.store(false, std::memory_order_release);
  ProcessCmd();
}

void TInterface::SetCell(int cell) { Cell = cell; }

// ---- IDE execution entries

bool TInterface::ReportNextPosition(char* file, uint64_t* line, bool* valid) {
  file[0] = '\0';
  *line = 0;
  *valid = false;
  if (Bridge.Model == nullptr) return false;
  uint64_t next = 0;
  Bridge.GetCurrentProcessorState(&next);
  bool epilogue = false;
  const bool found = DefinePositionInFileByAddress(file, line, next, &epilogue);
  *valid = Bridge.Model->NextPosValidance(false);
  return found;
}

void TInterface::PlLoadFiles(std::list<std::string>* files) {
  files->clear();
  if (DwarfTree == nullptr) return;
  for (const TMeshOfDatalines* unit = DwarfTree->Units.Next; unit != nullptr; unit = unit->Next)
    for (const std::string& name : unit->SourceFiles) files->push_back(name);
}

bool TInterface::PlStep(char* file, uint64_t* line, bool* valid, int mode) {
  if (Bridge.Model != nullptr) {
    switch (mode) {
      case 0: Bridge.Step(); break;
      case 1: Bridge.tStepOver(); break;
      case 2: Bridge.tStepOut(); break;
      default: break;
    }
  }
  return ReportNextPosition(file, line, valid);
}

bool TInterface::PlStop(char* file, uint64_t* line, bool* valid) {
  Bridge.Stop();
  return ReportNextPosition(file, line, valid);
}

bool TInterface::PlRun(char* file, uint64_t* line, bool* valid) {
  if (Bridge.Model != nullptr) {
    UnLoadALLBreakPoints();
    Bridge.Run();
  }
  return ReportNextPosition(file, line, valid);
}

bool TInterface::PlContinue(char* file, uint64_t* line, bool* valid) {
  if (Bridge.Model != nullptr) {
    UnLoadALLBreakPoints();
    LoadALLBreakPoints();
    Bridge.Continue();
  }
  return ReportNextPosition(file, line, valid);
}

// ---- execution commands of the interpreter

bool TInterface::InModelMode() const { return ModelMode; }

void TInterface::Quit() { QuitFlag.store(true, std::memory_order_release); }

void TInterface::ConfigureModel(const CommandWords& words) {
  ModelMode = true;  // the interpreter has printed "Working with model"
  if (Bridge.Model == nullptr) return;
  std::vector<std::string> copies(words.begin(), words.end());
  std::vector<char*> argv;
  for (std::string& word : copies) argv.push_back(&word[0]);
  argv.push_back(nullptr);
  Bridge.Model->cl_parser(static_cast<int>(copies.size()), argv.data());
}

// A "*ADDR", code label or line argument that does not resolve (its
// message printed) runs nothing.
void TInterface::RunToArgument(const std::string& address, void (TBridge::*run)(uint32_t)) {
  if (Bridge.Model == nullptr) return;
  bool failed = false;
  const uint64_t target = ResolveCodeAddressArgument(address.c_str(), &failed);
  if (failed) return;
  (Bridge.*run)(static_cast<uint32_t>(target));
}

void TInterface::Until(const std::string& address) { RunToArgument(address, &TBridge::Until); }
void TInterface::Where(const std::string& address) { RunToArgument(address, &TBridge::Where); }

// Run goes without breakpoints, continue and step with them; the displays
// print after each.
void TInterface::RunAndDisplay(bool breakpoints, void (TBridge::*run)()) {
  if (Bridge.Model == nullptr) return;
  if (breakpoints) {
    LoadALLBreakPoints();
  } else {
    UnLoadALLBreakPoints();
  }
  (Bridge.*run)();
  DisplayALL();
}

void TInterface::Run() { RunAndDisplay(false, &TBridge::Run); }
void TInterface::Continue() { RunAndDisplay(true, &TBridge::Continue); }
void TInterface::Step() { RunAndDisplay(true, &TBridge::Step); }
