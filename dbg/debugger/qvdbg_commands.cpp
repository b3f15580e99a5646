// The command table of qv-dbg: words, argument checks, help texts and the
// dispatcher. See qvdbg_commands.h.
#include "qvdbg_commands.h"

#include <ostream>

namespace {

// How many arguments a command takes; a wrong count prints the message.
enum class TArgCount { Any, None, AtLeastOne, ExactlyOne, AtMostOne, NoneOrBack, StatWord };

// Each row is the whole rule for one command: how it is spelled, how many arguments it takes, what
// a refusal prints and where its help lies. The lookups, the checks of ExecuteCommand and the help
// all read the same row, so a new spelling needs adding in one place, while a new command also
// needs a case in runAction.
struct TCommandEntry {
  TCommand command;
  // Compared exactly and with case, so every accepted spelling has to be listed: "next", "Next"
  // and "NEXT" are found, "nExt" and "nex" are not.
  std::vector<std::string> words;
  // Counts the words after the command word; countFits turns the kind into a yes or no.
  TArgCount count;
  // With null a wrong count still stops the command, only without a word: "q now" reaches
  // ExecuteCommand with one argument, and nothing is printed or run.
  const char* countMessage;  // printed on a wrong count; null: silent
  // The word is echoed as typed: "f a b" gives "Too much arguments for f", "File a b" gives "Too
  // much arguments for File".
  bool messageNamesWord;     // the command word follows the message
  // Tested before the argument count, so "run x" outside model mode prints nothing at all, not
  // even the message about parameters.
  bool needsModel;           // does nothing unless the model is driven
  // Has to equal the name of a record in helpTexts letter for letter; a key with no record would
  // print nothing and raise no error.
  const char* help;          // key of kHelps; null: no help
};

// These texts carry their own newline because ExecuteCommand adds none. A message of a row with
// messageNamesWord must leave it out, since the word and a newline follow it.
const char* const kIncorrect = "Command is incorrect\n";
const char* const kNoArgs = "Can`t do this command without any arguments\n";
const char* const kNoParameters = "You can`t call this command without any parameters\n";
const char* const kNoParametersAllowed = "This command can`t have any parameters\n";

// The table is built at the first call and lives to the end of the program, so the pointers and
// references into it that the lookups hand out stay valid. C++ makes the initialization of a
// function static safe between threads, and afterwards the table is only read.
const std::vector<TCommandEntry>& commandTable() {
  // A word may stand in one row only: the lookup takes the first row that holds it, so a repeat
  // further down would have no effect. The last row gives a blank line a command of its own;
  // without it pressing Enter would be answered as an incorrect command.
  static const std::vector<TCommandEntry> table = {
      {TCommand::Quit, {"Q", "q", "quit", "exit"}, TArgCount::None, nullptr, false, false, nullptr},
      {TCommand::Model, {"m", "model", "MODEL"}, TArgCount::Any, nullptr, false, false, "model"},
      {TCommand::Help, {"h", "help", "H", "HELP", "Help"}, TArgCount::Any, nullptr, false, false, "help"},
      {TCommand::Cell0, {"c0", "cell0", "C0", "Cell0", "CELL0"}, TArgCount::None, "To many arguments\n", false, false, nullptr},
      {TCommand::Cell1, {"c1", "cell1", "C1", "Cell1", "CELL1"}, TArgCount::None, "To many arguments\n", false, false, nullptr},
      {TCommand::Cell2, {"c2", "cell2", "C2", "Cell2", "CELL2"}, TArgCount::None, "To many arguments\n", false, false, nullptr},
      {TCommand::Cell3, {"c3", "cell3", "C3", "Cell3", "CELL3"}, TArgCount::None, "To many arguments\n", false, false, nullptr},
      {TCommand::Kill, {"k", "kill", "K", "Kill", "KILL"}, TArgCount::Any, nullptr, false, false, "kill"},
      {TCommand::Stop, {"st", "ST", "Stop", "STOP", "stop"}, TArgCount::Any, nullptr, false, false, "stop"},
      {TCommand::Display, {"di", "DI", "display", "Display", "DISPLAY"}, TArgCount::AtLeastOne, kIncorrect, false, false, "display"},
      {TCommand::Set, {"s", "S", "Set", "SET", "set"}, TArgCount::Any, nullptr, false, false, "set"},
      {TCommand::Print, {"p", "print", "Print", "PRINT", "P"}, TArgCount::AtLeastOne, kNoArgs, false, false, "print"},
      {TCommand::PrintString, {"ps", "printstring", "PrintString", "PRINTSTRING", "PS"}, TArgCount::AtLeastOne, kNoArgs, false, false, "printstring"},
      {TCommand::Until, {"until", "Until", "UNTIL"}, TArgCount::ExactlyOne, "To mutch parameters\n", false, false, "until"},
      {TCommand::Where, {"WHERE", "Where", "where"}, TArgCount::ExactlyOne, "This command can have only one argument\n", false, false, "where"},
      {TCommand::Run, {"r", "R", "Run", "RUN", "run"}, TArgCount::None, kNoParametersAllowed, false, true, "run"},
      {TCommand::Continue, {"c", "C", "Continue", "continue", "CONTINUE"}, TArgCount::None, kNoParametersAllowed, false, true, "continue"},
      {TCommand::Step, {"Step", "STEP", "step", "n", "Next", "N", "next", "NEXT"}, TArgCount::None, kNoParametersAllowed, false, true, "step"},
      {TCommand::Enable, {"Enable", "enable", "ENABLE"}, TArgCount::Any, nullptr, false, false, "enable"},
      {TCommand::Disable, {"Disable", "disable", "DISABLE"}, TArgCount::Any, nullptr, false, false, "disable"},
      {TCommand::Delete, {"d", "delete", "D", "Delete", "DELETE"}, TArgCount::Any, nullptr, false, false, "delete"},
      {TCommand::Info, {"i", "I", "Info", "info", "INFO"}, TArgCount::Any, nullptr, false, false, "info"},
      {TCommand::File, {"f", "F", "File", "file"}, TArgCount::AtMostOne, "Too much arguments for ", true, false, "file"},
      {TCommand::Watch, {"WA", "wa", "Wa", "Watch", "WATCH", "watch"}, TArgCount::AtLeastOne, kNoParameters, false, false, "watch"},
      {TCommand::Jump, {"j", "jump", "J", "JUMP", "Jump"}, TArgCount::ExactlyOne, kIncorrect, false, false, "jump"},
      {TCommand::Break, {"b", "B", "Break", "break", "BREAK"}, TArgCount::AtLeastOne, kNoParameters, false, false, "break"},
      {TCommand::List, {"l", "L", "List", "list", "LIST"}, TArgCount::NoneOrBack, kIncorrect, false, false, "list"},
      {TCommand::Stat, {"stat", "STAT", "Stat"}, TArgCount::StatWord, "Incorrect argument number\n", false, false, "stat"},
      {TCommand::Empty, {"", " "}, TArgCount::Any, nullptr, false, false, nullptr},
  };
  return table;
}

// Walks rows and spellings in order and returns a pointer into the static table, which the caller
// does not own. Null means that no row has the word, and each caller tests for it before reading
// the row.
const TCommandEntry* entryOfWord(const std::string& word) {
  for (const TCommandEntry& entry : commandTable())
    for (const std::string& w : entry.words)
      if (w == word) return &entry;
  return nullptr;
}

// The command list of "help", one text a line.
const char* const kCommandList[] = {
    "Command list: \n(Note: you can use <-h> option after each command to get additional information)\n",
    "help or h <Command>\n gives additional information about <Command>",
    "quit or q\n  quit from the program\n",
    "Executing commands:",
    "continue or c\n  makes processor to run until the next breakpoint",
    "step or next or n\n  makes processor to run to the next paragraph",
    "until <Parameter> \n  makes processor to run while current processing address in PM smaller then <Parameter>",
    "jump or j <Path>\n  sets specified path as an address of the next paragraph",
    "run or r\n  runs the program without breakpoints",
    "stop or st\n  stopes the modeling thread",
    "kill or k\n  kills the modeling thread and reloads all data",
    "where <Parameter>\n  prints the chain of jumps among the paragraph to the <Parameter>\n",
    "Working with data:",
    "print or p <Destinations>\n  prints data specified in <Parameters>",
    "printstring or ps <Destinations>\n  prints data specified in <Parameters> as string",
    "display or di <Destinations>\n  prints its parameters every time when processor stops",
    "set or s <Destination> = <Value>\n  puts specified value to specified destination\n",
    "Setting breakpoints:",
    "break or b <Parameters>\n   sets breakpoints to the specified by <Parameters> places in program memory",
    "watch or wa <Parameters>\n  sets breakpoints to the specified by <Parameters> places in data memory\n",
    "Listing labels:",
    "file or f <File name>\n  specifies <File name> file for list and break commands",
    "list <->\n  list the next (or last) 10 markers in a specified file\n",
    "Other commands:",
    "info or i <b or di or symbol <symbol> or address *<address>>\n  lists all information about specified option",
    "enable <b or di> <all or list idetifier>\n  enables all or given record in a list",
    "disable <b or di> <all or list idetifier>\n  disables all or given record in a list",
    "delete or d <b or di> <all or list idetifier>\n  deletes all or given record in a listq",
    "model or m <Parameters>\n  configures parameters of the processor modeling\n",
    "stat <Parameters>\n  configures statistical information collection\n",
};

// One help record. The name is the key that TCommandEntry::help refers to, not a word the user
// types: "n" and "next" both arrive here as "step".
struct THelpText {
  const char* name;
  std::vector<const char*> lines;
};

// The help of each command, one text a line: its first line, then the rest.
const std::vector<THelpText>& helpTexts() {
  // The order of the records does not matter, as they are found by name. Each entry is printed
  // with a newline after it, so an entry with a newline inside takes two rows on the console.
  static const std::vector<THelpText> helps = {
    {"model", {
         "model or m <Parameters> - configures parameters of the processor modeling",
         "<Parameters>:",
         "   asm or a or inst-asm \n  enables the textual representation of the instructions",
         "   asm- or a- or inst-asm- \n  disables the textual representation of the instructions",
         "   machine or m or inst-raw \n  enables binary representation of instructions",
         "   machine or m- or inst-raw- \n  disables binary representation of instructions",
         "   render or r or inst-render \n  enables rendered view of instructions",
         "   render- or r- or inst-render- \n  disables rendered view of instructions",
         "   switchboard or sw or inst-strange \n  enables printing values of switchboard and arguments",
         "   switchboard- or sw- or inst-strange- \n  disables printing values of switchboard and arguments",
         "   addr or dump-addr \n  enables printing the address line dump",
         "   addr- or dump-addr- \n  disables printing the address line dump",
         "   raw or dump-raw \n  enables printing the raw view of data",
         "   symbol or dump-symbol \n  enables printing the symbolic view of data",
         "   DisableCmdOutput or dco \n  disables the representation of the instructions",
         "   DisableDataOutput or ddo \n  disables the data output",
         "   byte or b or dump-byte  \n  print data values as .byte",
         "   short or sh or dump-short \n  print data values as .short",
         "   long or l or dump-long \n  print data values as .long",
         "   float or f or dump-float \n  print data values as .float",
         "   quad or q or dump-quad \n  print data values as .quad",
         "   length or ln or dump-length \n  set the length of the data line",
         "   dump-from or from 0xhex_digits \n  set the start address",
         "   dump-to or to 0xhex_digits \n  set the end address",
         "   dump-file or dump <filename> \n  dumps all current DM into file",
         "   without-hardware-errors or whe \n  switch om the mode of correcting the hardware mistakes",
         "\tExamples:",
         "\t    m a sw  enables dumping of disassembled code and values in switchboard",
         "\t    m dump  DataMemory.txt dumps all current DM into DataMemory.txt",
     }},
    {"display", {
         "display <EXPRESSION>",
         "  - prints the expression every time when the processor stops",
         "display <SOURCE>:<SOURCE>",
         "  - prints the block of memory from the first SOURCE to the second one every time when the processor stops",
         "display <SOURCE>@<COUNT>",
         "  - prints the expression every time when the processor stops",
         "Examples:",
         "display *(float*)0x3",
         "di #34:#36",
         "di (unsigned char)Start@8",
         "di *(&Start+10)",
         "di &Start-1:&Stop+1",
     }},
    {"print", {
         "print <EXPRESSION>",
         "  - prints the expression",
         "print <SOURCE>:<SOURCE>",
         "  - prints the block of memory from the first SOURCE to the second one",
         "print <SOURCE>@<COUNT>",
         "  - prints the expression",
         "Examples:",
         "print *(float*)0x3",
         "p #34:#36",
         "p (unsigned char)Start@8",
         "p *(&Start+10)",
         "p &Start-1:&Stop+1",
     }},
    {"printstring", {
         "print <EXPRESSION>",
         "  - prints the expression as string",
         "print <SOURCE>:<SOURCE>",
         "  - prints the block of memory as string from the first SOURCE to the second one",
         "print <SOURCE>@<COUNT>",
         "  - prints COUNT bytes starting from SOURCE in memory as ASCII characters",
     }},
    {"where", {
         "where <Label> or <Line in the file> or <ADDRESS>\n  prints the chain of jumps among the paragraph to the <Label of paragroph>",
         "\t Example:",
         "\t where EndLabel  prints the chain of jumps among the paragraph to the EndLable",
     }},
    {"continue", {
         "continue or c \n  makes processor to run until the next breakpoint",
     }},
    {"stat", {
         "stat <Parameters>\n    configures statistical information collection",
         "<Parameters>:",
         "begin or b \n  Starts statistical information collection",
         "end or e \n  Stops statistical information collection",
         "<File path> \n  Dumps statistical information into file",
     }},
    {"step", {
         "step or next or n \n  makes processor to run to the next paragraph",
     }},
    {"enable", {
         "enable <b or di> <all or list idetifier> \n  enables all or given record in a list",
         "\tExample: enable break 3 \n  enables breakpoint with identifier = 3",
     }},
    {"disable", {
         "disable <b or di> <all or list idetifier> \n  disables all or given record in a list",
         "\tExample: disable break 3 \n  disables breakpoint with identifier = 3",
     }},
    {"delete", {
         "delete or d <b or di> <all or list idetifier> \n  deletes all or given record in a list",
         "\tExample: delete break 3 \n  deletes breakpoint with identifier = 3",
     }},
    {"info", {
         "info or i <b or di> \n  lists all information about breakpoints or display list",
         "info or i <address> *<address> \n  lists all information about labels with specified address",
         "info or i <symbol or sym>  <Laber> \n  lists information about address of specified label",
     }},
    {"file", {
         "file or f <file name> \n  specifies <file name> file for list and break commands",
         "\tExample:   f crt0.asm",
     }},
    {"watch", {
         "watch or wa [OPTIONS] <SOURCE> sets breakpoint to the specified by option place in data memory",
         "Also supported:",
         "wa <Any parameter>:<Any parameter> \n  sets breakpoint to everything from the first parameter to second parameter",
         "wa <Any parameter>@<Number> \n  sets breakpoint to the Number of machine words beginning from specified parameter",
         "Example:",
         "  wa 0x0:0x3",
         "Result:",
         "  Set watch at *0x0",
         "  Set watch at *0x1",
         "  Set watch at *0x2",
         "  Set watch at *0x3",
     }},
    {"jump", {
         "jump or j <Path> \n  sets specified path as an address of the next paragraph",
         "jump or j <Name of marker in program memory> \n  jumps to the <Name of marker in program memory>",
         "jump or j *<Addr in mashine words> \n  jumps to the <Addr in mashine words> in program memory",
         "jump or j <Number of line> \n  jumps to the first cmd before <Number of line> including itself in a file specified by file cmd",
     }},
    {"break", {
         "break or b <parameter>...<parameter>  sets breakpoint to the specified by option placed in program memory",
         "Types of parameters:",
         "break or b <Label in program memory> \n  sets breakpoint to the <Label in program memory>",
         "break or b 0x<Addr in mashine words> \n  sets breakpoint to the <Addr in mashine words> in program memory",
         "break or b <Number of line> \n  sets breakpoint to the first cmd before <Number of line> including itself in a file specified by file command",
         "\tExamples:",
         "\t    b Start  sets breakpoint to Start",
         "\t    b Start Stop  sets breakpoint to Start and Stop",
         "\t    b 0x0  sets breakpoint to the first paragraph of the program",
         "\t    f crt0.asm",
         "\t    b 206  sets breakpoint to the 206 line of crt0.asm",
         "\t    b 206 300 Start  sets breakpoint to 206,300 lines of crt0.asm and to the Start label",
     }},
    {"set", {
         "set or s <destination> = <value>  puts specified value to specified destination",
         "Example:",
         "  set #5 = 0x5",
         "Result:",
         "  Set #5 to 0x5",
         "Example:",
         "  set Label = 0x5",
         "Result:",
         "  Set Label to 0x5",
     }},
    {"list", {
         "list <-> \n  list the next (or last) 10 markers in a specified file",
     }},
    {"run", {
         "run or r \n  runs the program without breakpoints",
     }},
    {"until", {
         "until <Addr in mashine words> \n  makes processor to run while current processing address in PM smaller then <Addr in mashine words>",
         "until <Label in data memory> \n  makes processor to run until current processing address smaller then specified by <Label in data memory>",
         "until <Number of line> \n  makes processor to run until current processing address smaller then specified by <Number of line>",
     }},
    {"kill", {
         "kill or k \n  kills the modeling thread and reloads all data",
     }},
    {"stop", {
         "stop or st \n  stops the executing",
     }},
    {"help", {
         "help or h <Command> \n  gives additional information about <Command>",
         "Equal to:\n<Command> -h",
     }},
  };
  return helps;
}

// Judges the number of arguments, and for NoneOrBack their text too. The words must hold at least
// the command word: the size is unsigned, so an empty list would make n wrap round to a huge
// number. ExecuteCommand puts a blank in place of an empty line before it gets here.
bool countFits(TArgCount count, const CommandWords& words) {
  const size_t n = words.size() - 1;
  switch (count) {
    case TArgCount::Any: return true;
    case TArgCount::None: return n == 0;
    case TArgCount::AtLeastOne: return n >= 1;
    case TArgCount::ExactlyOne: return n == 1;
    case TArgCount::AtMostOne: return n <= 1;
    // The test of n comes first so that words[1] is read only when it exists. "list" and "list -"
    // pass, "list 5" and "list - -" do not.
    case TArgCount::NoneOrBack: return n == 0 || (n == 1 && words[1] == "-");
    // At least one word is what runStat relies on when it reads words[1]. More are let through
    // because a file name may come in several pieces.
    case TArgCount::StatWord: return n >= 1;
  }
  // Reached only by a value outside the enumeration; such a row would refuse its command instead
  // of running it unchecked.
  return false;
}

// A NUL byte ends a word wherever its text is taken as a C string (names,
// numbers, file names), so the rest would be lost unseen: "p 5<NUL>xyz"
// would print 5. Such a line runs nothing.
bool holdsNul(const CommandWords& words) {
  // The search goes by the length of the std::string, so it sees a NUL that C string functions
  // would take for the end. The command word is looked at as well as the arguments.
  for (const std::string& word : words)
    if (word.find('\0') != std::string::npos) return true;
  return false;
}

// The option may stand anywhere after the command word: "b Start -h" shows the help of break and
// sets no breakpoint. It must be a word by itself, so "x-h" does not count.
bool hasHelpOption(const CommandWords& words) {
  // Starts at 1 because word 0 is the command; a line that is just "-h" goes on to the lookup and
  // is reported as incorrect.
  for (size_t i = 1; i < words.size(); ++i)
    if (words[i] == "-h") return true;
  return false;
}

// "stat b", "stat end", or "stat out .txt" (the file name is the words
// joined without separators).
void runStat(const CommandWords& words, TCommandActions& actions, std::ostream& out) {
  // Exists because countFits has already refused a "stat" without arguments.
  const std::string& what = words[1];
  // Only the first argument chooses, and it must match whole and in lower case: "stat b x" starts
  // the collection and drops the x, while "stat B" and "stat begin.txt" are file names.
  if (what == "b" || what == "begin") {
    actions.StartStatistics();
    out << "Starting statistics collection\n";
  } else if (what == "e" || what == "end") {
    actions.StopStatistics();
    out << "Stopping statistics collection\n";
  } else {
    std::string fileName;
    // Begins at 1 to leave out the command word. "stat out .txt" gives "out.txt", so a blank
    // within a file name is lost.
    for (size_t i = 1; i < words.size(); ++i) fileName += words[i];
    actions.WriteStatistics(fileName);
  }
}

// Hands the command to its action. It checks nothing itself: the cases that read args[0] depend on
// a row that asks for ExactlyOne, so loosening the count of until, where or jump in the table
// would let them read past the end.
void runAction(const TCommandEntry& entry, const CommandWords& words, TCommandActions& actions,
               std::ostream& out) {
  // Arguments without the command word, for most actions. ConfigureModel and runStat get the full
  // list instead, so their arguments begin at index 1.
  const CommandWords args(words.begin() + 1, words.end());
  switch (entry.command) {
    case TCommand::Quit: actions.Quit(); break;
    case TCommand::Model:
      out << "Working with model\n";
      actions.ConfigureModel(words);
      break;
    case TCommand::Help:
      // Exactly one argument selects the help of that command; "help" alone and "help b s" both
      // print the general list. An unknown single word prints nothing.
      if (args.size() == 1)
        GetHelpForOption(args[0], out);
      else
        Help(out);
      break;
    case TCommand::Cell0:
    case TCommand::Cell1:
    case TCommand::Cell2:
    case TCommand::Cell3: {
      // The distance from Cell0 is the cell number, for example Cell2 gives 2. This holds only
      // while the four enumerators stand next to each other and in order in TCommand.
      const int cell = static_cast<int>(entry.command) - static_cast<int>(TCommand::Cell0);
      actions.SetCell(cell);
      out << "Debugging cell " << cell << '\n';
      break;
    }
    case TCommand::Kill: break;  // taken by the console reader
    case TCommand::Display: actions.AddDisplay(args); break;
    case TCommand::Set: actions.Set(args); break;
    case TCommand::Print: actions.Print(args); break;
    case TCommand::PrintString: actions.PrintString(args); break;
    case TCommand::Until: actions.Until(args[0]); break;
    case TCommand::Where: actions.Where(args[0]); break;
    case TCommand::Run: actions.Run(); break;
    case TCommand::Continue: actions.Continue(); break;
    case TCommand::Step: actions.Step(); break;
    case TCommand::Enable: actions.EnableRecords(args); break;
    case TCommand::Disable: actions.DisableRecords(args); break;
    case TCommand::Delete: actions.DeleteRecords(args); break;
    case TCommand::Info: actions.ShowInfo(args); break;
    case TCommand::File: actions.ShowOrSelectFile(args); break;
    case TCommand::Watch: actions.AddWatchpoints(args); break;
    case TCommand::Jump: actions.Jump(args[0]); break;
    case TCommand::Break: actions.AddBreakpoints(args); break;
    // The count check has left either no argument or a single "-", so not being empty is the same
    // as asking for the way back: "list" passes false, "list -" passes true.
    case TCommand::List: actions.ListLabels(!args.empty()); break;
    case TCommand::Stat: runStat(words, actions, out); break;
    // Nothing to do here: ExecuteCommand has turned Stop away before this point, Empty is a blank
    // line, and Unknown has no row in the table.
    case TCommand::Stop:
    case TCommand::Empty:
    case TCommand::Unknown: break;
  }
}

}  // namespace

