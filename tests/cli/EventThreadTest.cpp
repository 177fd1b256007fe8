// The tool's user-interface thread carries a name, so a debugger or `top -H` tells it apart.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "cli/EventThread.h"
#include "tests/support/ThreadNames.h"

namespace {

TEST(EventThread, RunsPostedWorkOnAThreadNamedForTheTool) {
  plu::cli::EventThread ui;
  std::string name;
  ui.RunSynchronized([&] { name = plu::test::ThisThreadName(); });
  EXPECT_EQ(name, "plu-cli-events");
}

// Both synchronised forms wait for the call on the event thread when asked from outside; from
// inside the event thread (a notice handler, the dispatch hand-over) they run at once instead
// of waiting for themselves.
TEST(EventThread, RunsBothSynchronisedFormsFromOutsideAndInside) {
  plu::cli::EventThread ui;
  std::thread::id eventThread;
  ui.RunSynchronized([&] { eventThread = std::this_thread::get_id(); });
  EXPECT_NE(eventThread, std::this_thread::get_id());
  EXPECT_FALSE(ui.IsUiThread());
  plu::UiCallCanceller outside;
  std::thread::id ranOn;
  EXPECT_TRUE(ui.RunSynchronized([&] { ranOn = std::this_thread::get_id(); }, outside));
  EXPECT_EQ(ranOn, eventThread);
  int nested = 0;
  bool insideIsUi = false;
  auto inside = std::async(std::launch::async, [&] {
    ui.RunSynchronized([&] {
      insideIsUi = ui.IsUiThread();
      ui.RunSynchronized([&] { ++nested; });
      plu::UiCallCanceller canceller;
      if (ui.RunSynchronized([&] { ++nested; }, canceller)) ++nested;
    });
  });
  ASSERT_EQ(inside.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_TRUE(insideIsUi);
  EXPECT_EQ(nested, 3);
}

} // namespace
