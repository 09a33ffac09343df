#include "core/pipeline/active_pipelines.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

using namespace tavro::pipeline;

TEST(PipelineActiveChildren, LatestRunIsReportedAndEachRunClearsOnlyItsOwn) {
  const StopToken token = current_stop_token();
  // Identities of processes that do not exist: recording never signals anything.
  ASSERT_TRUE(record_pipeline_child("run-a", token, ChildRole::VSPipe, {999990, 1}));
  ASSERT_TRUE(record_pipeline_child("run-a", token, ChildRole::FFmpeg, {999991, 1}));
  ASSERT_TRUE(record_pipeline_child("run-b", token, ChildRole::VSPipe, {999992, 1}));
  EXPECT_EQ(active_pipeline_pids(), (ActivePipelinePids{999992u, std::nullopt}));
  clear_pipeline_children("run-b");
  EXPECT_EQ(active_pipeline_pids(), (ActivePipelinePids{999990u, 999991u}));
  clear_pipeline_children("run-a");
  EXPECT_EQ(active_pipeline_pids(), ActivePipelinePids{});
  EXPECT_FALSE(has_active_pipeline_children());
}

TEST(PipelineActiveChildren, AStopRefusesLaterChildrenAndWakesWaiters) {
  const StopToken token = current_stop_token();
  std::thread waiter([token] { EXPECT_TRUE(wait_unless_stopped(token, std::chrono::minutes(5))); });
  PipelineStopReport report = stop_active_pipelines();
  waiter.join();
  EXPECT_FALSE(report.had_children);
  EXPECT_TRUE(stop_requested_since(token));
  EXPECT_FALSE(record_pipeline_child("late", token, ChildRole::VSPipe, {999993, 1}));
  EXPECT_FALSE(has_active_pipeline_children());
  const StopToken fresh = current_stop_token();
  EXPECT_FALSE(wait_unless_stopped(fresh, std::chrono::milliseconds(1)));
}
