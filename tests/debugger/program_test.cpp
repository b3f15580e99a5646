// qv-dbg as a program with its input piped: the command line and its usage
// texts, the image failures and their exit status, and the console reader
// on piped lines (help, quit, end of input without quit, CR LF, lines too
// long, NUL bytes, the words the reader takes itself), and a program that runs
// out of memory under an address-space limit. The help of every command
// word and alias is checked against tests/fixtures/debugger/help_all.txt
// (written anew when QV_UPDATE_FIXTURES is set).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "dbg_image.h"

#if DBG_IMAGE_TOOLS && defined(QV_DBG_PATH)

namespace {

using dbg_test::kStraight;
using dbg_test::PipedRun;
using dbg_test::runPiped;

using dbg_test::quote;
using namespace std::string_literals;

const char* const kStarted = "QV-DBG started, enter your command:\n";
const char* const kNulRefused = "The line holds a NUL character and is refused\n";
const char* const kTooLong = "The line is longer than 1023 characters and is refused\n";

// "s #7 = 0...012345" of `length` characters: the octal 012345 (0x14e5).
std::string setSeven(size_t length) { return "s #7 = " + std::string(length - 13, '0') + "012345"; }

std::string helpText() {
  std::ostringstream out;
  Help(out);
  return out.str();
}

std::string helpOf(const std::string& word) {
  std::ostringstream out;
  GetHelpForOption(word, out);
  return out.str();
}

class Program : public ::testing::Test {
 protected:
  static std::string image;
  static void SetUpTestSuite() { image = dbg_test::buildImage(kStraight, "straight"); }
};
std::string Program::image;

TEST_F(Program, UsageTexts) {
  const std::string program = QV_DBG_PATH;
  const std::string usage = "Usage: " + program + " [options] image_file.bin";
  const std::string shortUsage =
      usage + "\nOptions:\n-m||--model debug with model\n-j||--jtag debug with jtag\n";
  const std::string version = "QV D6 debugger version 1.0.0\n";
  const struct {
    std::string args;
    std::string output;
    int status = 0;
  } cases[] = {
      {"", usage + "\nOptions:\n -p||--port [decimal number] Set port for TCP protocol\n" + helpText()},
      {"-h", usage + "\nOptions:\n-m||--model debug with model\n-j||--jtag debug with jtag\n"
                     "-p||--port [decimal number of port for UART]\n" + helpText()},
      {"--help IMAGE", usage + "\nOptions:\n-m||--model debug with model\n-j||--jtag debug with jtag\n"
                               "-p||--port [decimal number of port for UART]\n" + helpText()},
      {"IMAGE -p", "There is a mistake after -p\n" + usage +
                       "\nOptions:\n-m||--model debug with model\n-j||--jtag debug with jtag\n"},
      {"a.bin b.bin", "Strange option: b.bin\n"},
      {"-m -j", "Undefined path to a binary file. You should launch program like this:\n"
                " qv-dbg [options] image_file.bin\n"},
      // The version as qv-as and qv-ld print theirs; with an image the
      // session follows.
      {"-V", version},
      {"--version -m", version},
      {"-V IMAGE", version + kStarted},
      // An unknown option is no image name.
      {"-x IMAGE", program + ": unrecognized option '-x'\n" + shortUsage, 1},
      {"IMAGE --versions", program + ": unrecognized option '--versions'\n" + shortUsage, 1},
      {"-V -v", program + ": unrecognized option '-v'\n" + shortUsage, 1},
  };
  for (const auto& c : cases) {
    std::string args = c.args;
    if (args.find("IMAGE") != std::string::npos) args.replace(args.find("IMAGE"), 5, quote(image));
    SCOPED_TRACE(args);
    const PipedRun run = runPiped(args, "q\n");
    EXPECT_EQ(run.output, c.output);
    EXPECT_EQ(run.status, c.status);
  }
}

// Writes `bytes` to a new file in a temp dir; its path.
std::string writeFile(const std::string& name, const std::string& bytes) {
  const std::string path = qv_test::makeTempDir("qvdbg_bad_") + name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// An image whose first program header points its segment past the end of
// the file: the model refuses to load it.
std::string imageWithSegmentOutsideTheFile(const std::string& image) {
  std::string bytes = qv_test::readFile(image);
  if (bytes.size() < 52) return "";
  auto u32 = [&](size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])) << 24;
  };
  const uint32_t phoff = u32(28);
  if (phoff + 8 > bytes.size()) return "";
  const uint32_t offset = 0x100000;  // p_offset of the first header
  for (int i = 0; i < 4; ++i) bytes[phoff + 4 + i] = static_cast<char>(offset >> (8 * i));
  return writeFile("far.bin", bytes);
}

