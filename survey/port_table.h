// The port table: 3 columns by 256 rows of text. Row 0 holds the headers;
// row n (1..255) holds port number n, so the table is ordered by number
// whatever order the ports were found in.
#pragma once

#include <array>
#include <string>

namespace survey {

inline constexpr int kPortNameColumn = 0;
inline constexpr int kLocationColumn = 1;
inline constexpr int kStatusColumn = 2;
inline constexpr int kColumnCount = 3;
inline constexpr int kRowCount = 256;
inline constexpr int kFirstPortRow = 1;
inline constexpr int kLastPortRow = 255;

// The grid implements this; so does the in-memory table below.
class PortTable {
 public:
  virtual ~PortTable() = default;
  virtual std::string Cell(int column, int row) const = 0;
  virtual void SetCell(int column, int row, const std::string& text) = 0;
};

class MemoryPortTable final : public PortTable {
 public:
  std::string Cell(int column, int row) const override { return cells_.at(Index(column, row)); }
  void SetCell(int column, int row, const std::string& text) override {
    cells_.at(Index(column, row)) = text;
  }

 private:
  static std::size_t Index(int column, int row) {
    return static_cast<std::size_t>(row) * kColumnCount + static_cast<std::size_t>(column);
  }
  std::array<std::string, static_cast<std::size_t>(kColumnCount) * kRowCount> cells_;
};

}  // namespace survey
