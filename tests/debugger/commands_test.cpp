// The command table of qv-dbg: every word and alias against the help
// fixture, the argument checks of each command, the seams each line
// reaches, and the splitting of a console line into words.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "qv_test_support.h"
#include "qvdbg_commands.h"

namespace {

using namespace std::string_literals;

// Drives the console command interpreter with text lines and checks both what it prints and which
// actions it calls. A line goes through SplitCommandLine and ExecuteCommand into a recorder that
// logs calls instead of debugging anything, and the printed text and joined log come back as one
// Outcome. Help texts and the word table are compared with two fixture files, so a new command,
// alias or help text needs the fixtures changed along with the code. The later tests cover the
// reader's own words, the splitter and the length limit directly. No state passes from one
// executed line to the next.
const std::string kFixtures = std::string(QV_FIXTURES_DIR) + "/debugger/commands/";

// Records every action as "Name arg arg ...".
class RecordingActions : public TCommandActions {
 public:
  // Starts true so that run, continue and step reach the log; execute() overwrites it before each
  // line.
  bool modelMode = true;
  std::vector<std::string> log;

  bool InModelMode() const override { return modelMode; }
  void Quit() override { add("Quit", {}); }
  void ConfigureModel(const CommandWords& words) override { add("ConfigureModel", words); }
  void SetCell(int cell) override { add("SetCell", {std::to_string(cell)}); }
  void Until(const std::string& a) override { add("Until", {a}); }
  void Where(const std::string& a) override { add("Where", {a}); }
  void Run() override { add("Run", {}); }
  void Continue() override { add("Continue", {}); }
  void Step() override { add("Step", {}); }
  void Jump(const std::string& a) override { add("Jump", {a}); }
  void AddDisplay(const CommandWords& a) override { add("AddDisplay", a); }
  void AddBreakpoints(const CommandWords& a) override { add("AddBreakpoints", a); }
  void AddWatchpoints(const CommandWords& a) override { add("AddWatchpoints", a); }
  void EnableRecords(const CommandWords& a) override { add("EnableRecords", a); }
  void DisableRecords(const CommandWords& a) override { add("DisableRecords", a); }
  void DeleteRecords(const CommandWords& a) override { add("DeleteRecords", a); }
  void ShowInfo(const CommandWords& a) override { add("ShowInfo", a); }
  void Print(const CommandWords& a) override { add("Print", a); }
  void PrintString(const CommandWords& a) override { add("PrintString", a); }
  void Set(const CommandWords& a) override { add("Set", a); }
  void ShowOrSelectFile(const CommandWords& a) override { add("ShowOrSelectFile", a); }
  // The flag is logged as a word, so the case table can tell "list -" from plain "list".
  void ListLabels(bool back) override { add("ListLabels", {back ? "back" : "next"}); }
  void StartStatistics() override { add("StartStatistics", {}); }
  void StopStatistics() override { add("StopStatistics", {}); }
  void WriteStatistics(const std::string& f) override { add("WriteStatistics", {f}); }

