// quillmere-cli writes its text in UTF-8.
#pragma once

#include <memory>

namespace cli {

// While one lives, text written to std::cout and std::cerr reaches a console
// as the UTF-8 it is, whatever the console's code page: a port's name outside
// that code page reads as Windows holds it. Output to a file or a pipe stays
// UTF-8 bytes, as scripts expect; terminals elsewhere take UTF-8 as they are.
class Utf8Console {
 public:
  Utf8Console();
  ~Utf8Console();
  Utf8Console(const Utf8Console&) = delete;
  Utf8Console& operator=(const Utf8Console&) = delete;

 private:
  struct Streams;
  std::unique_ptr<Streams> streams_;
};

}  // namespace cli
