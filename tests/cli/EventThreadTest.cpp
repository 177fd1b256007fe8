// The tool's user-interface thread carries a name, so a debugger or `top -H` tells it apart.
#include <gtest/gtest.h>
#include <pthread.h>

#include <string>

#include "cli/EventThread.h"

namespace {

TEST(EventThread, RunsPostedWorkOnAThreadNamedForTheTool) {
  plu::cli::EventThread ui;
  std::string name;
  ui.RunSynchronized([&] {
    char text[16] = {};
    if (::pthread_getname_np(::pthread_self(), text, sizeof text) == 0) name = text;
  });
  EXPECT_EQ(name, "plu-cli-events");
}

} // namespace
