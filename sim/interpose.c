// A simulated MPU-6050 behind /dev/i2c-N, loaded into a process with
// LD_PRELOAD. Opening the node gives a real descriptor (a memfd) that this
// library tracks; I2C_SLAVE and SMBus byte-data transfers on it are answered
// by the sensor (sensor.c), every other call goes to the C library.
//
// This file holds the C library calls the library stands in for and the
// device node they see; settings.c reads the configuration, log.c keeps the
// transfer log (see README.md beside this file). Without a log or a bus
// latency a transfer makes no system call and allocates nothing.
//
// The device expects one thread at a time, as a real i2c-dev client would.

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <stdarg.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include "sim.h"

// The library is built with hidden visibility: these are the names it exports.
#define INTERPOSED __attribute__((visibility("default")))

enum { MaxNodes = 16 };  // emulated descriptors open at once

static Settings cfg;

static struct {
    int Fd;
    int Addr;  // selected with I2C_SLAVE, -1 before
} nodes[MaxNodes];
static int nodeCount;

static int initialized;

// The C library's functions this library stands in front of.
typedef int (*OpenFn)(const char*, int, ...);
typedef int (*OpenatFn)(int, const char*, int, ...);
typedef int (*OpenFortifiedFn)(const char*, int);
typedef int (*OpenatFortifiedFn)(int, const char*, int);
typedef int (*IoctlFn)(int, unsigned long, ...);
typedef int (*CloseFn)(int);
typedef int (*Dup2Fn)(int, int);
typedef int (*Dup3Fn)(int, int, int);

static struct {
    OpenFn Open, Open64;
    OpenatFn Openat, Openat64;
    OpenFortifiedFn OpenFortified, Open64Fortified;
    OpenatFortifiedFn OpenatFortified, Openat64Fortified;
    IoctlFn Ioctl;
    CloseFn Close;
    Dup2Fn Dup2;
    Dup3Fn Dup3;
} real;

static void* next(const char* name) { return dlsym(RTLD_NEXT, name); }

static void resolveReal(void) {
    // Casts through void* between object and function pointers are what
    // dlsym's interface requires (POSIX guarantees they work).
    *(void**)&real.Open = next("open");
    *(void**)&real.Open64 = next("open64");
    *(void**)&real.Openat = next("openat");
    *(void**)&real.Openat64 = next("openat64");
    *(void**)&real.OpenFortified = next("__open_2");
    *(void**)&real.Open64Fortified = next("__open64_2");
    *(void**)&real.OpenatFortified = next("__openat_2");
    *(void**)&real.Openat64Fortified = next("__openat64_2");
    *(void**)&real.Ioctl = next("ioctl");
    *(void**)&real.Close = next("close");
    *(void**)&real.Dup2 = next("dup2");
    *(void**)&real.Dup3 = next("dup3");
    if (real.Open64 == NULL) real.Open64 = real.Open;
    if (real.Openat64 == NULL) real.Openat64 = real.Openat;
}

// ---------------------------------------------------------------- set-up

static void initialize(void) {
    if (initialized) return;
    initialized = 1;
    resolveReal();
    LoadSettings(&cfg);
    SensorStart(&cfg);
    if (cfg.LogPath[0] != '\0') {
        int fd = real.Open(cfg.LogPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) ConfigError("MPU_SIM_LOG (cannot open)", cfg.LogPath);
        if (fd <= STDERR_FILENO) {
            // Never take the place of a closed standard descriptor.
            const int high = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
            real.Close(fd);
            fd = high;
        }
        LogStart(fd);
    }
}

__attribute__((constructor)) static void simStart(void) { initialize(); }

__attribute__((destructor)) static void simStop(void) { LogFlush(); }

// ---------------------------------------------------------------- the device node

static int findNode(int fd) {
    for (int i = 0; i < nodeCount; ++i) {
        if (nodes[i].Fd == fd) return i;
    }
    return -1;
}

static void forgetNode(int i) { nodes[i] = nodes[--nodeCount]; }