 private:
  // Arguments are joined by single spaces, so the log doesn't show where one argument ends: "a b"
  // as one word and "a", "b" as two look alike. An action without arguments logs its bare name,
  // which is how "S" gives just "Set".
  void add(const std::string& name, const CommandWords& args) {
    std::string entry = name;
    for (const std::string& a : args) entry += " " + a;
    log.push_back(entry);
  }
};

struct Outcome {
  std::string output;
  std::string actions;  // the log joined with "; "
};

// Builds a new recorder and stream for each call, so the outcome depends only on the line and the
// mode. The line is split here without asking CommandLineTooLong, which has its own test.
Outcome execute(const std::string& line, bool modelMode = true) {
  RecordingActions actions;
  actions.modelMode = modelMode;
  std::ostringstream out;
  ExecuteCommand(SplitCommandLine(line), actions, out);
  std::string joined;
  // The separator goes in only once something is joined, so a single action gives its plain entry
  // and no action gives "". A second, unexpected call would show up after "; " and fail the
  // comparison.
  for (const std::string& entry : actions.log) joined += (joined.empty() ? "" : "; ") + entry;
  return {out.str(), joined};
}

struct HelpSection {
  std::vector<std::string> words;
  std::string text;
};

// The sections of help_by_word.txt: "@@ word word ..." then the help text.
std::vector<HelpSection> readHelpFixture() {
  std::vector<HelpSection> sections;
  std::istringstream in(qv_test::readFile(kFixtures + "help_by_word.txt"));
  for (std::string line; std::getline(in, line);) {
    // Lines starting with "#" are dropped even inside a section, so a help text can't contain such
    // a line.
    if (line.rfind("#", 0) == 0) continue;
    if (line.rfind("@@ ", 0) == 0) {
      // The header words are split by the same function the console line uses, so its word limit
      // applies here too. A header with no text after it keeps "", which stands for a command
      // without help.
      sections.push_back({SplitCommandLine(line.substr(3)), ""});
    } else if (!sections.empty()) {
      // getline removes the newline, so it is put back. Every line of a section, blank ones
      // included, therefore counts in the exact comparison.
      sections.back().text += line + "\n";
    }
  }
  return sections;
}

// An unknown word and a known word without help both give "", so this alone can't show that a word
// is in the table.
std::string helpOf(const std::string& word) {
  std::ostringstream out;
  GetHelpForOption(word, out);
  return out.str();
}

TEST(Commands, EveryWordAndAliasFindsItsHelp) {
  const std::vector<HelpSection> sections = readHelpFixture();
  // Stops the test if the count is off; with no sections read, the loops below would pass without
  // checking anything. Adding a section means raising this number.
  ASSERT_EQ(sections.size(), 28u);
  for (const HelpSection& section : sections) {
    for (const std::string& word : section.words) {
      SCOPED_TRACE(word);
      EXPECT_EQ(helpOf(word), section.text);
      // "-h" anywhere among the arguments prints the help and runs nothing.
      const Outcome dashH = execute(word + " x -h");
      EXPECT_EQ(dashH.output, section.text);
      EXPECT_EQ(dashH.actions, "");
      // For a word whose section is empty, only the direct lookup and the "-h" form are checked,
      // both expecting no output.
      if (!section.text.empty()) {
        EXPECT_EQ(execute("h " + word).output, section.text);
      }
    }
  }
}

TEST(Commands, TheTableHoldsExactlyTheFixtureWords) {
  std::multiset<std::string> fixtureWords;
  for (const HelpSection& section : readHelpFixture())
    fixtureWords.insert(section.words.begin(), section.words.end());
  std::multiset<std::string> tableWords;
  // Relies on the enumerators running from 0 without gaps up to Empty. One placed after Empty
  // would not be visited here.
  for (int c = 0; c < static_cast<int>(TCommand::Empty); ++c) {
    const std::vector<std::string>& words = WordsOfCommand(static_cast<TCommand>(c));
    EXPECT_FALSE(words.empty()) << "command " << c;
    tableWords.insert(words.begin(), words.end());
  }
  // A word held twice by the table matches only if the fixture holds it twice as well, where a
  // plain set would hide the difference.
  EXPECT_EQ(tableWords, fixtureWords);  // a multiset: no word names two commands
}

TEST(Commands, CommandListOfHelp) {
  const std::string list = qv_test::readFile(kFixtures + "help_list.txt");
  std::ostringstream out;
  Help(out);
  EXPECT_EQ(out.str(), list);
  // Looked for in the fixture itself, so changing this sentence in both Help and the fixture still
  // fails here.
  EXPECT_NE(list.find("deletes all or given record in a listq\n"), std::string::npos);
  EXPECT_EQ(execute("h").output, list);
  EXPECT_EQ(execute("help a b").output, list);  // two arguments: the whole list
}

// Words match only in the listed spellings: "FILE" and "Quit" are refused although "file" and
// "quit" exist. "c0" runs as a command but has no help entry. "FILE -h" prints nothing, so the
// help request is handled before an unknown word is reported.
TEST(Commands, UnknownWordsAndTheirHelp) {
  EXPECT_EQ(helpOf("FILE"), "");
  EXPECT_EQ(helpOf("c0"), "");
  EXPECT_EQ(execute("h FILE").output, "");
  EXPECT_EQ(execute("FILE").output, "Command FILE is incorrect\n");
  EXPECT_EQ(execute("FILE -h").output, "");
  EXPECT_EQ(execute("Quit").output, "Command Quit is incorrect\n");
  // Stop is the console reader's: the interpreter never runs it.
  EXPECT_EQ(execute("st").output, "Command st is incorrect\n");
}

// A null output means the text is not compared for that line; the actions are compared in every
// case.
struct LineCase {
  const char* line;
  const char* output;
  const char* actions;
};

TEST(Commands, ArgumentChecksAndActions) {
  // Messages are matched to the byte, spelling included. ConfigureModel receives the whole line
  // with its command word ("m a sw"), while Set and the other list actions get only what follows
  // it. A failed argument check leaves the actions empty. For "stat out .txt" the two words are
  // joined without a space, giving the one file name "out.txt".
  const LineCase cases[] = {
      {"", "", ""},
      {"   \t ", "", ""},
      {"q", "", "Quit"},
      {"exit now", "", ""},
      {"k", "", ""},
      {"KILL all", "", ""},
      {"m a sw", "Working with model\n", "ConfigureModel m a sw"},
      {"MODEL", "Working with model\n", "ConfigureModel MODEL"},
      {"c0", "Debugging cell 0\n", "SetCell 0"},
      {"Cell1", "Debugging cell 1\n", "SetCell 1"},
      {"C2", "Debugging cell 2\n", "SetCell 2"},
      {"CELL3", "Debugging cell 3\n", "SetCell 3"},
      {"c3 x", "To many arguments\n", ""},
      {"di", "Command is incorrect\n", ""},
      {"display a b", "", "AddDisplay a b"},
      {"set x = 5", "", "Set x = 5"},
      {"S", "", "Set"},
      {"p", "Can`t do this command without any arguments\n", ""},
      {"P Start@8", "", "Print Start@8"},
      {"ps", "Can`t do this command without any arguments\n", ""},
      {"PS Text", "", "PrintString Text"},
      {"until *0x60", "", "Until *0x60"},
      {"until", "To mutch parameters\n", ""},
      {"UNTIL 1 2", "To mutch parameters\n", ""},
      {"where End", "", "Where End"},
      {"where", "This command can have only one argument\n", ""},
      {"Where a b", "This command can have only one argument\n", ""},
      {"r", "", "Run"},
      {"c", "", "Continue"},
      {"n", "", "Step"},
      {"NEXT", "", "Step"},
      {"c x", "This command can`t have any parameters\n", ""},
      {"run 1", "This command can`t have any parameters\n", ""},
      {"step 1 2", "This command can`t have any parameters\n", ""},
      {"enable b 3", "", "EnableRecords b 3"},
      {"DISABLE di all", "", "DisableRecords di all"},
      {"d b all", "", "DeleteRecords b all"},
      {"info symbol Start", "", "ShowInfo symbol Start"},
      {"f", "", "ShowOrSelectFile"},
      {"file sum.s", "", "ShowOrSelectFile sum.s"},
      {"F a b", "Too much arguments for F\n", ""},
      {"wa", "You can`t call this command without any parameters\n", ""},
      {"Wa 0x0:0x3", "", "AddWatchpoints 0x0:0x3"},
      {"j *0x10", "", "Jump *0x10"},
      {"jump", "Command is incorrect\n", ""},
      {"J a b", "Command is incorrect\n", ""},
      {"b", "You can`t call this command without any parameters\n", ""},
      {"b Start Stop 206", "", "AddBreakpoints Start Stop 206"},
      {"l", "", "ListLabels next"},
      {"list -", "", "ListLabels back"},
      {"list +", "Command is incorrect\n", ""},
      {"L - -", "Command is incorrect\n", ""},
      {"stat", "Incorrect argument number\n", ""},
      {"stat b", "Starting statistics collection\n", "StartStatistics"},
      {"Stat begin", "Starting statistics collection\n", "StartStatistics"},
      {"STAT e", "Stopping statistics collection\n", "StopStatistics"},
      {"stat end", "Stopping statistics collection\n", "StopStatistics"},
      {"stat out .txt", "", "WriteStatistics out.txt"},
      {"b -h", nullptr, ""},  // help only: checked against the fixture above
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.line);
    const Outcome outcome = execute(c.line);
    // Comparing a std::string with a null char pointer is undefined, so the null case has to be
    // skipped.
    if (c.output != nullptr) {
      EXPECT_EQ(outcome.output, c.output);
    }
    EXPECT_EQ(outcome.actions, c.actions);
  }
}

