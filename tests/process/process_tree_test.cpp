/*
 * Checks the reading and killing of process trees, first on fixed text and a made-up snapshot,
 * then on real children. The live cases spawn a child, look it up in the process table and signal
 * it by pid and start time together. Each of them ends by reaping its child with wait().
 */
#include "platform/process/child.h"
#include "platform/process/process_tree.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace tavro::process;

TEST(ProcessTree, ParsesStatLinesWithAwkwardNames) {
  // The name holds ") (" itself, so it ends at the last closing parenthesis of the line. The start
  // time is field 22, here 987654.
  auto info = parse_stat_line(
      "4242 (we ird) (name) S 17 4242 17 0 -1 4194560 100 0 0 0 1 2 0 0 20 0 1 0 987654 1000 10 "
      "18446744073709551615 0 0 0 0 0 0 0 0 0 0 0 0 17 3 0 0 0 0 0");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->pid, 4242);
  EXPECT_EQ(info->name, "we ird) (name");
  EXPECT_EQ(info->state, 'S');
  EXPECT_EQ(info->ppid, 17);
  EXPECT_EQ(info->pgid, 4242);
  EXPECT_EQ(info->sid, 17);
  EXPECT_EQ(info->start_time, 987654u);
  EXPECT_FALSE(parse_stat_line("garbage"));
}

TEST(ProcessTree, WalksDescendantsByParentPid) {
  std::vector<ProcessInfo> snapshot = {
      {1, 0, 1, 1, "init", 'S', 1}, {10, 1, 10, 10, "app", 'S', 5},   {20, 10, 20, 10, "vspipe", 'S', 6},
      {21, 20, 20, 10, "python", 'S', 7}, {22, 21, 22, 22, "worker", 'S', 8}, {30, 1, 30, 30, "other", 'S', 9},
  };
  // Parent links lead from 10 to 20, 21 and 22; 22 counts although its process group is its own.
  // Going up from 22 to 10 takes three steps, which a limit of 2 cuts short.
  auto d = descendants_of(snapshot, 10);
  std::vector<pid_t> pids;
  for (auto& p : d) pids.push_back(p.pid);
  EXPECT_EQ(pids, (std::vector<pid_t>{20, 21, 22}));
  EXPECT_TRUE(descends_from(snapshot, 22, 10));
  EXPECT_FALSE(descends_from(snapshot, 30, 10));
  EXPECT_FALSE(descends_from(snapshot, 22, 10, 2));  // the chain is longer than two steps
}

TEST(ProcessTree, KillTreeReachesDescendantsThatLeftTheGroup) {
  // The grandchild starts a session of its own, out of reach of a group kill.
  ChildCommand cmd("sh");
  cmd.args({"-c", "setsid sleep 30 & wait"});
  Child child = spawn(cmd);
  std::vector<ProcessInfo> below;
  for (int i = 0; i < 2000; ++i) {
    below = descendants_of(process_snapshot(), child.pid());
    // Waiting for the name "sleep" makes sure setsid has already run, since the new session comes
    // before the exec.
    if (!below.empty() && below[0].name == "sleep") break;
    ::usleep(1000);
  }
  ASSERT_EQ(below.size(), 1u);
  ASSERT_NE(below[0].pgid, child.pid());

  auto report = kill_process_tree({child.pid(), child.start_time()});
  EXPECT_TRUE(report.failures.empty());
  // The shell and the sleeper, which no longer share a group.
  EXPECT_EQ(report.signalled.size(), 2u);
  EXPECT_EQ(child.wait().signal, SIGKILL);
  // SIGKILL takes effect asynchronously: the process is gone (or a zombie) shortly after.
  auto gone = [&] {
    auto after = read_process_info(below[0].pid);
    return !after || after->start_time != below[0].start_time || after->state == 'Z';
  };
  for (int i = 0; i < 5000 && !gone(); ++i) ::usleep(1000);
  EXPECT_TRUE(gone());
}

TEST(ProcessTree, AStaleIdentityIsNeverSignalled) {
  ChildCommand cmd("sleep");
  cmd.arg("30");
  Child child = spawn(cmd);
  // Same pid, another start time: the process the identity named is gone.
  auto r = signal_process({child.pid(), child.start_time() + 1}, SIGKILL);
  EXPECT_EQ(r.outcome, SignalOutcome::Gone);
  // No exit status yet: the mismatched identity left the child running.
  EXPECT_EQ(child.try_wait(), std::nullopt);
  EXPECT_EQ(signal_process({child.pid(), child.start_time()}, SIGKILL).outcome, SignalOutcome::Sent);
  EXPECT_EQ(child.wait().signal, SIGKILL);
}
