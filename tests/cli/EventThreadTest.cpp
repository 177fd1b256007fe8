// The tool's user-interface thread carries a name, so a debugger or `top -H` tells it apart.
#include <gtest/gtest.h>

#include <string>

#include "cli/EventThread.h"
#include "tests/support/ThreadNames.h"

namespace {

TEST(EventThread, RunsPostedWorkOnAThreadNamedForTheTool) {
  plu::cli::EventThread ui;
  std::string name;
  ui.RunSynchronized([&] { name = plu::test::ThisThreadName(); });
  EXPECT_EQ(name, "plu-cli-events");
}

} // namespace
