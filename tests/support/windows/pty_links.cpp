// Stands pseudo-terminals in for serial ports while a command runs.
//
//   pty-links <dir> <link>... -- <command> [<argument>...]
//
// Opens one pseudo-terminal per link and points <dir>/<link> at its slave
// end, runs the command, then removes the links and closes the terminals. No
// process holds a slave end open, so each one opens like an idle port. Exits
// with the command's status. Runs on the build machine, not under Wine.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kUsageError = 64;
constexpr int kSetupError = 70;

// The links made so far; they go, with their terminals, however main ends.
class Links {
 public:
  Links() = default;
  Links(const Links&) = delete;
  Links& operator=(const Links&) = delete;
  ~Links() {
    for (const auto& [path, master] : links_) {
      ::unlink(path.c_str());
      ::close(master);
    }
  }

  // Points `path` at the slave end of a new pseudo-terminal.
  bool Add(const std::string& path) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) return false;
    const char* slave =
        ::grantpt(master) == 0 && ::unlockpt(master) == 0 ? ::ptsname(master) : nullptr;
    if (slave == nullptr || ::symlink(slave, path.c_str()) != 0) {
      ::close(master);
      return false;
    }
    links_.emplace_back(path, master);
    return true;
  }

 private:
  std::vector<std::pair<std::string, int>> links_;
};

}  // namespace

int main(int argc, char** argv) {
  int separator = 2;
  while (separator < argc && std::strcmp(argv[separator], "--") != 0) ++separator;
  if (argc < 3 || separator + 1 >= argc) {
    std::fprintf(stderr, "usage: pty-links <dir> <link>... -- <command> [<argument>...]\n");
    return kUsageError;
  }

  Links links;
  for (int i = 2; i < separator; ++i) {
    const std::string path = std::string(argv[1]) + "/" + argv[i];
    if (!links.Add(path)) {
      std::fprintf(stderr, "pty-links: %s: %s\n", path.c_str(), std::strerror(errno));
      return kSetupError;
    }
  }

  const pid_t child = ::fork();
  if (child < 0) {
    std::perror("pty-links: fork");
    return kSetupError;
  }
  if (child == 0) {
    ::execvp(argv[separator + 1], argv + separator + 1);
    std::fprintf(stderr, "pty-links: %s: %s\n", argv[separator + 1], std::strerror(errno));
    ::_exit(127);
  }

  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}
