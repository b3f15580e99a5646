// qv-dbg driven as a user would, through a pseudo-terminal, on images from
// the real qv-as and qv-ld: startup, steps, continue, and st, k and q while
// an endless loop runs.
#include <gtest/gtest.h>

#include "dbg_image.h"

#if DBG_IMAGE_TOOLS && defined(QV_DBG_PATH)

namespace {

// Three paragraphs that jump round for ever: start -> one -> two -> one ...
const char* const kEndless = R"(
        .text
start:
        setrg_q #GPR0, 0
        setjt_l 1, one
        complete
one:
        setrg_q #GPR1, 1
        setjt_l 1, two
        complete
two:
        setrg_q #GPR2, 2
        setjt_l 1, one
        complete
)";

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(BridgeSession, StopKillAndQuitWhileTheEndlessLoopRuns) {
  const std::string image = dbg_test::buildImage(kEndless, "endless");
  ASSERT_FALSE(image.empty());
  const dbg_test::SessionResult result = dbg_test::sessionWithArgs(
      {image}, {"c", "p x", "st", "c", "k", "c", "q"});
  const std::string& text = result.transcript;
  EXPECT_EQ(result.status, 0) << text;
  EXPECT_NE(text.find("QV-DBG started, enter your command:\n"), std::string::npos) << text;
  EXPECT_EQ(count(text, "Note that you can stop modeling thread (st)"), 1u) << text;
  EXPECT_NE(text.find("Sending signal to stop\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Model killed\n"), std::string::npos) << text;
  // Each of the three continues ends with a report: by st, by k, by q.
  EXPECT_EQ(count(text, "\nStopped at "), 3u) << text;
}

}  // namespace

#endif
