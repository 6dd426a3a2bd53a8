#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "survey/small_file_linux.h"
#include "temp_dir.h"

namespace {

using survey::linux_ports::ReadSmallFile;

// The file is read to its end or to the limit, whichever comes first, in
// however many reads that takes: /proc/locks on a busy machine runs to many
// pages, and the lock that matters may be on the last.
TEST(SmallFile, ReadsToTheEndOrTheLimitAcrossManyReads) {
  struct Row {
    const char* what;
    std::size_t size;
    std::size_t limit;
  };
  const Row rows[] = {
      {"empty", 0, 128},
      {"shorter than the limit", 11, 128},
      {"as long as the limit", 128, 128},
      {"longer than the limit", 129, 128},
      {"several pages, under the limit", 3 * 4096 + 17, 16 << 20},
      {"several pages, cut by the limit", 3 * 4096 + 17, 2 * 4096 + 5},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    testing_support::TempDir dir;
    std::string text;
    for (std::size_t i = 0; i < row.size; ++i) text += static_cast<char>('a' + i % 26);
    std::ofstream(dir.path() / "file") << text;
    const auto read = ReadSmallFile(dir.path() / "file", row.limit);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, text.substr(0, row.limit));
  }
}

}  // namespace