// A NUL byte would end a word where it is taken as a C string: the line
// runs nothing, whatever the command, its help included.
TEST(Commands, ALineHoldingANulRunsNothing) {
  // The s suffix keeps the full length: "p 5\0xyz"s has seven characters, while a plain literal
  // converted to a string would stop at "p 5". No digit may directly follow \0 here, since it
  // would be read as part of the octal escape.
  const std::string lines[] = {
      "p 5\0xyz"s,     "s #7 = 9\0zzz"s, "b *0x24\0junk"s, "stat out\0.txt"s, "m dump a\0b"s,
      "f sum.s\0x"s,   "c\0"s,           "\0"s,            "b -h x\0"s,       "h\0 c"s,
  };
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    // ExecuteCommand gets only the split words, so the NUL has to survive the splitting for the
    // line to be refused.
    const Outcome outcome = execute(line);
    EXPECT_EQ(outcome.output, "The line holds a NUL character and is refused\n");
    EXPECT_EQ(outcome.actions, "");
  }
}

TEST(Commands, WithoutTheModelRunContinueAndStepAreSilent) {
  // "c x" and "run 1" print an argument error in model mode but nothing here, so the mode is
  // tested before the arguments.
  for (const char* line : {"r", "c", "n", "Step", "c x", "run 1"}) {
    SCOPED_TRACE(line);
    const Outcome outcome = execute(line, /*modelMode=*/false);
    EXPECT_EQ(outcome.output, "");
    EXPECT_EQ(outcome.actions, "");
  }
  // The model command still runs: it is how the model mode comes back.
  EXPECT_EQ(execute("m", false).actions, "ConfigureModel m");
  // Until is still called without the model; the silence covers only run, continue and step.
  EXPECT_EQ(execute("until *0x4", false).actions, "Until *0x4");
}

