// The transfer log: one line per call on the device node, buffered in memory
// and written at each tick start, on close and at exit, so that a transfer
// costs no system call for it.

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "sim.h"

enum { LogCapacity = 1 << 16 };

static int logFd = -1;
static char logBuf[LogCapacity];
static size_t logLen;

void WriteAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        const ssize_t w = write(fd, p, n);
        if (w <= 0) {
            if (w < 0 && errno == EINTR) continue;
            return;
        }
        p += w;
        n -= (size_t)w;
    }
}

void LogStart(int fd) { logFd = fd; }

int LogEnabled(void) { return logFd >= 0; }

void LogFlush(void) {
    if (logFd >= 0 && logLen > 0) {
        const int saved = errno;
        WriteAll(logFd, logBuf, logLen);
        logLen = 0;
        errno = saved;
    }
}

static const char* errName(int code) {
    if (code == 0) return "ok";
    const char* name = strerrorname_np(code);
    return name != NULL ? name : "E?";
}

void LogLine(const char* kind, int reg, int value, int decimalValue, int code) {
    if (logFd < 0) return;
    const int saved = errno;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (LogCapacity - logLen < 128) LogFlush();
    char regText[16] = "-";
    char valueText[24] = "-";
    if (reg >= 0) snprintf(regText, sizeof regText, "0x%02x", reg);
    if (value >= 0) snprintf(valueText, sizeof valueText, decimalValue ? "%d" : "0x%02x", value);
    const int n = snprintf(logBuf + logLen, LogCapacity - logLen, "%lld.%09ld %s %s %s %s\n",
                           (long long)now.tv_sec, now.tv_nsec, kind, regText, valueText, errName(code));
    if (n > 0) logLen += (size_t)n;
    errno = saved;
}
