/* Starts a windowed program on the X display in $DISPLAY and tells how long
 * it took to show its window, for the whole-process comparison
 * (bench/compare.sh), measured from outside the program so that the program
 * needs no hook for it:
 *
 *   mapped       from just before fork() to the MapNotify of the program's
 *                first top-level window (one on the root that is not
 *                override-redirect and larger than 16x16); with --name,
 *                of the first top-level window whose WM_NAME is that name,
 *                override-redirect or not: with no window manager, Wine
 *                makes every window of a Windows program override-redirect,
 *                and its own hidden windows come first;
 *   first paint  from the same start to the first of the screen samples of
 *                the window's rectangle, taken from then on every
 *                `poll_us` microseconds, that already shows what the window
 *                finally settled on: the start of the last run of identical
 *                samples before `settle_ms` milliseconds after mapping;
 *   peak memory  the program's maximum resident set size, from wait4() after
 *                it is terminated at the end of the settling time.
 *
 * Usage: first_paint [--name NAME] TIMEOUT_MS SETTLE_MS POLL_US PROGRAM [ARGUMENT...]
 * Prints one JSON object. Built by bench/compare.sh and bench/wine_compare.sh
 * with cc. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

enum { kMaxSamples = 200000, kSmallestSide = 16 };

struct Sample {
  double ms;
  uint64_t hash;
};

static double NowMs(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (double)now.tv_sec * 1e3 + (double)now.tv_nsec / 1e6;
}

static uint64_t Fnv1a(const unsigned char* bytes, size_t length) {
  uint64_t hash = 1469598103934665603ULL;
  for (size_t i = 0; i < length; ++i) {
    hash ^= bytes[i];
    hash *= 1099511628211ULL;
  }
  return hash;
}

/* A window that went away meanwhile is no error worth stopping for. */
static int IgnoreXError(Display* display, XErrorEvent* error) {
  (void)display;
  (void)error;
  return 0;
}

/* The pixels on screen where the window is; 0 when they cannot be read. */
static uint64_t SampleHash(Display* display, Window root, int x, int y, int width, int height) {
  XImage* image =
      XGetImage(display, root, x, y, (unsigned)width, (unsigned)height, AllPlanes, ZPixmap);
  if (image == NULL) return 0;
  const uint64_t hash =
      Fnv1a((const unsigned char*)image->data, (size_t)image->bytes_per_line * (size_t)height);
  XDestroyImage(image);
  return hash;
}

static long Finish(pid_t child, const char* failure) {
  kill(child, SIGTERM);
  int status = 0;
  struct rusage usage;
  memset(&usage, 0, sizeof usage);
  /* Bounded: a program that ignores SIGTERM gets SIGKILL after 5 s. */
  for (int waited = 0; waited < 500; ++waited) {
    const pid_t done = wait4(child, &status, WNOHANG, &usage);
    if (done == child) return usage.ru_maxrss;
    usleep(10000);
  }
  kill(child, SIGKILL);
  wait4(child, &status, 0, &usage);
  if (failure != NULL) fprintf(stderr, "first_paint: %s\n", failure);
  return usage.ru_maxrss;
}

/* Whether the window is the one asked for: a normal top-level window, or
 * with a name, one that carries that name. */
static int IsWanted(Display* display, const XMapEvent* map, const char* name) {
  if (name == NULL) return !map->override_redirect;
  char* windowName = NULL;
  if (!XFetchName(display, map->window, &windowName) || windowName == NULL) return 0;
  const int same = strcmp(windowName, name) == 0;
  XFree(windowName);
  return same;
}

