// quillmere-cli's Find as a process, over ports that only UUCP lock files
// claim: a fixture /sys, a /dev whose ports are pseudo-terminals, and a lock
// directory, bound over the real ones in private mount and network
// namespaces. Each run is started short of descriptors, or with a lock
// directory that never answers, as a busy or broken machine may leave it;
// neither may turn a claimed port into a free one, and neither may pass for
// a pass that saw everything.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fixture_machine.h"
#include "held_opens.h"
#include "sanitized_build.h"
#include "stand_ins.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

using testing_support::FixtureMachine;
using Machine = FixtureMachine;
using testing_support::Ran;
using testing_support::RunCli;

// What a run of `--find --json` said: each port's status and holders, and
// whether its pass saw everything.
struct Report {
  bool parsed = false;
  std::map<std::string, int> statuses;  // "is free", "in used": how many ports
  int Count(const std::string& status) const {
    const auto it = statuses.find(status);
    return it == statuses.end() ? 0 : it->second;
  }
  std::map<std::string, int> reasons;  // of those in use: "held", "unknown"…
  int lockFileHolders = 0;             // ports held by the lock files' process
  bool complete = true;
  std::string failure;
};

Report Read(const std::string& json, pid_t lockHolder) {
  Report report;
  const auto parsed = nlohmann::json::parse(json, nullptr, false);
  if (parsed.is_discarded() || !parsed.contains("pass")) return report;
  report.parsed = true;
  for (const auto& port : parsed["ports"]) {
    ++report.statuses[port["status"].get<std::string>()];
    if (port.contains("reason")) ++report.reasons[port["reason"].get<std::string>()];
    for (const auto& holder : port["holders"]) {
      if (holder.value("how", "") == "lock file" && holder.value("pid", 0) == lockHolder) {
        ++report.lockFileHolders;
      }
    }
  }
  report.complete = parsed["pass"]["complete"].get<bool>();
  report.failure = parsed["pass"].value("failure", "");
  return report;
}

constexpr int kPorts = 64;

// Out of descriptors, the lock files on most ports went unread, and a lock
// file not read was taken for none: now and then a port that its lock
// file claims read "is free", and the rest "in used" for no reason given,
// with exit 0 as though the pass had seen everything.
TEST(LockClaimsProcess, ShortOfDescriptorsNoPortIsFreeAndThePassIsAFailure) {
  if (testing_support::kSanitizedBuild) GTEST_SKIP() << testing_support::kNeedsDescriptorsOfItsOwn;
  if (::geteuid() != 0) GTEST_SKIP() << "binding fixture trees over /sys and /dev needs root";
  Machine machine(kPorts);
  const stand_ins::Child holder = stand_ins::Sleeper();
  machine.LockAll(holder.pid());

  // With descriptors to spare, every lock file is read: the ground truth
  // that the runs below must never contradict.
  for (const bool passive : {false, true}) {
    SCOPED_TRACE(passive ? "passive, descriptors to spare" : "opening, descriptors to spare");
    std::vector<std::string> arguments = {"--find", "--json"};
    if (passive) arguments.push_back("--passive");
    const Ran ran = RunCli(machine, arguments);
    const Report report = Read(ran.out, holder.pid());
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(report.lockFileHolders, kPorts) << ran.out;
    EXPECT_EQ(report.failure, "");
  }

  // Each case is tried several times: which port meets the shortage varies
  // from run to run, as ports are tried at once.
  constexpr int kRuns = 20;
  for (const rlim_t descriptors : {6, 7}) {
    for (const bool passive : {false, true}) {
      SCOPED_TRACE(std::to_string(descriptors) + " descriptors" + (passive ? ", passive" : ""));
      std::vector<std::string> arguments = {"--find", "--json"};
      if (passive) arguments.push_back("--passive");
      int free = 0;
      int answers = 0;
      std::map<std::string, int> reasons;
      std::map<int, int> statuses;  // exit status: how many runs
      int complete = 0;
      std::string failure;
      std::string unread;
      for (int run = 0; run < kRuns; ++run) {
        const Ran ran = RunCli(machine, arguments, descriptors);
        const Report report = Read(ran.out, holder.pid());
        ++statuses[ran.status];
        if (!report.parsed) {
          unread = ran.out + ran.err;
          continue;
        }
        free += report.Count("is free");
        for (const auto& [status, count] : report.statuses) answers += count;
        for (const auto& [reason, count] : report.reasons) reasons[reason] += count;
        if (report.complete) ++complete;
        if (!report.failure.empty()) failure = report.failure;
      }
      std::string exits;
      for (const auto& [status, count] : statuses) {
        exits += " " + std::to_string(count) + " exited " + std::to_string(status) + ";";
      }
      std::string inUse;
      for (const auto& [reason, count] : reasons) {
        inUse += " " + std::to_string(count) + " " + reason + ";";
      }
      EXPECT_EQ(free, 0) << free << " of " << answers
                         << " answers were \"is free\"; in use:" << inUse;
      EXPECT_EQ(statuses[4], kRuns) << "wanted every run to exit 4, saw" << exits;
      EXPECT_EQ(complete, 0) << complete << " of " << kRuns << " runs called their pass complete";
      EXPECT_NE(failure.find("descriptor"), std::string::npos)
          << "wanted the failure to say that descriptors ran out, saw \"" << failure << "\"";
      EXPECT_EQ(unread, "") << "a run's report could not be read";
    }
  }
}

