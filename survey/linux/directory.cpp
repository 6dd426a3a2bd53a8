#include "survey/linux/directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

namespace survey::linux_ports {

Directory Directory::OpenAt(int parent, const char* name) {
  return Directory(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

Directory::~Directory() {
  if (fd_ >= 0) ::close(fd_);
}

long Directory::Read(char* buffer, unsigned size) const {
  if (fd_ < 0) {
    errno = EBADF;
    return -1;
  }
  return ::getdents64(fd_, buffer, size);
}

std::string_view Directory::NameAt(const char* buffer, long& offset) {
  dirent64 entry{};
  // Only the fixed part is copied: the kernel packs entries on 8 bytes, but
  // dirent64 reserves more for the name than an entry holds.
  std::memcpy(&entry, buffer + offset, offsetof(dirent64, d_name));
  const char* name = buffer + offset + offsetof(dirent64, d_name);
  offset += entry.d_reclen;
  return name;
}

}  // namespace survey::linux_ports
