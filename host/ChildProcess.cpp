#include "host/ChildProcess.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sstream>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zelhost {

std::string FormatSeconds(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g s", seconds);
    return text;
}

namespace {

// A descriptor moved above the ones a started program is given, so that placing it there is
// always a real dup2 (which clears close-on-exec); -1 when it cannot be.
int AboveChildFds(int fd)
{
    if (fd < 0 || fd > kChildOutputFd)
        return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, kChildOutputFd + 1);
    ::close(fd);
    return moved;
}

bool WriteAll(int fd, const std::string& bytes)
{
    for (std::size_t written = 0; written < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

void LeaveChild(int fd, const std::string& said, bool succeeded)
{
    ::_exit(!WriteAll(fd, said) ? 4 : succeeded ? 0 : 3);
}

ChildProcess::~ChildProcess()
{
    if (m_child > 0)
        Finish();
}

bool ChildProcess::Start(const std::function<bool(std::string& output)>& work)
{
    m_result = ChildResult();
    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0) {
        m_result.error = errno;
        return false;
    }
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) {
        m_result.error = errno;
        ::close(channel[0]);
        ::close(channel[1]);
        return false;
    }
    if (child == 0) {
        ::close(channel[0]);
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
        }
        bool ok = false;
        std::string said;
        try {
            ok = work(said);
        } catch (...) {
            ok = false;
        }
        LeaveChild(channel[1], said, ok);
    }
    ::close(channel[1]);
    m_child = child;
    m_channel = channel[0];
    return true;
}


extern "C" char** environ;

bool ChildProcess::StartProgram(const std::vector<std::string>& argv, const std::string& input)
{
    m_result = ChildResult();
    // The input lies in memory, readable by the program at its own pace; a pipe would need a
    // writer beside the reader of the output.
    const int in = AboveChildFds(::memfd_create("child-input", MFD_CLOEXEC));
    if (in < 0 || !WriteAll(in, input)) {
        m_result.error = errno ? errno : EIO;
        if (in >= 0)
            ::close(in);
        return false;
    }
    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0) {
        m_result.error = errno;
        ::close(in);
        return false;
    }
    channel[0] = AboveChildFds(channel[0]);
    channel[1] = AboveChildFds(channel[1]);
    std::vector<char*> words;
    for (const std::string& word : argv)
        words.push_back(const_cast<char*>(word.c_str()));
    words.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, in, kChildInputFd);
    posix_spawn_file_actions_adddup2(&actions, channel[1], kChildOutputFd);
    // Nothing else of this process (its sockets, its files) goes with the program.
    posix_spawn_file_actions_addclosefrom_np(&actions, kChildOutputFd + 1);
    pid_t child = -1;
    const int spawned = channel[0] < 0 || channel[1] < 0 || argv.empty()
                            ? EBADF
                            : ::posix_spawn(&child, argv[0].c_str(), &actions, nullptr, words.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in);
    if (channel[1] >= 0)
        ::close(channel[1]);
    if (spawned != 0) {
        m_result.error = spawned;
        if (channel[0] >= 0)
            ::close(channel[0]);
        return false;
    }
    m_child = child;
    m_channel = channel[0];
    return true;
}

bool ChildProcess::Wait(int milliseconds)
{
    if (m_channel < 0)
        return true;
    pollfd wait_for{m_channel, POLLIN, 0};
    const int ready = ::poll(&wait_for, 1, std::max(milliseconds, 0));
    if (ready < 0 && errno != EINTR) {
        ::close(m_channel);
        m_channel = -1;
        return true;
    }
    if (ready <= 0)
        return false;
    char buffer[1 << 16];
    const ssize_t n = ::read(m_channel, buffer, sizeof buffer);
    if (n > 0) {
        m_result.output.append(buffer, static_cast<std::size_t>(n));
        return false;
    }
    if (n < 0 && errno == EINTR)
        return false;
    ::close(m_channel);
    m_channel = -1;
    return true;
}

namespace {

// The processor ticks a process has used: its own and those of the children it has waited for
// (utime, stime, cutime and cstime, the 14th to 17th fields of its stat, after the command name
// in parentheses), and those of its children still running, and theirs, as the system lists them.
unsigned long long TicksOf(pid_t process, int depth)
{
    const std::string folder = "/proc/" + std::to_string(process);
    std::ifstream stat(folder + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t name_end = text.rfind(')');
    if (name_end == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(name_end + 2));
    std::string field;
    unsigned long long ticks = 0;
    for (int i = 3; i <= 17 && fields >> field; ++i)
        if (i >= 14)
            ticks += std::strtoull(field.c_str(), nullptr, 10);
    // Workers of workers are one level down; no deeper tree is made here.
    if (depth >= 3)
        return ticks;
    std::ifstream children(folder + "/task/" + std::to_string(process) + "/children");
    for (long child = 0; children >> child;)
        ticks += TicksOf(static_cast<pid_t>(child), depth + 1);
    return ticks;
}

} // namespace

double ChildProcess::CpuSeconds() const
{
    if (m_child <= 0)
        return m_result.cpu_seconds;
    const long ticks = ::sysconf(_SC_CLK_TCK);
    return ticks > 0 ? static_cast<double>(TicksOf(m_child, 0)) / static_cast<double>(ticks) : 0;
}

ChildResult ChildProcess::Finish()
{
    if (m_child <= 0)
        return m_result;
    const bool killed = m_channel >= 0;
    if (killed) {
        ::kill(m_child, SIGKILL);
        ::close(m_channel);
        m_channel = -1;
    }
    // A child that has closed its end is leaving; it is waited for (and killed should it
    // somehow linger).
    int status = 0;
    pid_t done = 0;
    rusage usage{};
    for (int tries = 0; tries < 2000 && (done = ::wait4(m_child, &status, WNOHANG, &usage)) == 0; ++tries)
        ::usleep(1000);
    if (done == 0) {
        ::kill(m_child, SIGKILL);
        while ((done = ::wait4(m_child, &status, 0, &usage)) < 0 && errno == EINTR) {
        }
    }
    m_child = -1;
    if (done > 0)
        m_result.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                               static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    if (killed || done <= 0) {
        // Killed here, or reaped by someone else (a handler that waits for any child).
        m_result.outcome = killed ? ChildOutcome::TimedOut : ChildOutcome::Failed;
        m_result.output.clear();
    } else if (WIFSIGNALED(status)) {
        m_result.outcome = ChildOutcome::Crashed;
        m_result.signal = WTERMSIG(status);
    } else {
        m_result.outcome =
            WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ChildOutcome::Succeeded : ChildOutcome::Failed;
    }
    return m_result;
}

ChildResult RunInChild(const std::function<bool(std::string& output)>& work, double seconds)
{
    ChildProcess child;
    if (!child.Start(work))
        return child.Finish();
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 || child.Wait(static_cast<int>(std::min<long long>(left, 1000))))
            break;
    }
    return child.Finish();
}

} // namespace zelhost
