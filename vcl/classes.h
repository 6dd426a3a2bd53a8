// A plain, unsorted list of strings, as the program uses it to hold the
// device map's value names in the order they were enumerated.
#pragma once

#include <string>
#include <vector>

class TStringList {
 public:
  void Add(std::string text) { items_.push_back(std::move(text)); }
  void Clear() { items_.clear(); }
  int Count() const { return static_cast<int>(items_.size()); }
  const std::string& operator[](int index) const {
    return items_.at(static_cast<std::size_t>(index));
  }

 private:
  std::vector<std::string> items_;
};
