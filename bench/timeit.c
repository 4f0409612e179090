/* SPDX-License-Identifier: MIT */
/*
 * Times one command, or two side by side, by wall clock (CLOCK_MONOTONIC) from just
 * before the process is spawned to just after it has been reaped: what a user waits.
 *
 *   timeit [-w WARMUP] RUNS -- STDIN CMD [ARG...] [-- STDIN CMD [ARG...]]
 *
 * Each command reads the file STDIN afresh on every run and writes its output to
 * /dev/null; its standard error is kept, so a failure shows. With two commands the
 * runs are interleaved pair by pair, and the order inside a pair alternates, so that
 * drift of the clock speed or of the machine's load hits both alike; the ratio of the
 * first to the second is taken within each pair. WARMUP untimed pairs come first
 * (default 2), so both start with warm caches.
 *
 * Prints one line, all times in seconds:
 *   one command:  median_a
 *   two:          median_a median_b median_ratio ratio_p25 ratio_p75
 * Exits 1, after saying why, if any run does not end with status 0.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

struct command {
  const char *stdin_path;
  char **argv;
};

static int usage(void) {
  fputs("usage: timeit [-w WARMUP] RUNS -- STDIN CMD [ARG...] [-- STDIN CMD [ARG...]]\n", stderr);
  return 2;
}

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

/* Returns the wall time of one run in seconds, or a negative number on failure. */
static double run_once(const struct command *command) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, command->stdin_path, O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  double start = now();
  int error = posix_spawnp(&pid, command->argv[0], &actions, NULL, command->argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    fprintf(stderr, "timeit: cannot start %s: %s\n", command->argv[0], strerror(error));
    return -1;
  }
  int status;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      fprintf(stderr, "timeit: cannot wait for %s: %s\n", command->argv[0], strerror(errno));
      return -1;
    }
  }
  double elapsed = now() - start;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "timeit: %s failed (wait status %d)\n", command->argv[0], status);
    return -1;
  }
  return elapsed;
}

static int compare_doubles(const void *a, const void *b) {
  double x = *(const double *)a, y = *(const double *)b;
  return (x > y) - (x < y);
}

/* The value at fraction `at` (0.5 is the median) of the sorted values, interpolating
 * between neighbours. Sorts `values` in place. */
static double quantile(double *values, int count, double at) {
  qsort(values, (size_t)count, sizeof *values, compare_doubles);
  double position = at * (count - 1);
  int below = (int)position;
  if (below + 1 >= count) return values[count - 1];
  double share = position - below;
  return values[below] * (1 - share) + values[below + 1] * share;
}

/* Splits argv at "--" into the commands; the "--" entries become the argv ends. */
static int parse_commands(int argc, char **argv, struct command *commands) {
  int count = 0;
  for (int i = 0; i < argc; ++i) {
    if (strcmp(argv[i], "--") != 0) continue;
    if (count == 2 || i + 2 >= argc || strcmp(argv[i + 1], "--") == 0 ||
        strcmp(argv[i + 2], "--") == 0)
      return -1;
    argv[i] = NULL;
    commands[count].stdin_path = argv[i + 1];
    commands[count].argv = argv + i + 2;
    ++count;
  }
  return count;
}

int main(int argc, char **argv) {
  int warmup = 2;
  int first = 1;
  if (argc > 2 && strcmp(argv[1], "-w") == 0) {
    warmup = atoi(argv[2]);
    first = 3;
  }
  if (first >= argc) return usage();
  int runs = atoi(argv[first]);
  if (runs < 1 || warmup < 0 || first + 1 >= argc || strcmp(argv[first + 1], "--") != 0)
    return usage();
  struct command commands[2];
  int count = parse_commands(argc - first - 1, argv + first + 1, commands);
  if (count < 1) return usage();

  double *times[2];
  double *ratios = malloc(sizeof(double) * (size_t)runs);
  for (int c = 0; c < 2; ++c) times[c] = malloc(sizeof(double) * (size_t)runs);
  if (ratios == NULL || times[0] == NULL || times[1] == NULL) return 1;

  for (int pair = -warmup; pair < runs; ++pair) {
    double taken[2];
    for (int step = 0; step < count; ++step) {
      int c = (pair & 1) != 0 ? count - 1 - step : step;
      taken[c] = run_once(&commands[c]);
      if (taken[c] < 0) return 1;
    }
    if (pair < 0) continue;
    for (int c = 0; c < count; ++c) times[c][pair] = taken[c];
    if (count == 2) ratios[pair] = taken[0] / taken[1];
  }

  if (count == 1) {
    printf("%.9f\n", quantile(times[0], runs, 0.5));
  } else {
    double median_ratio = quantile(ratios, runs, 0.5);
    printf("%.9f %.9f %.6f %.6f %.6f\n", quantile(times[0], runs, 0.5),
           quantile(times[1], runs, 0.5), median_ratio, quantile(ratios, runs, 0.25),
           quantile(ratios, runs, 0.75));
  }
  return 0;
}
