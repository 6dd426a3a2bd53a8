/* The peer enumeration in the whole-process comparison (bench/compare.sh):
 * libserialport's sp_list_ports, as a program that lists ports would call it,
 * printing each port's name. With "--repeat N" it lists N times instead and
 * prints the median time of one call in microseconds, the cost without the
 * process around it. Built by bench/compare.sh with cc; libserialport-dev is
 * not one of the project's build dependencies. */
#include <libserialport.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static double NowMicroseconds(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (double)now.tv_sec * 1e6 + (double)now.tv_nsec / 1e3;
}

static int CompareDoubles(const void* a, const void* b) {
  const double x = *(const double*)a;
  const double y = *(const double*)b;
  return (x > y) - (x < y);
}

/* Lists once; prints the names when asked. The port count, or -1. */
static int ListOnce(int print) {
  struct sp_port** ports = NULL;
  if (sp_list_ports(&ports) != SP_OK) return -1;
  int count = 0;
  for (; ports[count] != NULL; ++count) {
    if (print) printf("%s\n", sp_get_port_name(ports[count]));
  }
  sp_free_port_list(ports);
  return count;
}

int main(int argc, char** argv) {
  if (argc == 1) {
    const int count = ListOnce(1);
    if (count < 0) {
      fprintf(stderr, "sp_list_ports failed\n");
      return 1;
    }
    printf("%d ports\n", count);
    return 0;
  }
  if (argc != 3 || strcmp(argv[1], "--repeat") != 0) {
    fprintf(stderr, "usage: sp_list_ports [--repeat N]\n");
    return 64;
  }
  const int repeat = atoi(argv[2]);
  if (repeat < 1 || repeat > 100000) {
    fprintf(stderr, "sp_list_ports: N must be 1 to 100000\n");
    return 64;
  }
  double* times = malloc(sizeof(double) * (size_t)repeat);
  if (times == NULL) return 1;
  int count = 0;
  for (int i = 0; i < repeat; ++i) {
    const double start = NowMicroseconds();
    count = ListOnce(0);
    times[i] = NowMicroseconds() - start;
    if (count < 0) {
      fprintf(stderr, "sp_list_ports failed\n");
      free(times);
      return 1;
    }
  }
  qsort(times, (size_t)repeat, sizeof(double), CompareDoubles);
  printf("{\"ports\": %d, \"median_us\": %.1f}\n", count, times[repeat / 2]);
  free(times);
  return 0;
}
