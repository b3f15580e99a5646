// The command words of qv-dbg, their argument checks and help texts, and the
// dispatcher that runs one command line.
//
//   qv-dbg> until *0x60        -> actions.Until("*0x60")
//   qv-dbg> c x                -> "This command can`t have any parameters"
//   qv-dbg> b -h               -> the help of break; no breakpoint is set
//   qv-dbg> FILE               -> "Command FILE is incorrect"
//
// The table is data: every accepted word (case-sensitive, exact), the
// command it names and the help text. What a command does beyond its
// argument check is a seam of TCommandActions, filled in by the debugger
// front end (execution bridge, breakpoint lists, print and set, lookups).
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

enum class TCommand {
  Quit, Model, Help, Cell0, Cell1, Cell2, Cell3, Kill, Stop,
  Display, Set, Print, PrintString, Until, Where, Run, Continue, Step,
  Enable, Disable, Delete, Info, File, Watch, Jump, Break, List, Stat,
  Empty,    // "" or a single blank: does nothing
  Unknown,  // "Command <word> is incorrect"
};

using CommandWords = std::vector<std::string>;

// Longest line and most words of a command line: a longer line is refused
// whole, words past the last are dropped.
constexpr size_t kCommandLineMax = 1023;
constexpr size_t kCommandWordsMax = 100;

// True when `line`, without the LF and the CR before it that may end it, is
// longer than kCommandLineMax characters. Such a line runs nothing, not even
// stop, kill or quit: cut anywhere, it could read as another command.
bool CommandLineTooLong(const std::string& line);
// The refusal of such a line, with its newline.
const char* LineTooLongMessage();

// Splits a line at spaces, tabs and newlines (runs count as one) into at
// most kCommandWordsMax words; a CR before its end is dropped.
CommandWords SplitCommandLine(const std::string& line);

// The command a word names. Stop words are the console reader's: they are
// known here for their help, but the interpreter reports them as Unknown.
TCommand CommandOfWord(const std::string& word);
// Every word that names `command`, in table order.
const std::vector<std::string>& WordsOfCommand(TCommand command);

// The words the console reader acts on itself while a command runs.
enum class TReaderCommand { Quit, Kill, Stop, Other };
TReaderCommand ReaderCommandOfWord(const std::string& word);

// The command list of "help" (and of the program's usage).
void Help(std::ostream& out);
// The help of the command named by `word`; nothing for an unknown word.
void GetHelpForOption(const std::string& word, std::ostream& out);

// What the commands do beyond their argument checks. Every operation gets
// the arguments after the command word; the checks of the table were made.
class TCommandActions {
 public:
  virtual ~TCommandActions() = default;

  // Run, continue and step do nothing at all when the model is not driven.
  virtual bool InModelMode() const = 0;

  virtual void Quit() = 0;                                  // sets QuitFlag
  virtual void ConfigureModel(const CommandWords& words) = 0;  // word 0 included
  virtual void SetCell(int cell) = 0;

  // Execution (the bridge).
  virtual void Until(const std::string& address) = 0;
  virtual void Where(const std::string& address) = 0;
  virtual void Run() = 0;
  virtual void Continue() = 0;
  virtual void Step() = 0;
  virtual void Jump(const std::string& address) = 0;

  // Breakpoint, watchpoint and display lists.
  virtual void AddDisplay(const CommandWords& args) = 0;
  virtual void AddBreakpoints(const CommandWords& args) = 0;
  virtual void AddWatchpoints(const CommandWords& args) = 0;
  virtual void EnableRecords(const CommandWords& args) = 0;
  virtual void DisableRecords(const CommandWords& args) = 0;
  virtual void DeleteRecords(const CommandWords& args) = 0;
  virtual void ShowInfo(const CommandWords& args) = 0;

  // Print and set.
  virtual void Print(const CommandWords& args) = 0;
  virtual void PrintString(const CommandWords& args) = 0;
  virtual void Set(const CommandWords& args) = 0;

  // Current file and labels.
  virtual void ShowOrSelectFile(const CommandWords& args) = 0;  // none or one
  virtual void ListLabels(bool back) = 0;                       // back: "list -"

  // Statistics.
  virtual void StartStatistics() = 0;
  virtual void StopStatistics() = 0;
  virtual void WriteStatistics(const std::string& fileName) = 0;
};

// Runs one command line (word 0 is the command word): a line holding a NUL
// byte is refused; a "-h" argument prints the command's help instead;
// otherwise the argument count is checked and the action called. Messages
// go to `out`.
void ExecuteCommand(const CommandWords& words, TCommandActions& actions, std::ostream& out);