static int isDevice(const char* path) {
    if (!initialized) initialize();
    return path != NULL && strcmp(path, cfg.Device) == 0;
}

static int openDevice(int flags) {
    if (cfg.OpenErrno != 0) {
        LogLine("open", -1, -1, 0, cfg.OpenErrno);
        LogFlush();
        errno = cfg.OpenErrno;
        return -1;
    }
    if (nodeCount == MaxNodes) {
        LogLine("open", -1, -1, 0, EMFILE);
        errno = EMFILE;
        return -1;
    }
    const int fd = memfd_create("mpu6050-sim", (flags & O_CLOEXEC) ? MFD_CLOEXEC : 0U);
    if (fd < 0) {
        const int code = errno;
        LogLine("open", -1, -1, 0, code);
        errno = code;
        return -1;
    }
    nodes[nodeCount].Fd = fd;
    nodes[nodeCount].Addr = -1;
    ++nodeCount;
    LogLine("open", -1, fd, 1, 0);
    return fd;
}

// Sleeps until latencyNs after start.
static void busDelay(const struct timespec* start, long long latencyNs) {
    struct timespec until = *start;
    until.tv_sec += (time_t)(latencyNs / 1000000000);
    until.tv_nsec += (long)(latencyNs % 1000000000);
    if (until.tv_nsec >= 1000000000) {
        until.tv_nsec -= 1000000000;
        ++until.tv_sec;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, NULL) == EINTR) {
    }
}

static int fail(int code) {
    errno = code;
    return -1;
}

static int deviceIoctl(int node, unsigned long request, void* arg) {
    switch (request) {
        case I2C_SLAVE:
        case I2C_SLAVE_FORCE: {
            const unsigned long addr = (unsigned long)arg;
            int code = 0;
            if (addr > 0x7f) {
                code = EINVAL;
            } else if (request == I2C_SLAVE && cfg.SlaveErrno != 0) {
                code = cfg.SlaveErrno;
            } else {
                nodes[node].Addr = (int)addr;
            }
            LogLine("slave", (int)(addr & 0xff), -1, 0, code);
            return code ? fail(code) : 0;
        }
        case I2C_SMBUS: {
            struct i2c_smbus_ioctl_data* args = arg;
            if (args == NULL) return fail(EFAULT);
            const long long latencyNs = cfg.LatencyNs;
            struct timespec start;
            if (latencyNs > 0) clock_gettime(CLOCK_MONOTONIC, &start);
            const int code = SensorTransfer(nodes[node].Addr, args);
            if (latencyNs > 0) busDelay(&start, latencyNs);
            if (LogEnabled()) {
                const int isRead = args->read_write == I2C_SMBUS_READ;
                const int value = args->data == NULL || (isRead && code != 0) ? -1 : args->data->byte;
                LogLine(isRead ? "read" : "write", args->command, value, 0, code);
            }
            return code ? fail(code) : 0;
        }
        case I2C_FUNCS:
            if (arg == NULL) return fail(EFAULT);
            *(unsigned long*)arg = I2C_FUNC_SMBUS_BYTE_DATA;
            LogLine("ioctl", -1, -1, 0, 0);
            return 0;
        case I2C_RETRIES:
        case I2C_TIMEOUT:
        case I2C_TENBIT:
        case I2C_PEC: LogLine("ioctl", -1, -1, 0, 0); return 0;
        default: LogLine("ioctl", -1, -1, 0, ENOTTY); return fail(ENOTTY);
    }
}

// ---------------------------------------------------------------- interposed calls

static int modeNeeded(int flags) { return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE; }

#define MODE_ARG(flags, mode)            \
    do {                                 \
        if (modeNeeded(flags)) {         \
            va_list ap;                  \
            va_start(ap, flags);         \
            (mode) = va_arg(ap, mode_t); \
            va_end(ap);                  \
        }                                \
    } while (0)

