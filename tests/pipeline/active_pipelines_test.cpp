#include "core/pipeline/active_pipelines.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

using namespace tavro::pipeline;

TEST(PipelineActiveChildren, LatestRunIsReportedAndEachRunClearsOnlyItsOwn) {
  RunningPipelines running;
  const StopToken token = running.current_token();
  // Identities of processes that do not exist: recording never signals anything.
  ASSERT_TRUE(running.record_child("run-a", token, ChildRole::VSPipe, {999990, 1}));
  ASSERT_TRUE(running.record_child("run-a", token, ChildRole::FFmpeg, {999991, 1}));
  ASSERT_TRUE(running.record_child("run-b", token, ChildRole::VSPipe, {999992, 1}));
  EXPECT_EQ(running.pids(), (ActivePipelinePids{999992u, std::nullopt}));
  running.clear_children("run-b");
  EXPECT_EQ(running.pids(), (ActivePipelinePids{999990u, 999991u}));
  running.clear_children("run-a");
  EXPECT_EQ(running.pids(), ActivePipelinePids{});
  EXPECT_FALSE(running.has_children());
}

TEST(PipelineActiveChildren, AStopRefusesLaterChildrenAndWakesWaiters) {
  RunningPipelines running;
  const StopToken token = running.current_token();
  std::thread waiter([&running, token] { EXPECT_TRUE(running.wait_unless_stopped(token, std::chrono::minutes(5))); });
  PipelineStopReport report = running.stop_all();
  waiter.join();
  EXPECT_FALSE(report.had_children);
  EXPECT_TRUE(running.stop_requested_since(token));
  EXPECT_FALSE(running.record_child("late", token, ChildRole::VSPipe, {999993, 1}));
  EXPECT_FALSE(running.has_children());
  const StopToken fresh = running.current_token();
  EXPECT_FALSE(running.wait_unless_stopped(fresh, std::chrono::milliseconds(1)));
}