int main(int argc, char** argv) {
  const char* wantedName = NULL;
  if (argc >= 3 && strcmp(argv[1], "--name") == 0) {
    wantedName = argv[2];
    argc -= 2;
    argv += 2;
  }
  if (argc < 5) {
    fprintf(stderr,
            "usage: first_paint [--name NAME] TIMEOUT_MS SETTLE_MS POLL_US PROGRAM "
            "[ARGUMENT...]\n");
    return 64;
  }
  const double timeoutMs = atof(argv[1]);
  const double settleMs = atof(argv[2]);
  const useconds_t pollUs = (useconds_t)atoi(argv[3]);
  if (timeoutMs <= 0 || timeoutMs > 60000 || settleMs <= 0 || settleMs > 10000 || pollUs < 100 ||
      pollUs > 100000) {
    fprintf(stderr, "first_paint: timeout 1-60000 ms, settle 1-10000 ms, poll 100-100000 us\n");
    return 64;
  }

  Display* display = XOpenDisplay(NULL);
  if (display == NULL) {
    fprintf(stderr, "first_paint: cannot open the display\n");
    return 1;
  }
  XSetErrorHandler(IgnoreXError);
  const Window root = DefaultRootWindow(display);
  XSelectInput(display, root, SubstructureNotifyMask);
  XSync(display, False);

  struct Sample* samples = malloc(sizeof(struct Sample) * kMaxSamples);
  if (samples == NULL) return 1;

  const double start = NowMs();
  const pid_t child = fork();
  if (child < 0) return 1;
  if (child == 0) {
    close(ConnectionNumber(display));
    execvp(argv[4], argv + 4);
    _exit(127);
  }

  /* Wait for the first top-level window to be mapped. */
  Window window = 0;
  double mappedMs = -1;
  int x = 0, y = 0, width = 0, height = 0;
  const int xFd = ConnectionNumber(display);
  while (window == 0) {
    const double left = timeoutMs - (NowMs() - start);
    if (left <= 0) {
      Finish(child, "no window was mapped in time");
      printf("{\"error\": \"no window mapped\"}\n");
      return 1;
    }
    while (XPending(display) > 0 && window == 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type != MapNotify || !IsWanted(display, &event.xmap, wantedName)) continue;
      XWindowAttributes attributes;
      if (!XGetWindowAttributes(display, event.xmap.window, &attributes)) continue;
      if (attributes.width < kSmallestSide || attributes.height < kSmallestSide) continue;
      mappedMs = NowMs() - start;
      window = event.xmap.window;
      x = attributes.x + attributes.border_width;
      y = attributes.y + attributes.border_width;
      width = attributes.width;
      height = attributes.height;
    }
    if (window != 0) break;
    struct pollfd pfd = {xFd, POLLIN, 0};
    poll(&pfd, 1, (int)(left < 10 ? left + 1 : 10));
  }

  /* Sample what the screen shows there until the settling time is over. */
  int count = 0;
  while (count < kMaxSamples) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == ConfigureNotify && event.xconfigure.window == window) {
        x = event.xconfigure.x + event.xconfigure.border_width;
        y = event.xconfigure.y + event.xconfigure.border_width;
        width = event.xconfigure.width;
        height = event.xconfigure.height;
      }
    }
    const uint64_t hash = SampleHash(display, root, x, y, width, height);
    const double at = NowMs() - start;
    samples[count++] = (struct Sample){at, hash};
    if (at - mappedMs >= settleMs) break;
    usleep(pollUs);
  }

  /* The settled picture, and when it first appeared for good. */
  const uint64_t settled = samples[count - 1].hash;
  int first = count - 1;
  while (first > 0 && samples[first - 1].hash == settled) --first;
  int distinct = 1;
  for (int i = 1; i < count; ++i) distinct += samples[i].hash != samples[i - 1].hash;

  const long peakKb = Finish(child, NULL);
  printf(
      "{\"mapped_ms\": %.2f, \"first_paint_ms\": %.2f, \"peak_rss_kb\": %ld, \"width\": %d, "
      "\"height\": %d, \"samples\": %d, \"changes\": %d}\n",
      mappedMs, samples[first].ms, peakKb, width, height, count, distinct - 1);
  free(samples);
  XCloseDisplay(display);
  return 0;
}
