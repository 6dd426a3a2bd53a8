#include "survey/linux/small_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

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

// /proc/locks is read in large pieces and its lines handed on one by one: a
// line that one read cuts in two is still whole, one longer than any the
// kernel writes is passed over, and a file longer than the limit is said to
// be cut rather than taken for all there is.
TEST(SmallFile, HandsOnEveryLineWholeAndTellsAFileCutByTheLimit) {
  using survey::linux_ports::LinesRead;
  constexpr std::size_t kPiece = 256 << 10;  // what one read takes
  std::vector<std::string> lines;
  std::string text;
  for (int n = 0; text.size() < kPiece + 200; ++n) {
    lines.push_back("line " + std::to_string(n) + std::string(n % 37, 'x'));
    text += lines.back() + "\n";
  }
  text += std::string(10000, 'y') + "\n";  // overlong
  lines.push_back("the last, without a newline");
  text += lines.back();

  testing_support::TempDir dir;
  std::ofstream(dir.path() / "file") << text;
  struct Row {
    const char* what;
    std::size_t limit;
    LinesRead expected;
  };
  const Row rows[] = {
      {"as long as the limit", text.size(), LinesRead::kWhole},
      {"one byte past the limit", text.size() - 1, LinesRead::kCut},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<std::string> seen;
    const LinesRead read =
        survey::linux_ports::ForEachLineAt(AT_FDCWD, (dir.path() / "file").c_str(), row.limit,
                                           [&](std::string_view line) { seen.emplace_back(line); });
    EXPECT_EQ(read, row.expected);
    if (read == LinesRead::kWhole) {
      EXPECT_EQ(seen, lines);
    }
  }
  EXPECT_EQ(survey::linux_ports::ForEachLineAt(AT_FDCWD, dir.path().c_str(), 1 << 20,
                                               [](std::string_view) {}),
            LinesRead::kUnreadable)
      << "a directory is no file of lines";
}

}  // namespace
