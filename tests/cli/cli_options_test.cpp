// The options that tell about quillmere-cli itself rather than the ports:
// each answers alone, reads no device map and tries no port.
#include <gtest/gtest.h>

#include <regex>

#include "cli/cli.h"
#include "cli/help.h"
#include "cli/options.h"
#include "cli_over_map.h"
#include "memory_device_map.h"

namespace {

// The options `arguments` parse to, quietly; or nothing, when they are a
// usage error whose message names `error`, as it then must.
std::optional<cli::Options> ParsedOrRefused(const std::vector<std::string>& arguments,
                                            const char* error) {
  cli::StringOutput err;
  auto options = cli::ParseOptions(arguments, err);
  if (error != nullptr) {
    EXPECT_FALSE(options.has_value());
    EXPECT_NE(err.Text().find(error), std::string::npos) << err.Text();
    EXPECT_NE(err.Text().find("usage: quillmere-cli"), std::string::npos);
    return std::nullopt;
  }
  if (!options) {
    ADD_FAILURE() << err.Text();
    return std::nullopt;
  }
  EXPECT_EQ(err.Text(), "");
  return options;
}

using testing_support::MemoryDeviceMap;

class CountingProbe final : public survey::PortProbe {
 public:
  survey::PortAnswer Probe(const survey::PortRecord&) override {
    ++probes;
    survey::PortAnswer answer;
    answer.free = true;
    return answer;
  }
  int probes = 0;
};

TEST(CliOptions, VersionAndHelpAnswerAloneAndTouchNothing) {
  const std::string version = std::string("quillmere-cli ") + QUILLMERE_PROJECT_VERSION + "\n";
  const struct {
    std::vector<std::string> arguments;
    std::string out;
  } cases[] = {
      {{"--version"}, version},  {{"--find", "--version"}, version},  {{"--help"}, cli::HelpText()},
      {{"-h"}, cli::HelpText()}, {{"--find", "-h"}, cli::HelpText()},
  };
  for (const auto& c : cases) {
    const std::string what = ::testing::PrintToString(c.arguments);
    MemoryDeviceMap map(std::vector<testing_support::MapValue>{{"\\Device\\Serial0", "COM1"}});
    CountingProbe probe;
    cli::StringOutput out, err;
    EXPECT_EQ(testing_support::RunOverMap(c.arguments, map, probe, nullptr, out, err), 0) << what;
    EXPECT_EQ(out.Text(), c.out) << what;
    EXPECT_EQ(err.Text(), "") << what;
    EXPECT_EQ(map.opens, 0) << what;
    EXPECT_EQ(probe.probes, 0) << what;
  }
}

// Each option the program answers is in its help, -h by that name and not
// only as part of --help.
TEST(CliOptions, TheHelpNamesEveryOptionItAnswers) {
  const std::string help = cli::HelpText();
  for (const char* option :
       {R"((^|[ ,|\[])-h\b)", R"(--help\b)", R"(--version\b)", R"(--find\b)", R"(--long\b)",
        R"(--json\b)", R"(--match\b)", R"(--watch\b)", R"(--wait\b)", R"(--timeout\b)",
        R"(--port-timeout\b)", R"(--wait-free\b)"}) {
    EXPECT_TRUE(std::regex_search(help, std::regex(option))) << option;
  }
}

// What an option that takes a value is given is its value, whole, whatever it
// looks like; only "--opt=value" of such an option is split, and only where
// it is an option itself. A timeout is a number of seconds that a wait can
// keep: from 0 up to a million (about 11.5 days).
TEST(CliOptions, ValuesAreTakenWholeAndTimeoutsKeptInRange) {
  struct Case {
    std::vector<std::string> arguments;
    std::optional<std::string> match;  // as parsed, when it parses
    std::optional<double> timeout;     // likewise
    const char* error;                 // else the complaint
  };
  const Case cases[] = {
      {{"--match", "--x=1"}, "--x=1", {}, nullptr},
      {{"--match", "a=b"}, "a=b", {}, nullptr},
      {{"--match=--x=1"}, "--x=1", {}, nullptr},
      {{"--match=a=b"}, "a=b", {}, nullptr},
      {{"--match", "--find"}, "--find", {}, nullptr},
      {{"--match", "--match=x"}, "--match=x", {}, nullptr},
      {{"--wait", "--match", "x", "--timeout=2"}, "x", 2, nullptr},
      {{"--wait", "--match", "x", "--timeout", "0"}, "x", 0, nullptr},
      {{"--wait", "--match", "x", "--timeout", "1000000"}, "x", 1000000, nullptr},
      {{"--wait", "--match", "x", "--timeout", "999999.999"}, "x", 999999.999, nullptr},
      {{"--find=1"}, {}, {}, "unknown argument '--find=1'"},
      {{"--json=yes"}, {}, {}, "unknown argument '--json=yes'"},
      {{"--match="}, {}, {}, "--match needs a text"},
      {{"--wait", "--match", "x", "--timeout", "1000000.5"}, {}, {}, "--timeout"},
      {{"--wait", "--match", "x", "--timeout", "3000000"}, {}, {}, "--timeout"},
      {{"--wait", "--match", "x", "--timeout", "4294968"}, {}, {}, "--timeout"},
      {{"--wait", "--match", "x", "--timeout", "10000000000"}, {}, {}, "--timeout"},
      {{"--wait", "--match", "x", "--timeout", std::string(400, '9')}, {}, {}, "--timeout"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const auto options = ParsedOrRefused(c.arguments, c.error);
    if (!options) continue;
    EXPECT_EQ(options->match, c.match);
    EXPECT_EQ(options->timeoutSeconds, c.timeout);
  }
}

// --port-timeout is a plain decimal number of seconds, as --timeout is, of a
// millisecond at least (less would give no port the time to answer) and ten
// minutes at most, and only for Find.
TEST(CliOptions, PortTimeoutsAreSecondsInRangeAndOnlyWithFind) {
  struct Case {
    std::vector<std::string> arguments;
    std::optional<double> seconds;  // as parsed, when it parses
    const char* error;              // else the complaint
  };
  const char* const range = "--port-timeout needs a number of seconds from 0.001 to 600";
  const Case cases[] = {
      {{"--find"}, {}, nullptr},
      {{"--find", "--port-timeout", "2"}, 2, nullptr},
      {{"--find", "--port-timeout=0.5"}, 0.5, nullptr},
      {{"--port-timeout", ".25", "--find"}, 0.25, nullptr},
      {{"--find", "--port-timeout", "0.001"}, 0.001, nullptr},
      {{"--find", "--port-timeout", "600"}, 600, nullptr},
      {{"--find", "--port-timeout", "0"}, {}, range},
      {{"--find", "--port-timeout", "0.0009"}, {}, range},
      {{"--find", "--port-timeout", "600.001"}, {}, range},
      {{"--find", "--port-timeout", std::string(400, '9')}, {}, range},
      {{"--find", "--port-timeout", "-1"}, {}, range},
      {{"--find", "--port-timeout", "1e3"}, {}, range},
      {{"--find", "--port-timeout", "5s"}, {}, range},
      {{"--find", "--port-timeout", ""}, {}, range},
      {{"--find", "--port-timeout"}, {}, range},
      {{"--port-timeout", "2"}, {}, "--port-timeout needs --find"},
      {{"--watch", "--port-timeout", "2"}, {}, "--port-timeout needs --find"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const auto options = ParsedOrRefused(c.arguments, c.error);
    if (!options) continue;
    EXPECT_EQ(options->portTimeoutSeconds, c.seconds);
  }
}

// --wait-free takes the port it waits for, and tries it as Find would:
// with --passive, --port-timeout and --timeout, and none of the options
// that choose or list ports otherwise.
TEST(CliOptions, WaitFreeTakesItsPortAndTheOptionsOfATry) {
  struct Case {
    std::vector<std::string> arguments;
    std::optional<std::string> port;  // as parsed, when it parses
    const char* error;                // else the complaint
  };
  const char* const needsPort = "--wait-free needs a port";
  const Case cases[] = {
      {{"--wait-free", "COM3"}, "COM3", nullptr},
      {{"--wait-free=/dev/ttyUSB0"}, "/dev/ttyUSB0", nullptr},
      {{"--wait-free", "--find"}, "--find", nullptr},
      {{"--wait-free", "COM3", "--timeout", "2", "--long", "--json"}, "COM3", nullptr},
      {{"--wait-free", "COM3", "--port-timeout", "2"}, "COM3", nullptr},
      {{"--wait-free", "COM3", "--passive"}, "COM3", nullptr},
      {{"--wait-free"}, {}, needsPort},
      {{"--wait-free="}, {}, needsPort},
      {{"--wait-free", "COM3", "--find"}, {}, "--wait-free cannot be used with --find"},
      {{"--wait-free", "COM3", "--match", "x"}, {}, "--wait-free cannot be used with --match"},
      {{"--watch", "--wait-free", "COM3"}, {}, "--wait-free cannot be used with --watch"},
      {{"--wait", "--wait-free", "COM3"}, {}, "--wait-free cannot be used with --wait"},
      {{"--timeout", "2"}, {}, "--timeout needs --wait or --wait-free"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const auto options = ParsedOrRefused(c.arguments, c.error);
    if (!options) continue;
    EXPECT_EQ(options->waitFree, c.port);
  }
}

}  // namespace