// The failure is told where a person looks: after the table in --long, and
// on standard error.
TEST(LockClaimsProcess, ShortOfDescriptorsTheLongTableSaysWhy) {
  if (testing_support::kSanitizedBuild) GTEST_SKIP() << testing_support::kNeedsDescriptorsOfItsOwn;
  if (::geteuid() != 0) GTEST_SKIP() << "binding fixture trees over /sys and /dev needs root";
  Machine machine(kPorts);
  const stand_ins::Child holder = stand_ins::Sleeper();
  machine.LockAll(holder.pid());
  const Ran ran = RunCli(machine, {"--find", "--long"}, 6);
  EXPECT_EQ(ran.status, 4) << ran.out << ran.err;
  EXPECT_EQ(ran.out.find("is free"), std::string::npos) << ran.out;
  EXPECT_NE(ran.out.find("\nnote: "), std::string::npos) << ran.out;
  EXPECT_NE(ran.err.find("quillmere-cli: "), std::string::npos) << ran.err;
  EXPECT_NE(ran.err.find("descriptor"), std::string::npos) << ran.err;
}

// A lock directory whose listing never answers (a permission event nobody
// answers, a hung file system) held the whole Find for good, whatever
// --port-timeout said: the listing came before any port's deadline began.
TEST(LockClaimsProcess, ALockDirectoryThatNeverAnswersEndsThePassAsAFailure) {
  // The leak check stops every thread of the program as it ends, and the one
  // a permission event holds never stops: the sanitized program never ends.
  if (testing_support::kSanitizedBuild) {
    GTEST_SKIP() << "a sanitizer build cannot end while a thread of it is held";
  }
  if (::geteuid() != 0) GTEST_SKIP() << "binding trees and holding opens (fanotify) need root";
  for (const bool passive : {false, true}) {
    SCOPED_TRACE(passive ? "passive" : "opening");
    Machine machine(2);
    // Let go only when the test ends, after the run.
    testing_support::HeldOpens held(machine.LockDir(), /*directory=*/true);
    std::vector<std::string> arguments = {"--find", "--port-timeout", "0.5", "--json"};
    if (passive) arguments.push_back("--passive");
    const Ran ran = RunCli(machine, arguments);
    const Report report = Read(ran.out, 0);
    ASSERT_NE(ran.status, -1) << "the run did not end by itself";
    EXPECT_EQ(ran.status, 4) << ran.out << ran.err;
    EXPECT_FALSE(report.complete);
    EXPECT_NE(report.failure.find("could not list /var/lock"), std::string::npos)
        << "saw \"" << report.failure << "\"";
    EXPECT_EQ(report.Count("is free"), 0) << ran.out;
  }
}

}  // namespace