INTERPOSED int open(const char* path, int flags, ...) {
    mode_t mode = 0;
    MODE_ARG(flags, mode);
    if (isDevice(path)) return openDevice(flags);
    return real.Open(path, flags, mode);
}

INTERPOSED int open64(const char* path, int flags, ...) {
    mode_t mode = 0;
    MODE_ARG(flags, mode);
    if (isDevice(path)) return openDevice(flags);
    return real.Open64(path, flags, mode);
}

INTERPOSED int openat(int dirfd, const char* path, int flags, ...) {
    mode_t mode = 0;
    MODE_ARG(flags, mode);
    if (isDevice(path)) return openDevice(flags);
    return real.Openat(dirfd, path, flags, mode);
}

INTERPOSED int openat64(int dirfd, const char* path, int flags, ...) {
    mode_t mode = 0;
    MODE_ARG(flags, mode);
    if (isDevice(path)) return openDevice(flags);
    return real.Openat64(dirfd, path, flags, mode);
}

INTERPOSED int __open_2(  // NOLINT(readability-identifier-naming): the C library's name
    const char* path, int flags) {
    if (isDevice(path)) return openDevice(flags);
    return real.OpenFortified ? real.OpenFortified(path, flags) : real.Open(path, flags);
}

INTERPOSED int __open64_2(  // NOLINT(readability-identifier-naming): the C library's name
    const char* path, int flags) {
    if (isDevice(path)) return openDevice(flags);
    return real.Open64Fortified ? real.Open64Fortified(path, flags) : real.Open64(path, flags);
}

INTERPOSED int __openat_2(  // NOLINT(readability-identifier-naming): the C library's name
    int dirfd, const char* path, int flags) {
    if (isDevice(path)) return openDevice(flags);
    return real.OpenatFortified ? real.OpenatFortified(dirfd, path, flags) : real.Openat(dirfd, path, flags);
}

INTERPOSED int __openat64_2(  // NOLINT(readability-identifier-naming): the C library's name
    int dirfd, const char* path, int flags) {
    if (isDevice(path)) return openDevice(flags);
    return real.Openat64Fortified ? real.Openat64Fortified(dirfd, path, flags)
                                  : real.Openat64(dirfd, path, flags);
}

INTERPOSED int ioctl(int fd, unsigned long request, ...) {
    va_list ap;
    va_start(ap, request);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    if (nodeCount > 0) {
        const int node = findNode(fd);
        if (node >= 0) return deviceIoctl(node, request, arg);
    }
    if (real.Ioctl == NULL) initialize();
    if (real.Ioctl == NULL) return fail(ENOSYS);
    return real.Ioctl(fd, request, arg);
}

INTERPOSED int close(int fd) {
    if (real.Close == NULL) initialize();
    if (real.Close == NULL) return fail(ENOSYS);
    if (nodeCount > 0) {
        const int node = findNode(fd);
        if (node >= 0) {
            forgetNode(node);
            const int rc = real.Close(fd);
            const int code = rc == 0 ? 0 : errno;
            LogLine("close", -1, fd, 1, code);
            LogFlush();
            return code ? fail(code) : 0;
        }
    }
    return real.Close(fd);
}

// A descriptor replaced by dup2/dup3 is no longer the device.
INTERPOSED int dup2(int oldfd, int newfd) {
    if (real.Dup2 == NULL) initialize();
    if (real.Dup2 == NULL) return fail(ENOSYS);
    const int rc = real.Dup2(oldfd, newfd);
    if (rc >= 0 && oldfd != newfd && nodeCount > 0) {
        const int node = findNode(newfd);
        if (node >= 0) forgetNode(node);
    }
    return rc;
}

INTERPOSED int dup3(int oldfd, int newfd, int flags) {
    if (real.Dup3 == NULL) initialize();
    if (real.Dup3 == NULL) return fail(ENOSYS);
    const int rc = real.Dup3(oldfd, newfd, flags);
    if (rc >= 0 && nodeCount > 0) {
        const int node = findNode(newfd);
        if (node >= 0) forgetNode(node);
    }
    return rc;
}