// Every image failure ends the program with status 1 before the reader
// starts; a load the model refuses too (running on would have no memory).
TEST_F(Program, ImageFailuresEndWithStatusOne) {
  ASSERT_FALSE(image.empty());
  const std::string far = imageWithSegmentOutsideTheFile(image);
  ASSERT_FALSE(far.empty());
  // No regular file: refused without being opened (a FIFO would wait for a
  // writer for ever).
  const std::string fifo = qv_test::makeTempDir("qvdbg_fifo_") + "image.bin";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::string path;
    std::string output;
  } cases[] = {
      {"/nonexistent/dir/image.bin", "File doesn`t exist\n"},
      {writeFile("text.bin", "this is text, not an image\n"), "This is not an ELF file\n"},
      {writeFile("empty.bin", ""), "This is not an ELF file\n"},
      {QV_AS_PATH, "This is not an ELF file\n"},  // a 64-bit ELF file
      {fifo, "This is not an ELF file\n"},
      {qv_test::makeTempDir("qvdbg_folder_"), "This is not an ELF file\n"},
      {far, "Can`t load the image: segment 0 (offset 0x00100000, size 0x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const PipedRun run = runPiped(quote(c.path), "h\nq\n");
    if (c.path == far) {
      EXPECT_EQ(run.output.rfind(c.output, 0), 0u) << run.output;
      EXPECT_NE(run.output.find(") lies outside the file\n"), std::string::npos) << run.output;
    } else {
      EXPECT_EQ(run.output, c.output);
    }
    EXPECT_EQ(run.status, 1);
  }
}

// Lines piped in: nothing runs the model here, so every line is taken.
TEST_F(Program, PipedLines) {
  ASSERT_FALSE(image.empty());
  const std::string fifo = qv_test::makeTempDir("qvdbg_fifo_") + "out";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    const char* options;
    std::string input;
    std::string output;
    bool prefixOnly = false;  // the output goes on past `output`
  } cases[] = {
      {"", "h\nq\n", kStarted + helpText()},
      // The end of the input quits as q does.
      {"", "h c\n", kStarted + helpOf("c")},
      {"", "", kStarted},
      {"", "h c", kStarted + helpOf("c")},  // a last line without LF
      // CR LF line ends.
      {"", "h c\r\nq\r\nh\r\n", kStarted + helpOf("c")},
      // Blank lines are ignored.
      {"", "\n   \t\nh\n", kStarted + helpText()},
      // A line past 1023 characters is refused whole, whatever its words
      // (cut, "q   ..." would quit and "st   ..." stop), a last line without
      // LF too; the next line is read as usual. 1023 characters before a
      // CR LF make a line.
      {"", "h" + std::string(1030, ' ') + "c\nq" + std::string(1100, ' ') + "\nst" + std::string(1100, ' ') +
               "\nh c\nh" + std::string(1021, ' ') + "c\r\nh c" + std::string(100000, 'x'),
       std::string(kStarted) + kTooLong + kTooLong + kTooLong + helpOf("c") + helpOf("c") + kTooLong},
      // Cut at 1023 characters, the longer ones would set 0x29c and 0xa.
      {"", setSeven(1023) + "\np #7\n" + setSeven(1024) + "\np #7\n" + setSeven(1026) + "\np #7\n",
       kStarted + "Set #7 to 0x14e5\n"s + " #7 = 0x00000000000014e5\n" + kTooLong +
           " #7 = 0x00000000000014e5\n" + kTooLong + " #7 = 0x00000000000014e5\n"},
      // Only 100 words of a line count: the 101st "-h" is not seen.
      {"", "FILE" + [] { std::string s; for (int i = 0; i < 99; ++i) s += " x"; return s; }() +
               " -h\n", std::string(kStarted) + "Command FILE is incorrect\n"},
      {"", "FILE\nFILE -h\nc x\n", std::string(kStarted) + "Command FILE is incorrect\n" +
                                       "This command can`t have any parameters\n"},
      // Stop, kill and quit taken by the reader.
      {"", "st x\nk x\nq x\nh c\n", std::string(kStarted) + "To many arguments\n" +
                                        "To many arguments\nTo many arguments\n" + helpOf("c")},
      {"", "k\nst\nq\nh\n", std::string(kStarted) + "Model killed\nSending signal to stop\n"},
      {"", "k -h\nst -h\n", std::string(kStarted) + "To many arguments\n" + helpOf("k") +
                               "To many arguments\n"},
      {"", "c0\nCELL3\nc1 x\n", std::string(kStarted) + "Debugging cell 0\nDebugging cell 3\n" +
                                    "To many arguments\n"},
      // A NUL byte refuses its line, also where the reader takes the word
      // (q, st): it would hide the rest of the word.
      {"", "p 5\0xyz\nq\0\nst\0\nk x\0\nh c\n"s,
       std::string(kStarted) + kNulRefused + kNulRefused + kNulRefused + "To many arguments\n" +
           kNulRefused + helpOf("c")},
      // A dump or report to a FIFO without a reader is refused at once: the
      // lines after it are read.
      {"", "m dump " + fifo + "\nstat " + fifo + "\nh c\n",
       std::string(kStarted) + "Working with model\nCannot create output file " + fifo + ".\nFailed to create file " +
           fifo + "\n" + helpOf("c")},
      // Without the model, run, continue and step do nothing at all.
      {"-j", "c\nn\nr\nnext\n", kStarted},
      {"-j", "m\nn\n", std::string(kStarted) + "Working with model\n\nStopped at ", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const PipedRun run = runPiped(std::string(c.options) + " " + quote(image), c.input);
    EXPECT_EQ(c.prefixOnly ? run.output.substr(0, c.output.size()) : run.output, c.output);
    EXPECT_EQ(run.status, 0);
  }
}

