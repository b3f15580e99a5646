// The IDE bridge's own state, which the library does not export: what Init
// keeps and what DeInit leaves behind (no interface, no worker, no model
// error text pointing into a freed model).
#include <gtest/gtest.h>

#include "plugin_test_support.h"
#include "qvdbg_interface.h"
#include "qvplugin_ide.h"
#include "qvplugin_ide_state.h"

namespace {

#if defined(QV_AS_PATH) && defined(QV_LD_PATH)

struct NoReport : TDBGParrent {
  int ReportPosition(char*, unsigned, bool) override { return 0; }
};

TEST(IdeState, DeInitLeavesNothingOfTheSession) {
  const std::string dir = qv_test::makeTempDir("ide_state_") + "an image folder with a long name, spaces and all/";
  const std::string image = dir + "sum.bin";
  const std::string log = qv_test::run("mkdir -p '" + dir + "' && cd '" + dir + "' && cp " + QV_FIXTURES_DIR +
                                       "/../../examples/sum.s . && " + QV_AS_PATH + " -o sum.o sum.s 2>&1 && " +
                                       QV_LD_PATH + " -o sum.bin sum.o 2>&1 && echo built");
  ASSERT_NE(log.find("built"), std::string::npos) << log;

  ASSERT_TRUE(Init(image.c_str()));
  ASSERT_NE(qvplugin::Interface, nullptr);
  EXPECT_EQ(qvplugin::BinPath, image);  // a copy, whatever its length
  EXPECT_EQ(qvplugin::Interface->ImagePath, qvplugin::BinPath.c_str());
  EXPECT_EQ(qvplugin::ErrorMesageFromModelToGeany, qvplugin::Interface->ModelErrorText);
  EXPECT_NE(qvplugin::ErrorMesageFromModelToGeany, nullptr);

  NoReport panel;
  char file[1024];
  PlStep(file, nullptr, nullptr, &panel, 0);
  DeInit();
  EXPECT_FALSE(qvplugin::Inicialized);
  EXPECT_EQ(qvplugin::Interface, nullptr);
  EXPECT_EQ(qvplugin::ErrorMesageFromModelToGeany, nullptr);
  EXPECT_TRUE(qvplugin::Thfree);
  EXPECT_FALSE(qvplugin::Thread.joinable());
}

#endif

}  // namespace
