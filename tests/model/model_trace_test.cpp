// The trace, the data views at a stop, the memory dump file and the options
// of the "model" command, against literal expected text.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "model_rig.h"

namespace model_test {
namespace {

class ModelTrace : public ProgramTest {};

// P0: setrg_q #GPR0, 0x5 and a jump to P1; P1 writes 0x41424344 to the
// first data word and ends the program.
Code twoParagraphs() {
  Code c;
  c.setrg(kGPR0, 5);
  c.jump(0x10, true);
  c.wr(0x41424344, kDataBase, true);
  return c;
}

std::string traceOf(const std::vector<std::string>& options) {
  ModelRig rig(twoParagraphs());
  rig.Options(options);
  EXPECT_EQ(rig.Continue(), 0x0C);
  return rig.out.str();
}

TEST_F(ModelTrace, Views) {
  struct Case {
    std::vector<std::string> options;
    const char* trace;
  };
  const char* const kComplete =
      "----------------------------------Complete----------------------------------Move to 0x10\n";
  const Case cases[] = {
      {{"asm"},
       "setrg_q #GPR0, 0x5\n"
       "setjf_l @0, 0x10\n"
       "%"
       "wr_q    0x41424344, 0x10000\n"
       "%"},
      {{"r"},
       "cop=60 form=00 size=2 top=08 cmp=0 F1=07 F2=00\n"
       "cop=63 form=00 size=2 top=04 cmp=1 F1=00 F2=00\n"
       "%"
       "cop=76 form=00 size=3 top=08 cmp=1 F1=00 F2=00\n"
       "%"},
      {{"m", "r", "a"},
       "cop=60 form=00 size=2 top=08 cmp=0 F1=07 F2=00 : C14001C0\t\t\t\t : setrg_q #GPR0, 0x5\n"
       "cop=63 form=00 size=2 top=04 cmp=1 F1=00 F2=00 : C7240000\t\t\t\t : setjf_l @0, 0x10\n"
       "%"
       "cop=76 form=00 size=3 top=08 cmp=1 F1=00 F2=00 : EDC40000 0x41424344\t : wr_q    0x41424344, 0x10000\n"
       "%"},
      {{"sw", "tx"},
       "00000 (t00) 0000000000000000 <= 0000000000000007 0000000000000005 : \n"
       "00001 (t01) 0000000000000010 <= 0000000000000000 0000000000000010 : \n"
       "%"
       "00002 (t02) 0000000000000000 <= 0000000041424344 0000000000010000 : \n"
       "%"},
      // Every view switched on and off again: no trace.
      {{"sw", "c-", "asm", "asm-", "dco", "m", "m-", "r", "r-", "a", "DisableCmdOutput"}, ""},
  };
  auto expand = [&](std::string text) {
    for (size_t at; (at = text.find('%')) != std::string::npos;) text.replace(at, 1, kComplete);
    return text;
  };
  for (const Case& k : cases) EXPECT_EQ(traceOf(k.options), expand(k.trace));
}

TEST_F(ModelTrace, ResultTagsWrapAt64) {
  // 70 commands in one paragraph.
  Code c;
  for (int i = 0; i < 69; ++i) c.setrg(kGPR0, static_cast<uint32_t>(i));
  c.setrg(kGPR0, 69, true);
  ModelRig rig(c);
  rig.Options({"sw", "td", "tx"});
  EXPECT_EQ(rig.Continue(), 0x0C);
  const std::string trace = rig.out.str();
  EXPECT_EQ(trace.substr(0, 12), "00000 (t00) ");
  EXPECT_NE(trace.find("\n00064 (t00) "), std::string::npos);
  EXPECT_NE(trace.find("\n00063 (t3F) "), std::string::npos);
}

TEST_F(ModelTrace, OptionWords) {
  ModelRig rig(twoParagraphs());
  qvmodel::TModelD6& m = *rig.model;
  rig.Options({"asm"});
  EXPECT_TRUE(m.TraceOutput.load());
  rig.Options({"asm-"});
  EXPECT_FALSE(m.TraceOutput.load());
  rig.Options({"sw", "asm-"});
  EXPECT_FALSE(m.TraceOutput.load());
  EXPECT_TRUE(m.ShowSwitchboard);
  rig.Options({"td", "tx"});
  EXPECT_TRUE(m.ResultTagHex);
  rig.Options({"nonsense", "short", "-dump-file", "x.txt", "ln", "-3", "from", "0x10", "to", "020"});
  EXPECT_EQ(rig.out.str(), "Strange option: nonsense\nStrange option: -dump-file\nStrange option: x.txt\n");
  EXPECT_EQ(m.DumpType, 2);
  EXPECT_EQ(m.DumpLineLength, -3);
  EXPECT_EQ(m.DumpFrom, 0x10);
  EXPECT_EQ(m.DumpTo, 020);
  rig.out.str("");
  // A value option as the last word takes nothing past the end.
  rig.Options({"quad", "to"});
  EXPECT_EQ(rig.out.str(), "Strange option: to\n");
  EXPECT_EQ(m.DumpType, 8);
  EXPECT_EQ(m.DumpTo, 020);
  rig.Options({"symbol", "addr", "ddo"});
  EXPECT_FALSE(m.DumpRaw);
  EXPECT_TRUE(m.DumpAddressLines);
  EXPECT_EQ(m.DumpType, 0);
}

TEST_F(ModelTrace, DumpFile) {
  ModelRig rig(twoParagraphs());
  EXPECT_EQ(rig.Continue(), 0x0C);
  const std::string file = rig.dir + "dm.txt";
  rig.Options({"dump", file, "byte"});
  EXPECT_EQ(rig.out.str(), "\nDumping DM to " + file + "\n");
  EXPECT_EQ(rig.model->DumpType, 1);
  const std::string text = qv_test::readFile(file);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 32768);
  EXPECT_EQ(text.size(), 32768u * (4 * 11 + 1));
  EXPECT_EQ(text.substr(0, 45), "0xc00140c1 0x05000000 0x000024c7 0x10000000 \n");
  // The program's write at 0x10000 (line 0x1000).
  EXPECT_EQ(text.substr(0x1000 * 45, 45), "0x44434241 0x00000000 0xffffffff 0xffffffff \n");
  // What cannot take the dump at once is refused without waiting: a FIFO
  // without a reader, a socket, a folder; the null device takes it.
  ASSERT_EQ(mkfifo((rig.dir + "fifo").c_str(), 0600), 0);
  ASSERT_TRUE(qv_test::makeSocketFile(rig.dir + "socket"));
  const std::pair<std::string, std::string> refusals[] = {
      {rig.dir + "no/such/dir.txt", "Cannot create output file " + rig.dir + "no/such/dir.txt.\n"},
      {rig.dir + "fifo", "Cannot create output file " + rig.dir + "fifo.\n"},
      {rig.dir + "socket", "Cannot create output file " + rig.dir + "socket.\n"},
      {rig.dir, "Cannot create output file " + rig.dir + ".\n"},
      {"/dev/null", "\nDumping DM to /dev/null\n"},
  };
  for (const auto& refusal : refusals) {
    rig.out.str("");
    rig.model->DumpType = 1;
    rig.Options({"dump", refusal.first, "quad"});
    EXPECT_EQ(rig.out.str(), refusal.second);
    // The words after a refused name are not applied.
    EXPECT_EQ(rig.model->DumpType, refusal.first == "/dev/null" ? 8 : 1) << refusal.first;
  }
  EXPECT_EQ(qv_test::run("ls " + rig.dir), "dm.txt\nfifo\nimage.bin\nsocket\n");
}

std::string viewsOf(const std::vector<std::string>& options, int stops) {
  // A loop of `stops` paragraphs, each stopping in single-step mode.
  Code c;
  c.jump(0, true);
  ModelRig rig(c, std::string("\x00\x00\x00\xC0\x00\x00\x80\x3F" "ABCDEFGH", 16));
  rig.Options(options);
  for (int i = 0; i < stops; ++i) EXPECT_EQ(rig.Step(), 0x0C);
  rig.model->fKillThread();
  return rig.out.str();
}

TEST_F(ModelTrace, DataViewsAtStops) {
  struct Case {
    std::vector<std::string> options;
    int stops;
    const char* text;
  };
  const Case cases[] = {
      // No end given: only the empty line.
      {{"byte"}, 2, "\n\n"},
      {{"byte", "from", "0x10000", "to", "0x10010"}, 1,
       "\n 00 00\n 00 C0\n 00 00\n 80 3F\n 41 42\n 43 44\n 45 46\n 47 48\n\n"},
      // Floats once, then longs.
      {{"float", "from", "0x10000", "to", "0x10008"}, 2,
       "\n -2.0000000000E+00 +1.0000000000E+00\n\n"
       "\n C0000000 3F800000\n\n"},
      // Characters once: the view leaves its start at its end.
      {{"symbol", "ln", "0", "from", "0x10008", "to", "0x1000B"}, 2, "A\n  B\n  C\n\n\n"},
      {{"long", "addr", "ln", "3", "from", "65536", "to", "0x10010"}, 1,
       "\n10000:  C0000000 3F800000 44434241\n1000C:  48474645\n"},
      // Addresses past 32 bits name no byte: not the view of their low bits.
      {{"byte", "from", "0x100010000", "to", "0x100010010"}, 1, "\n"},
      {{"byte", "from", "0x10000", "to", "0x100010010"}, 1, "\n"},
      {{"symbol", "from", "0x100010008", "to", "0x10010"}, 1, "\n"},
  };
  for (const Case& k : cases) EXPECT_EQ(viewsOf(k.options, k.stops), k.text);
}

}  // namespace
}  // namespace model_test
