// SPDX-License-Identifier: MIT
#include "childprocess.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// The children that may still run, for the signal handler: a fixed table it can read safely.
std::atomic<pid_t> children[16];

// Claims the first slot that holds 0 by compare-exchange, so concurrent callers never take the
// same slot; with all 16 slots taken the pid is not recorded and the signal handler will not kill
// that child.
void remember(pid_t pid)
{
    for (std::atomic<pid_t> &slot : children) {
        pid_t empty = 0;
        if (slot.compare_exchange_strong(empty, pid))
            return;
    }
}

// Clears only the slot holding exactly this pid; a pid that was never recorded leaves the table
// unchanged.
void forget(pid_t pid)
{
    for (std::atomic<pid_t> &slot : children) {
        pid_t mine = pid;
        if (slot.compare_exchange_strong(mine, 0))
            return;
    }
}

// After sending SIGKILL to each recorded pid, this restores the default action and raises the same
// signal, so the process ends as that signal would have ended it without the handler.
void killChildrenAndExit(int caught)
{
    for (std::atomic<pid_t> &slot : children)
        if (const pid_t pid = slot.load(); pid > 0)
            ::kill(pid, SIGKILL);
    ::signal(caught, SIG_DFL);
    ::raise(caught);
}

} // namespace

void killChildrenOnSignals()
{
    for (const int which : {SIGINT, SIGTERM, SIGHUP})
        ::signal(which, killChildrenAndExit);
}

pid_t spawnProcess(const std::vector<std::string> &argv, const QProcessEnvironment &environment,
                   const QString &workDir, const QString &logFile)
{
    // These strings and argv must outlive posix_spawnp, because args and envp below hold pointers
    // into them.
    std::vector<std::string> assignments;
    for (const QString &assignment : environment.toStringList())
        assignments.push_back(assignment.toStdString());

    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char *> envp;
    for (const std::string &e : assignments)
        envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const std::string log = logFile.toStdString();
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    // File actions run in order: fd 1 is already the log here, so standard error goes to the same
    // file.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const std::string directory = workDir.toStdString();
    // Without a directory the child keeps this process's working directory.
    if (!directory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());

    pid_t pid = -1;
    // posix_spawnp returns the error number instead of setting errno, hence strerror(error) below.
    const int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(error));
    remember(pid);
    return pid;
}

bool isRunning(pid_t pid)
{
    int status = 0;
    // WNOHANG gives 0 while the child runs; any other result (the pid once reaped, or -1 when it
    // is no child of this process) counts as ended and clears its slot.
    if (::waitpid(pid, &status, WNOHANG) == 0)
        return true;
    forget(pid);
    return false;
}

void stopProcess(pid_t pid, std::chrono::milliseconds grace)
{
    // kill with 0 or a negative pid would signal a whole process group, so such a pid is skipped.
    if (pid <= 0 || !isRunning(pid))
        return;
    ::kill(pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + grace;
    // Polls every millisecond: the default grace of 2000 ms gives about 2000 checks.
    while (std::chrono::steady_clock::now() < deadline) {
        if (!isRunning(pid))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::kill(pid, SIGKILL);
    // The blocking wait after SIGKILL reaps the child, leaving no zombie.
    int status = 0;
    ::waitpid(pid, &status, 0);
    forget(pid);
}

namespace {

// Parses the number after the first occurrence of name; strtol skips the spaces, so "VmRSS:\t 1234
// kB" gives 1234.
long statusField(const std::string &text, const char *name, long missing = 0)
{
    const std::size_t at = text.find(name);
    if (at == std::string::npos)
        return missing;
    return std::strtol(text.c_str() + at + std::strlen(name), nullptr, 10);
}

std::string readFile(const std::string &path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

ProcessStats readStats(pid_t pid)
{
    ProcessStats stats;
    const std::string base = "/proc/" + std::to_string(pid);
    const std::string stat = readFile(base + "/stat");
    // rfind, because the command name in parentheses may itself hold ')' or spaces; skipping ") "
    // leaves field 3 as the first token.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return stats;
    // After the command's closing parenthesis: state is field 3, utime 14, stime 15.
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int number = 3; fields >> field && number <= 15; ++number) {
        if (number == 14)
            utime = std::stoull(field);
        if (number == 15)
            stime = std::stoull(field);
    }
    // Clock ticks over ticks per second: 250 + 50 ticks at 100 per second give 3.0 seconds.
    stats.cpuSeconds = double(utime + stime) / double(::sysconf(_SC_CLK_TCK));

    const std::string status = readFile(base + "/status");
    stats.rssKiB = statusField(status, "VmRSS:");
    stats.peakKiB = statusField(status, "VmHWM:");

    if (DIR *tasks = ::opendir((base + "/task").c_str())) {
        while (const dirent *task = ::readdir(tasks)) {
            // Skips "." and "..".
            if (task->d_name[0] == '.')
                continue;
            const std::string taskStatus = readFile(base + "/task/" + task->d_name + "/status");
            // The leading newline keeps this name from matching inside
            // "nonvoluntary_ctxt_switches:".
            stats.voluntarySwitches += statusField(taskStatus, "\nvoluntary_ctxt_switches:");
            stats.involuntarySwitches += statusField(taskStatus, "nonvoluntary_ctxt_switches:");
            ++stats.threads;
        }
        ::closedir(tasks);
    }
    // A process already gone leaves status empty, so the result reads as invalid.
    stats.valid = !status.empty();
    return stats;
}

long memoryPssKiB(pid_t pid)
{
    const std::string rollup = readFile("/proc/" + std::to_string(pid) + "/smaps_rollup");
    const long anonymous = statusField(rollup, "\nPss_Anon:", -1);
    const long shared = statusField(rollup, "\nPss_Shmem:", -1);
    // Either field missing gives -1 rather than a partial sum.
    return anonymous < 0 || shared < 0 ? -1 : anonymous + shared;
}
