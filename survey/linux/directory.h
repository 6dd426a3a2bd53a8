// Reading a directory straight from the kernel. A pass lists /proc, every
// process's descriptor table and the lock directories; a DIR stream would add
// an fstat, two fcntl calls and an allocation to each of those hundreds of
// listings, for nothing the pass uses.
#pragma once

#include <cerrno>
#include <string_view>

namespace survey::linux_ports {

class Directory {
 public:
  // `name` relative to the open directory `parent` (or AT_FDCWD); anything
  // but a directory is refused. On failure IsOpen() is false and errno
  // tells why.
  static Directory OpenAt(int parent, const char* name);

  Directory(Directory&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Directory& operator=(Directory&&) = delete;
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;
  ~Directory();

  bool IsOpen() const { return fd_ >= 0; }
  int Fd() const { return fd_; }

  // Calls visit(name) for each entry but "." and "..", in the kernel's
  // order, until it returns false; name.data() is NUL-terminated. 0 when
  // the listing was read to the end or stopped by visit, else the errno of
  // the read that failed.
  template <typename Visit>
  int ForEach(Visit visit) const;

 private:
  explicit Directory(int fd) : fd_(fd) {}

  // One batch of entries into `buffer`: the bytes filled, 0 at the end, -1
  // and errno on failure.
  long Read(char* buffer, unsigned size) const;
  // The entry at `offset` in a batch: its name, and the offset of the next.
  static std::string_view NameAt(const char* buffer, long& offset);

  int fd_;
};

template <typename Visit>
int Directory::ForEach(Visit visit) const {
  // Enough for a few hundred entries at a time; on the stack, since the
  // walk of /proc nests three listings deep at most.
  alignas(8) char buffer[16384];
  for (;;) {
    const long got = Read(buffer, sizeof buffer);
    if (got < 0) return errno;
    if (got == 0) return 0;
    for (long offset = 0; offset < got;) {
      const std::string_view name = NameAt(buffer, offset);
      if (name == "." || name == "..") continue;
      if (!visit(name)) return 0;
    }
  }
}

}  // namespace survey::linux_ports
