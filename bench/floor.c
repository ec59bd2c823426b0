/* floor [TICKS [TRANSFER_US]]: the least a program of the monitor's shape
 * costs on this machine, as a yardstick for its start-up time, memory and tick
 * rate. Plain C, glibc only: arms a 1 ms timerfd and writes four short lines
 * at every tick; no bus, no arithmetic, no formatting. With TRANSFER_US it
 * first waits out 16 bus transfers of that length per tick, as the simulator
 * does (absolute clock_nanosleep each). Stops after TICKS ticks (0 or none:
 * never). */

#include <stdint.h>
#include <stdlib.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

enum { TransfersPerTick = 16 };

static void waitTransfer(long ns) {
    struct timespec until;
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_nsec += ns;
    while (until.tv_nsec >= 1000000000) {
        until.tv_nsec -= 1000000000;
        ++until.tv_sec;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, NULL) != 0) {
    }
}

int main(int argc, char** argv) {
    const long ticks = argc > 1 ? strtol(argv[1], NULL, 10) : 0;
    const long transferNs = argc > 2 ? strtol(argv[2], NULL, 10) * 1000 : 0;
    const int fd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
    const struct itimerspec period = {.it_interval = {0, 1000000}, .it_value = {0, 1000000}};
    if (fd < 0 || timerfd_settime(fd, 0, &period, NULL) != 0) {
        return 1;
    }
    static const char lines[] = "t\na\ng\nr\n";
    for (long n = 0; ticks <= 0 || n < ticks; ++n) {
        uint64_t expirations = 0;
        if (read(fd, &expirations, sizeof expirations) < 0) {
            return 1;
        }
        for (int i = 0; transferNs > 0 && i < TransfersPerTick; ++i) {
            waitTransfer(transferNs);
        }
        if (write(STDOUT_FILENO, lines, sizeof lines - 1) < 0) {
            return 1;
        }
    }
    return 0;
}
