/* The least a Find pass that sees other programs' plain opens can do, as the
 * yardstick for quillmere-cli --find in bench/compare.sh: stat every
 * descriptor of every process once and compare its device number with the
 * ports', then open and close each port once. Nothing else: no lock files,
 * no flock, no exclusive-mode query, no names of holders, no error reports.
 *
 *   floor_scan NODE...
 *
 * Prints how many descriptors were found on the ports and how many ports
 * opened. Built by bench/compare.sh with cc; run only inside its namespace,
 * where every node is a fixture pseudo-terminal. */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

enum { kBufferSize = 32768 };

static int CompareDevices(const void* a, const void* b) {
  const dev_t x = *(const dev_t*)a;
  const dev_t y = *(const dev_t*)b;
  return (x > y) - (x < y);
}

/* Directory entries straight from the kernel, without a DIR and its
 * fstat and fcntl calls: the least a walk of /proc can cost. */
typedef void (*EntryFunction)(int dirFd, const char* name, void* context);

static void ForEachEntry(int dirFd, EntryFunction function, void* context) {
  static char buffers[2][kBufferSize];
  static int depth = 0;
  char* buffer = buffers[depth++];
  for (;;) {
    const ssize_t got = getdents64(dirFd, buffer, kBufferSize);
    if (got <= 0) break;
    for (ssize_t offset = 0; offset < got;) {
      const struct dirent64* entry = (const struct dirent64*)(buffer + offset);
      if (entry->d_name[0] >= '0' && entry->d_name[0] <= '9') {
        function(dirFd, entry->d_name, context);
      }
      offset += entry->d_reclen;
    }
  }
  --depth;
}

struct Ports {
  dev_t* devices;
  int count;
  int found;
};

static void Descriptor(int fdDirFd, const char* name, void* context) {
  struct Ports* ports = context;
  struct stat target;
  if (fstatat(fdDirFd, name, &target, 0) != 0 || !S_ISCHR(target.st_mode)) return;
  if (bsearch(&target.st_rdev, ports->devices, ports->count, sizeof(dev_t), CompareDevices)) {
    ++ports->found;
  }
}

static void Process(int procFd, const char* name, void* context) {
  char path[64];
  snprintf(path, sizeof path, "%s/fd", name);
  const int fdDirFd = openat(procFd, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fdDirFd < 0) return;
  ForEachEntry(fdDirFd, Descriptor, context);
  close(fdDirFd);
}

int main(int argc, char** argv) {
  struct Ports ports = {calloc((size_t)argc, sizeof(dev_t)), 0, 0};
  for (int i = 1; i < argc; ++i) {
    struct stat node;
    if (stat(argv[i], &node) == 0 && S_ISCHR(node.st_mode)) {
      ports.devices[ports.count++] = node.st_rdev;
    }
  }
  qsort(ports.devices, (size_t)ports.count, sizeof(dev_t), CompareDevices);

  const int procFd = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (procFd < 0) {
    perror("/proc");
    return 1;
  }
  ForEachEntry(procFd, Process, &ports);
  close(procFd);

  int opened = 0;
  for (int i = 1; i < argc; ++i) {
    const int fd = open(argv[i], O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      ++opened;
      close(fd);
    }
  }
  printf("%d descriptors on the ports, %d of %d ports opened\n", ports.found, opened, argc - 1);
  free(ports.devices);
  return 0;
}