// Measures the line without its line end, taking off the same characters as SplitCommandLine. A
// line of 1023 characters followed by "\r\n" has size 1025, is measured as 1023 and passes; one
// character more is too long. Neither SplitCommandLine nor ExecuteCommand tests the length, so
// this has to be asked separately.
bool CommandLineTooLong(const std::string& line) {
  size_t length = line.size();
  // The newline goes first because the carriage return stands before it; in the other order "\r\n"
  // would keep its "\r" and count one too many.
  if (length > 0 && line[length - 1] == '\n') --length;
  if (length > 0 && line[length - 1] == '\r') --length;
  return length > kCommandLineMax;
}

// The limit is written out in the text of the message, so changing the constant without the text
// fails to compile here.
static_assert(kCommandLineMax == 1023, "the refusal names the limit");
const char* LineTooLongMessage() { return "The line is longer than 1023 characters and is refused\n"; }

// Cuts a line at blanks, tabs and newlines, with no quoting, so an argument cannot contain a
// blank. Runs of separators count as one, and a blank line gives an empty list, which
// ExecuteCommand accepts. A NUL is not a separator and stays inside its word, where holdsNul finds
// it.
CommandWords SplitCommandLine(const std::string& line) {
  std::string text = line;
  if (!text.empty() && text.back() == '\n') text.pop_back();
  // Only a carriage return at the end is dropped. It is not among the separators, so without this
  // step the last word of a "\r\n" line would keep it and match no command.
  if (!text.empty() && text.back() == '\r') text.pop_back();
  CommandWords words;
  size_t at = 0;
  // Words beyond the maximum are dropped without a message.
  while (words.size() < kCommandWordsMax) {
    // For " b  Start" the first pass finds 1 and cuts "b" up to 2, the second finds 4 and cuts
    // "Start" to the end of the text.
    at = text.find_first_not_of(" \t\n", at);
    if (at == std::string::npos) break;
    const size_t end = text.find_first_of(" \t\n", at);
    words.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    // After the last word this is npos, and a search from npos finds nothing, so the next pass
    // ends the loop.
    at = end;
  }
  return words;
}

