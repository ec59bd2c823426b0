// linetimer RUNS TICKS PROGRAM [ARGS...]
//
// Starts PROGRAM RUNS times with its standard output on a pipe and reports,
// from the moment just before exec:
//   first-line-us MIN MEDIAN MAX   time until the first complete line arrived
//   ticks-per-s MEDIAN             report ticks (4 lines each) per second from
//                                  the end of the first tick to the end of tick
//                                  TICKS (TICKS >= 2)
// The program is stopped with SIGTERM after TICKS ticks. The environment is
// passed on, so a preloaded bus simulator applies to the program.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <ctime>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr long LinesPerTick = 4;

double nowUs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

struct Run {
    double FirstLineUs = 0;
    double TicksPerS = 0;
};

bool runOnce(char** argv, long ticks, Run& result) {
    // The child reports the moment just before exec on stamp (closed by exec).
    std::array<int, 2> fds{};
    std::array<int, 2> stamp{};
    if (::pipe(fds.data()) != 0 || ::pipe2(stamp.data(), O_CLOEXEC) != 0) {
        std::perror("pipe");
        return false;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        std::perror("fork");
        return false;
    }
    if (pid == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        ::close(fds[0]);
        ::close(fds[1]);
        ::close(stamp[0]);
        const double execTime = nowUs();
        [[maybe_unused]] const ssize_t n = ::write(stamp[1], &execTime, sizeof execTime);
        ::execvp(argv[0], argv);
        std::perror(argv[0]);
        ::_exit(127);
    }
    ::close(fds[1]);
    ::close(stamp[1]);
    double execTime = 0;
    const bool stamped = ::read(stamp[0], &execTime, sizeof execTime) == sizeof execTime;
    ::close(stamp[0]);

    const long wanted = ticks * LinesPerTick;
    long lines = 0;
    double firstLine = 0;
    double firstTick = 0;
    double lastTick = 0;
    std::array<char, 4096> buf{};
    while (lines < wanted) {
        const ssize_t n = ::read(fds[0], buf.data(), buf.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        const double t = nowUs();
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[static_cast<std::size_t>(i)] != '\n') {
                continue;
            }
            ++lines;
            if (lines == 1) {
                firstLine = t;
            }
            if (lines == LinesPerTick) {
                firstTick = t;
            }
            if (lines == wanted) {
                lastTick = t;
            }
        }
    }
    ::kill(pid, SIGTERM);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!stamped || lines < wanted) {
        std::fprintf(stderr, "linetimer: %s stopped after %ld of %ld lines\n", argv[0], lines, wanted);
        return false;
    }
    result.FirstLineUs = firstLine - execTime;
    result.TicksPerS = static_cast<double>(ticks - 1) / ((lastTick - firstTick) / 1e6);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: linetimer RUNS TICKS PROGRAM [ARGS...]\n");
        return 2;
    }
    const long runs = std::strtol(argv[1], nullptr, 10);
    const long ticks = std::strtol(argv[2], nullptr, 10);
    if (runs < 1 || ticks < 2) {
        std::fprintf(stderr, "linetimer: RUNS >= 1 and TICKS >= 2\n");
        return 2;
    }
    std::vector<double> first;
    std::vector<double> rate;
    for (long i = 0; i < runs; ++i) {
        Run r;
        if (!runOnce(argv + 3, ticks, r)) {
            return 1;
        }
        first.push_back(r.FirstLineUs);
        rate.push_back(r.TicksPerS);
    }
    std::sort(first.begin(), first.end());
    std::sort(rate.begin(), rate.end());
    std::printf("first-line-us %.0f %.0f %.0f\n", first.front(), first[first.size() / 2], first.back());
    std::printf("ticks-per-s %.1f\n", rate[rate.size() / 2]);
    return 0;
}
