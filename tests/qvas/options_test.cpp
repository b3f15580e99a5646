// The command-line record starts empty with the D6 target.
#include "qvas_options.h"

#include <gtest/gtest.h>

namespace qvas {
namespace {

TEST(OptionsTest, DefaultsAreEmptyWithTheD6Target) {
  Options options;
  EXPECT_EQ(options.do_help, 0);
  EXPECT_EQ(options.do_version, 0);
  EXPECT_EQ(options.do_debug, 0);
  EXPECT_EQ(options.do_verbose, 0);
  EXPECT_EQ(options.do_tcom, 0);
  EXPECT_EQ(options.arch, "D6");
  EXPECT_TRUE(options.inputFileName.empty());
  EXPECT_TRUE(options.outputFileName.empty());
  EXPECT_TRUE(options.includePath.empty());
}

}  // namespace
}  // namespace qvas
