/* view-floor: the least a program of the live view's shape costs on this
 * machine, as the yardstick for mpu6050-view's CPU beside the monitor.
 * Plain C, glibc only: listens on a loopback port (printed on standard error
 * as "http://127.0.0.1:PORT/"), and every 30 ms wakes once in epoll_wait,
 * reads what standard input holds in one read and sends half of those bytes
 * to each connected client; what a client sends is read and dropped. No
 * parsing, no formatting, no HTTP. Ends when standard input does. */

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

enum { PeriodMs = 30, MaxClients = 16, Chunk = 1 << 16 };

static double nowMs(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec * 1e3 + (double)ts.tv_nsec * 1e-6;
}

int main(void) {
    static char buf[Chunk];
    int clients[MaxClients];
    int count = 0;
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    struct sockaddr_in addr = {.sin_family = AF_INET, .sin_addr.s_addr = htonl(INADDR_LOOPBACK)};
    socklen_t len = sizeof addr;
    const int ep = epoll_create1(EPOLL_CLOEXEC);
    if (listener < 0 || ep < 0 || bind(listener, (struct sockaddr*)&addr, sizeof addr) != 0 ||
        listen(listener, 16) != 0 || getsockname(listener, (struct sockaddr*)&addr, &len) != 0) {
        perror("view-floor");
        return 1;
    }
    struct epoll_event ev = {.events = EPOLLIN, .data.fd = listener};
    epoll_ctl(ep, EPOLL_CTL_ADD, listener, &ev);
    (void)fcntl(STDIN_FILENO, F_SETFL, fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK);
    fprintf(stderr, "view-floor: http://127.0.0.1:%u/\n", (unsigned)ntohs(addr.sin_port));

    double next = nowMs() + PeriodMs;
    for (;;) {
        struct epoll_event events[MaxClients + 1];
        const double wait = next - nowMs();
        const int n = epoll_wait(ep, events, MaxClients + 1, wait <= 0 ? 0 : (int)wait + 1);
        for (int i = 0; i < n; ++i) {
            const int fd = events[i].data.fd;
            if (fd == listener) {
                const int c = accept4(listener, NULL, NULL, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (c >= 0 && count < MaxClients) {
                    clients[count++] = c;
                    struct epoll_event cev = {.events = EPOLLIN, .data.fd = c};
                    epoll_ctl(ep, EPOLL_CTL_ADD, c, &cev);
                } else if (c >= 0) {
                    close(c);
                }
            } else if (read(fd, buf, sizeof buf) == 0) {
                for (int k = 0; k < count; ++k) {
                    if (clients[k] == fd) {
                        clients[k] = clients[--count];
                        break;
                    }
                }
                close(fd);
            }
        }
        if (nowMs() < next) {
            continue;
        }
        next += PeriodMs;
        const ssize_t got = read(STDIN_FILENO, buf, sizeof buf);
        if (got == 0) {
            return 0;
        }
        if (got < 0) {
            if (errno != EAGAIN && errno != EINTR) {
                return 1;
            }
            continue;
        }
        for (int k = 0; k < count; ++k) {
            (void)send(clients[k], buf, (size_t)got / 2, MSG_NOSIGNAL | MSG_DONTWAIT);
        }
    }
}
