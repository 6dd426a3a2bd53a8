// quillmere-cli as a process whose output goes nowhere: the report is lost,
// and the exit status must say so. Only --help and the plain listing are
// run, which open no port.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "stand_ins.h"

namespace {

struct Ran {
  int status;
  std::string err;
};

// Runs quillmere-cli with `argument`, its standard output set up by
// `setUpOutput` in the child.
Ran RunCli(const char* argument, void (*setUpOutput)()) {
  int errPipe[2];
  if (::pipe2(errPipe, O_CLOEXEC) != 0) stand_ins::ThrowErrno("pipe2");
  stand_ins::Child child = stand_ins::Child::Start([&] {
    ::dup2(errPipe[1], STDERR_FILENO);
    setUpOutput();
    ::execl(QUILLMERE_CLI, QUILLMERE_CLI, argument, static_cast<char*>(nullptr));
    return 127;
  });
  ::close(errPipe[1]);
  const std::string err = stand_ins::ReadToEndAndClose(errPipe[0]);
  return {child.Wait(), err};
}

TEST(CliProcess, AReportThatCannotBeWrittenIsAnError) {
  struct Case {
    const char* what;
    void (*setUpOutput)();
  };
  const Case cases[] = {
      {"to a full device",
       [] {
         const int full = ::open("/dev/full", O_WRONLY);
         ::dup2(full, STDOUT_FILENO);
       }},
      {"to a closed output", [] { ::close(STDOUT_FILENO); }},
  };
  for (const Case& c : cases) {
    for (const char* argument : {"--help", "--long"}) {
      SCOPED_TRACE(std::string(c.what) + ", " + argument);
      const Ran ran = RunCli(argument, c.setUpOutput);
      EXPECT_EQ(ran.status, 74);
      EXPECT_NE(ran.err.find("quillmere-cli: cannot write the report"), std::string::npos)
          << ran.err;
    }
  }
}

TEST(CliProcess, AReportThatWasWrittenSucceeds) {
  const Ran ran = RunCli("--help", [] {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
  });
  EXPECT_EQ(ran.status, 0);
  EXPECT_EQ(ran.err, "");
}

}  // namespace