// Gives the command as ExecuteCommand sees it: the spellings of stop come back as Unknown, since
// they are refused there too. ReaderCommandOfWord is the lookup that recognizes them.
TCommand CommandOfWord(const std::string& word) {
  const TCommandEntry* entry = entryOfWord(word);
  if (entry == nullptr || entry->command == TCommand::Stop) return TCommand::Unknown;
  return entry->command;
}

// The reverse lookup, giving all spellings of a command. Unlike CommandOfWord it does not hide
// Stop. A command without a row, such as Unknown, gives an empty list.
const std::vector<std::string>& WordsOfCommand(TCommand command) {
  // Static because a reference to it is returned; a plain local would be gone by the time the
  // caller reads it.
  static const std::vector<std::string> none;
  for (const TCommandEntry& entry : commandTable())
    if (entry.command == command) return entry.words;
  return none;
}

// Picks out the three commands that the console reader tells apart from the rest, by the same
// spellings as the table. It sees a single word, so arguments play no part in the choice; unknown
// and blank words are Other, like ordinary commands.
TReaderCommand ReaderCommandOfWord(const std::string& word) {
  const TCommandEntry* entry = entryOfWord(word);
  if (entry == nullptr) return TReaderCommand::Other;
  switch (entry->command) {
    case TCommand::Quit: return TReaderCommand::Quit;
    case TCommand::Kill: return TReaderCommand::Kill;
    case TCommand::Stop: return TReaderCommand::Stop;
    default: return TReaderCommand::Other;
  }
}