TEST(Commands, ReaderWords) {
  // The reader's spellings are a fixed list too: "Stop" and "Kill" count, but "Quit" is Other. "s"
  // must stay Other, since it is the set command and not a short form of stop.
  const std::pair<const char*, TReaderCommand> cases[] = {
      {"q", TReaderCommand::Quit},    {"Q", TReaderCommand::Quit},   {"quit", TReaderCommand::Quit},
      {"exit", TReaderCommand::Quit}, {"k", TReaderCommand::Kill},   {"Kill", TReaderCommand::Kill},
      {"KILL", TReaderCommand::Kill}, {"st", TReaderCommand::Stop},  {"ST", TReaderCommand::Stop},
      {"Stop", TReaderCommand::Stop}, {"stop", TReaderCommand::Stop}, {"STOP", TReaderCommand::Stop},
      {"s", TReaderCommand::Other},   {"c", TReaderCommand::Other},  {"Quit", TReaderCommand::Other},
      {"", TReaderCommand::Other},
  };
  for (const auto& c : cases) EXPECT_EQ(ReaderCommandOfWord(c.first), c.second) << c.first;
}

TEST(Commands, SplittingALine) {
  struct Case {
    std::string line;
    CommandWords words;
  };
  const Case cases[] = {
      {"", {}},
      {" \t \n", {}},
      {"c", {"c"}},
      {"  b\tStart   Stop\n", {"b", "Start", "Stop"}},
      {"p x\r\n", {"p", "x"}},
      {"p x\r", {"p", "x"}},
      {"p a\rb", {"p", "a\rb"}},  // only a CR that ends the line is dropped
  };
  for (const Case& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.words) << c.line;

  std::string many = "b";
  // Makes 150 words, "b" and w1 to w149. The splitter keeps the first ones and drops the rest: "b"
  // plus w1 to w99 makes 100, so the last word kept is w99.
  for (int i = 1; i < 150; ++i) many += " w" + std::to_string(i);
  const CommandWords words = SplitCommandLine(many);
  // Stops here on a wrong count, because back() on an empty list is undefined.
  ASSERT_EQ(words.size(), kCommandWordsMax);
  EXPECT_EQ(words.back(), "w99");

  // A word is never cut: a line too long is refused before it is split.
  const std::string longLine = "p " + std::string(1100, 'x');
  const CommandWords whole = SplitCommandLine(longLine);
  ASSERT_EQ(whole.size(), 2u);
  EXPECT_EQ(whole[1].size(), 1100u);
}

// Cut anywhere, a line could run another command ("s #7 = 0...012345" cut
// before its last digits sets another value): up to 1023 characters a line
// is taken, past them it is refused whole. Its line end does not count.
TEST(Commands, LinesLongerThan1023CharactersAreTooLong) {
  // 7 characters of "s #7 = ", 1010 zeros and 6 digits give exactly 1023, the longest line
  // accepted.
  const std::string s1023 = "s #7 = " + std::string(1010, '0') + "012345";
  ASSERT_EQ(s1023.size(), 1023u);
  // One ending "\n", "\r\n" or "\r" is left out of the count, so 1025 bytes ending in "\r\n" still
  // pass. With "\r\r\n" the first "\r" stays and makes 1024, which is refused. Blanks count as
  // well: "q" followed by 1100 spaces is too long although it holds a single word.
  const std::pair<std::string, bool> cases[] = {
      {"", false},
      {s1023, false},
      {s1023 + "\n", false},
      {s1023 + "\r\n", false},
      {s1023 + "\r", false},
      {"0" + s1023, true},
      {s1023 + " ", true},
      {s1023 + "\n\n", true},  // only one line end is the line's
      {s1023 + "\r\r\n", true},
      {"q" + std::string(1100, ' '), true},
      {std::string(1 << 20, 'x'), true},
  };
  // A failure reports the length instead of the line, which can be a megabyte long.
  for (const auto& c : cases) EXPECT_EQ(CommandLineTooLong(c.first), c.second) << c.first.size();
  EXPECT_STREQ(LineTooLongMessage(), "The line is longer than 1023 characters and is refused\n");
}

}  // namespace