// Piped lines are a script: each runs after the one before has ended, also
// the lines that arrive while "c" runs the model (at a terminal those get
// the busy note), and a line too long is refused after "c" has ended; the
// end of the input then quits.
TEST_F(Program, PipedScriptRunsInOrder) {
  // 100000 rounds: "c" runs long enough for the lines after it to arrive.
  const std::string counted = dbg_test::buildImage(dbg_test::loopOfRounds(100000), "loop");
  ASSERT_FALSE(counted.empty());
  const std::string source = counted.substr(0, counted.size() - 4) + ".s";
  // A line too long is refused in its place too.
  const PipedRun run = runPiped(quote(counted), "b 19\nc\n" + std::string(2000, 'p') + "\np #7\nn\np #8\n");
  EXPECT_EQ(run.output, std::string(kStarted) + "Set breakpoint at loop.s:19(0x3c)\n" +
                            "\nStopped by break point at 0x14 " + source + ":10 before 0x3C " +
                            source + ":19\n\n" + kTooLong + " #7 = 0x0000000000000000\n" +
                            "\nStopped by break point at 0x3C " + source + ":19 before 0x3C " +
                            source + ":19\n\n #8 = 0x0000000000000007\n");
  EXPECT_EQ(run.status, 0);
}

// A piped "c" on a program that ends: the end of the input waits for it,
// then quits with status 0.
TEST_F(Program, EndOfInputLetsTheRunningCommandEnd) {
  ASSERT_FALSE(image.empty());
  const PipedRun run = runPiped(quote(image), "c\n");
  EXPECT_EQ(run.output.find(std::string(kStarted) + "\nStopped at "), 0u) << run.output;
  EXPECT_NE(run.output.find("The address of the next paragraph hasn`t been set.\n\n"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(run.status, 0);
}

#if !defined(__SANITIZE_ADDRESS__)  // AddressSanitizer needs more address space
// writer.s asks for about 5 GB of model memory. Under an address-space limit
// of 512 MiB the model stops where memory ran out and says so; the session
// goes on (the pages written so far read back, a kill gives the memory
// back, a second run stops the same way) and quits with status 0. Each run
// writes some 512 MiB of pages, which takes a while on a loaded machine.
TEST_F(Program, MemoryRunningOutStopsTheProgramNotTheSession) {
  const std::string writer =
      dbg_test::buildImage(qv_test::readFile(std::string(QV_FIXTURES_DIR) + "/debugger/writer.s"), "writer");
  ASSERT_FALSE(writer.empty());
  const std::string source = writer.substr(0, writer.size() - 4) + ".s";
  const std::string stopped = "Not enough memory. Program stopped.\n\nStopped at 0x1C " + source +
                              ":14. The address of the next paragraph hasn`t been set.\n\n";
  const PipedRun run = runPiped(quote(writer), "c\np *(int*)0x10000\nk\np *(int*)0x10000\nc\nq\n",
                                "prlimit --as=" + std::to_string(512u << 20), 180);
  EXPECT_EQ(run.output, kStarted + stopped + " *(int*)0x10000 = 0x000f4240\nModel killed\n" +
                            " *(int*)0x10000 = -0x00000001\n" + stopped);
  EXPECT_EQ(run.status, 0);
}
#endif

#if !defined(__SANITIZE_ADDRESS__)  // AddressSanitizer needs more address space
// Every address-space limit, a step of 16 pages, from the lowest at which
// the dynamic loader hands over to qv-dbg (below it the loader, or the
// start of the shared libraries, ends the run before qv-dbg's code) up to
// the lowest at which the session runs whole: qv-dbg either cannot start
// and says so (the image's memory, the tables, the console reader's thread)
// or starts; then a line the reader cannot take runs nothing and says so,
// and a run whose model thread cannot be had stops the program as memory
// running out in it does. Never an abort.
TEST_F(Program, EveryAddressSpaceLimitEndsWithItsMessage) {
  ASSERT_FALSE(image.empty());
  auto limit = [](long pages) { return "prlimit --as=" + std::to_string(pages * 4096); };
  auto session = [&](long pages) { return runPiped(quote(image) + " 2>&1", "c\nq\n", limit(pages)); };
  auto whole = [&](long pages) {
    const PipedRun run = session(pages);
    return run.status == 0 && run.output.find("Not enough memory") == std::string::npos;
  };
  auto programStarted = [&](long pages) {
    const PipedRun run = runPiped(quote(image) + " 2>&1", "q\n", limit(pages) + " env LD_DEBUG=files");
    return run.output.find("initialize program: " + std::string(QV_DBG_PATH)) != std::string::npos;
  };
  const long room = qv_test::lowest(0, 1 << 18, whole);
  const long start = qv_test::lowest(0, room, programStarted);
  EXPECT_GT(room - start, 64);
  const std::string stopped = "Not enough memory. Program stopped.\n";
  const std::string lineDropped = "Not enough memory for this command\n";
  for (long pages = start; pages < room; pages += 16) {
    SCOPED_TRACE(limit(pages));
    const PipedRun run = session(pages);
    if (run.status == 1) {
      EXPECT_TRUE(run.output == "Can`t start: not enough memory\n" ||
                  run.output == "Can`t load the image: not enough memory for its debug tables\n")
          << run.output;
    } else {
      EXPECT_EQ(run.status, 0) << run.output;
      EXPECT_EQ(run.output.rfind(kStarted, 0), 0u) << run.output;
      EXPECT_TRUE(run.output.find(stopped) != std::string::npos ||
                  run.output.find(lineDropped) != std::string::npos)
          << run.output;
    }
  }
}
#endif

// The help of every command word and alias, asked both ways, and of words
// that are no command.
TEST_F(Program, HelpOfEveryWordMatchesTheFixture) {
  ASSERT_FALSE(image.empty());
  std::string input;
  for (int c = 0; c <= static_cast<int>(TCommand::Empty); ++c) {
    for (const std::string& word : WordsOfCommand(static_cast<TCommand>(c))) {
      if (word.empty() || word == " ") continue;
      input += "h " + word + "\n" + word + " -h\n";
    }
  }
  input += "h nosuchword\nnosuchword -h\nh c n\n";
  const PipedRun run = runPiped(quote(image), input);
  EXPECT_EQ(run.status, 0);
  const std::string fixture = std::string(QV_FIXTURES_DIR) + "/debugger/help_all.txt";
  if (std::getenv("QV_UPDATE_FIXTURES") != nullptr) std::ofstream(fixture) << run.output;
  EXPECT_EQ(run.output, qv_test::readFile(fixture));
}

}  // namespace

#endif