// Several texts in the list end with a newline of their own; with the one added here they leave
// the empty line that parts the groups.
void Help(std::ostream& out) {
  for (const char* line : kCommandList) out << line << '\n';
}

// Goes from the typed word to its row, and from the key of the row to the record, so any spelling
// works: "help n" prints the text of step. An unknown word and a command without help, such as
// quit, print nothing.
void GetHelpForOption(const std::string& word, std::ostream& out) {
  const TCommandEntry* entry = entryOfWord(word);
  if (entry == nullptr || entry->help == nullptr) return;
  for (const THelpText& help : helpTexts()) {
    // Turning the key into a std::string makes this compare the characters; comparing the two
    // pointers would only compare addresses.
    if (help.name != std::string(entry->help)) continue;
    for (const char* line : help.lines) out << line << '\n';
    return;
  }
}

// The checks run from general to particular: NUL, help option, known word, model mode, argument
// count. The first that fails or applies ends the line, so at most one of them answers and an
// action starts only after all of them.
void ExecuteCommand(const CommandWords& line, TCommandActions& actions, std::ostream& out) {
  // A line without words reads as a single blank.
  const CommandWords words = line.empty() ? CommandWords{" "} : line;
  // Comes before the help option and the lookup, so that no part of such a line is acted on.
  if (holdsNul(words)) {
    out << "The line holds a NUL character and is refused\n";
    return;
  }
  // Ahead of the lookup and the model check, so "run -h" shows its help outside model mode and "st
  // -h" shows help although "st" itself is refused below. An unknown word with -h prints nothing.
  if (hasHelpOption(words)) {
    GetHelpForOption(words[0], out);
    return;
  }
  const TCommandEntry* entry = entryOfWord(words[0]);
  // Stop has a row for its help and for the reader's lookup, but as a command to execute it is
  // answered like an unknown word.
  if (entry == nullptr || entry->command == TCommand::Stop) {
    out << "Command " << words[0] << " is incorrect\n";
    return;
  }
  if (entry->needsModel && !actions.InModelMode()) return;
  // For "f a b" there are two arguments where at most one is allowed: the message is printed, then
  // "f" and a newline, and no file is selected.
  if (!countFits(entry->count, words)) {
    if (entry->countMessage != nullptr) out << entry->countMessage;
    if (entry->messageNamesWord) out << words[0] << '\n';
    return;
  }
  // From here the row is known and the count fits it, which is what runAction needs in order to
  // index the arguments.
  runAction(*entry, words, actions, out);
}
