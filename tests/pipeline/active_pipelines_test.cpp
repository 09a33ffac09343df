/*
 * Checks the record of which child processes belong to which pipeline run, and how a stop or
 * cancel reaches the jobs. Children are recorded under a run's name together with its job group,
 * and a group that has been stopped or cancelled takes no more of them.
 */
#include "core/pipeline/active_pipelines.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <thread>

using namespace tavro::pipeline;
using tavro::process::JobGroup;

TEST(PipelineActiveChildren, LatestRunIsReportedAndEachRunClearsOnlyItsOwn) {
  RunningPipelines running;
  const JobGroup job;
  // Identities of processes that do not exist: recording never signals anything.
  ASSERT_TRUE(running.record_child("run-a", job, ChildRole::VSPipe, {999990, 1}));
  ASSERT_TRUE(running.record_child("run-a", job, ChildRole::FFmpeg, {999991, 1}));
  ASSERT_TRUE(running.record_child("run-b", job, ChildRole::VSPipe, {999992, 1}));
  // Only the latest run is reported: its missing FFmpeg stays empty and is not filled in from
  // run-a. Clearing run-b brings run-a back.
  EXPECT_EQ(running.pids(), (ActivePipelinePids{999992u, std::nullopt}));
  running.clear_children("run-b");
  EXPECT_EQ(running.pids(), (ActivePipelinePids{999990u, 999991u}));
  running.clear_children("run-a");
  EXPECT_EQ(running.pids(), ActivePipelinePids{});
  EXPECT_FALSE(running.has_children());
}

// A stop reaches every watched job, and only those: a job that starts afterwards runs as usual,
// and a job's own cancel stops that job alone.
TEST(PipelineActiveChildren, AStopReachesTheWatchedJobsAndACancelOnlyItsOwn) {
  RunningPipelines running;
  auto watched = std::make_unique<RunningPipelines::Watch>(running, nullptr);
  const auto group = watched->group();
  // The stop may come before or after this wait begins; the wait must return true either way, long
  // before its five minutes.
  std::thread waiter([group] { EXPECT_TRUE(group->wait_unless_stopped(std::chrono::minutes(5))); });
  PipelineStopReport report = running.stop_all();
  waiter.join();
  EXPECT_FALSE(report.had_children);
  EXPECT_TRUE(watched->stopped());
  EXPECT_FALSE(running.record_child("late", *group, ChildRole::VSPipe, {999993, 1}));
  EXPECT_FALSE(running.has_children());
  watched.reset();

  auto first = std::make_shared<JobGroup>(), second = std::make_shared<JobGroup>();
  const RunningPipelines::Watch a(running, first), b(running, second);
  // False means that the millisecond passed without a stop, so the earlier stop_all did not carry
  // over to this new group.
  EXPECT_FALSE(first->wait_unless_stopped(std::chrono::milliseconds(1)));
  first->cancel();
  EXPECT_TRUE(a.stopped());
  EXPECT_FALSE(b.stopped());
  EXPECT_FALSE(running.record_child("first", *first, ChildRole::VSPipe, {999994, 1}));
  EXPECT_TRUE(running.record_child("second", *second, ChildRole::VSPipe, {999995, 1}));
  running.clear_children("second");
}
