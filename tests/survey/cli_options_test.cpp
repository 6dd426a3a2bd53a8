// The options that tell about quillmere-cli itself rather than the ports:
// each answers alone, reads no device map and tries no port.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "cli/cli.h"
#include "cli/help.h"
#include "cli_over_map.h"
#include "memory_device_map.h"

namespace {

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
    std::ostringstream out, err;
    EXPECT_EQ(testing_support::RunOverMap(c.arguments, map, probe, nullptr, out, err), 0) << what;
    EXPECT_EQ(out.str(), c.out) << what;
    EXPECT_EQ(err.str(), "") << what;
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
        R"(--json\b)", R"(--match\b)", R"(--watch\b)", R"(--wait\b)", R"(--timeout\b)"}) {
    EXPECT_TRUE(std::regex_search(help, std::regex(option))) << option;
  }
}

}  // namespace
