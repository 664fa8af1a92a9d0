// SPDX-License-Identifier: MIT
#pragma once

#include <QProcessEnvironment>
#include <QString>

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

// Children started and watched without an event loop, for timing to the microsecond: the
// benchmark's. posix_spawn starts the program without copying this process's memory first, so
// the start costs the same whatever this process holds (QProcess forks).

// Starts argv[0] (looked up in PATH when it has no slash) in workDir with environment, standard
// output and error appended to logFile. Returns the child's pid; throws std::runtime_error when
// it cannot start.
pid_t spawnProcess(const std::vector<std::string> &argv, const QProcessEnvironment &environment,
                   const QString &workDir, const QString &logFile);

// On SIGINT, SIGTERM or SIGHUP, kills every child of spawnProcess still running before this
// process ends, so that no program is left behind.
void killChildrenOnSignals();

// Ends a child: SIGTERM, then SIGKILL if it is still there after grace; reaps it.
void stopProcess(pid_t pid, std::chrono::milliseconds grace = std::chrono::milliseconds(2000));

// Whether the child is still running (reaps it when it has ended).
[[nodiscard]] bool isRunning(pid_t pid);

// What /proc says about a process (any process: the tests read their own), summed over its threads
// where the kernel counts per thread.
struct ProcessStats
{
    bool valid = false;
    double cpuSeconds = 0;        // user + system, all threads
    long voluntarySwitches = 0;   // all threads: each is a wake-up after sleeping
    long involuntarySwitches = 0; // all threads
    long rssKiB = 0;              // VmRSS
    long peakKiB = 0;             // VmHWM
    int threads = 0;
};
[[nodiscard]] ProcessStats readStats(pid_t pid);

// The process's memory as proportional set size in KiB, mapped files left out (Pss_Anon +
// Pss_Shmem of /proc/PID/smaps_rollup): each page it shares counts divided among the processes
// that map it, so that memory a client shares with the X server (MIT-SHM) is counted once across
// the two. The share of a library's pages moves with whatever else on the machine maps that
// library, and a picture adds none: hence no files. -1 when it cannot be read.
[[nodiscard]] long memoryPssKiB(pid_t pid);
