// A simulated MPU-6050 behind /dev/i2c-N, loaded into a process with
// LD_PRELOAD. Opening the node gives a real descriptor (a memfd) that this
// library tracks; I2C_SLAVE and SMBus byte-data transfers on it are answered
// from a register file in memory, every other call goes to the C library.
//
// Configuration comes from MPU_SIM_* environment variables and an optional
// scenario file (see README.md beside this file). Without a log or a bus
// latency a transfer makes no system call and allocates nothing.
//
// The device expects one thread at a time, as a real i2c-dev client would.

#define _GNU_SOURCE

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <math.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

// ---------------------------------------------------------------- registers

enum {
    RegGyroConfig = 0x1B,
    RegAccelConfig = 0x1C,
    // The measurement block is 14 consecutive bytes, 0x3B to 0x48, as big-endian words: three for
    // acceleration, one for temperature, three for rotation. Client writes into it are dropped by
    // smbusTransfer.
    RegAccelXOut = 0x3B,
    RegTempOut = 0x41,
    RegGyroXOut = 0x43,
    RegPwrMgmt1 = 0x6B,
    RegWhoAmI = 0x75,
    PwrSleep = 0x40,
    PwrDeviceReset = 0x80,
    // Bits 4 and 3 of both configuration registers. Shifted right by 3 they give 0 to 3, the index
    // into AccelLsb and GyroLsb.
    FullScaleMask = 0x18,
    SimExitStatus = 125,  // a bad configuration ends the process with this
    MaxNodes = 16,        // emulated descriptors open at once
    MaxReadFaults = 32,
    LogCapacity = 1 << 16,
};

// Profile time follows the number of temperature reads and not the clock, so a run gives the same
// values however fast the client polls.
static const double TickSeconds = 0.001;  // profile time advances this much per tick
// Counts per g for full scales of 2, 4, 8 and 16 g. The order must match accelRanges in
// applySetting, since both are indexed by the same two register bits.
static const double AccelLsb[4] = {16384, 8192, 4096, 2048};
// Counts per °/s for 250, 500, 1000 and 2000 °/s, in the order of gyroRanges.
static const double GyroLsb[4] = {131, 65.5, 32.8, 16.4};

typedef struct {
    // Temperature sits at index 3, so gyro axis k is Words[4 + k].
    int16_t Words[7];  // accel X/Y/Z, temperature, gyro X/Y/Z as the registers hold them
    int AccelCfg;      // configuration bytes, -1 to leave the registers alone
    int GyroCfg;
} Sample;

typedef enum { MotionStill, MotionTilt, MotionRotate, MotionWobble, MotionScript } MotionKind;

typedef struct {
    unsigned long long First, Last;  // 1-based read numbers, inclusive
    int Code;
} ReadFault;

// ---------------------------------------------------------------- configuration

static struct {
    char Device[256];
    int Address;
    MotionKind Motion;
    double Roll, Pitch;  // tilt, degrees
    int Axis;            // rotate: 0 x, 1 y, 2 z
    double Rate;         // rotate, °/s
    double Amplitude;    // wobble, degrees
    double Period;       // wobble, s
    double Temperature;  // °C for the profiles
    // Register bytes from rangeCode, loaded by powerOn. Left at zero they mean 2 g and 250 °/s.
    int AccelCfg, GyroCfg;
    // Heap array grown by addSample and kept until the process ends, since sampleTick reads from
    // it on each scripted tick.
    Sample* Samples;
    size_t SampleCount, SampleCap;
    unsigned long long TickLimit;  // 0: run for ever
    // Zero means no injected failure. SlaveErrno hits I2C_SLAVE but not I2C_SLAVE_FORCE; WakeErrno
    // hits writes to RegPwrMgmt1.
    int OpenErrno, SlaveErrno, WakeErrno;
    ReadFault ReadFaults[MaxReadFaults];
    int ReadFaultCount;
    long long LatencyNs;
    char LogPath[4096];
} cfg;

// ---------------------------------------------------------------- state

static struct {
    int Fd;
    int Addr;  // selected with I2C_SLAVE, -1 before
} nodes[MaxNodes];
// Entries 0 to nodeCount - 1 are in use, in no lasting order, because forgetNode moves the last
// one into the gap.
static int nodeCount;

// One register file serves all descriptors. Closing and reopening the node does not reset it; only
// powerOn does.
static uint8_t regs[256];
// Counts byte reads of any register that reached the right address, including those that then fail
// by injection. ReadFault ranges refer to these numbers.
static unsigned long long readCount;
static unsigned long long tickCount;

static int logFd = -1;
static char logBuf[LogCapacity];
static size_t logLen;

// Set at the very start of initialize, so that a call coming back into this library during set-up
// does not start it again.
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

// Filled by resolveReal. An entry stays NULL when the C library lacks that name, which is why
// callers test or replace some of them.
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

// RTLD_NEXT searches the objects loaded after this one. A plain lookup would find this library's
// own open or close, and the call would recurse for ever.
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
    // A C library without separate 64-bit names gets the plain functions instead.
    if (real.Open64 == NULL) real.Open64 = real.Open;
    if (real.Openat64 == NULL) real.Openat64 = real.Openat;
}

// ---------------------------------------------------------------- errors and logging

static void writeAll(int fd, const char* p, size_t n) {
    // A write may take only part of the buffer, so the loop goes on from where it stopped. An
    // interrupted write is retried; on any other error the rest is dropped without a report.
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

// Ends the process at once with _exit, so no exit handlers or destructors run. Being _Noreturn, it
// lets the parsers below finish on it without returning a value.
static _Noreturn void configError(const char* what, const char* value) {
    char msg[512];
    const int n = snprintf(msg, sizeof msg, "mpu6050-sim: %s: bad value '%s'\n", what, value);
    writeAll(STDERR_FILENO, msg, n > 0 ? (size_t)n : 0);
    _exit(SimExitStatus);
}

// errno is put back because this runs inside interposed calls whose errno the client may look at.
// The buffer is emptied even when the write failed, so logging can go on.
static void logFlush(void) {
    if (logFd >= 0 && logLen > 0) {
        const int saved = errno;
        writeAll(logFd, logBuf, logLen);
        logLen = 0;
        errno = saved;
    }
}

static const char* errName(int code) {
    if (code == 0) return "ok";
    // The GNU function returns NULL for a number it does not know.
    const char* name = strerrorname_np(code);
    return name != NULL ? name : "E?";
}

// One line: "<monotonic s.ns> <kind> <reg> <value> <result>"; reg and value are
// "-" (negative) where they do not apply.
static void logLine(const char* kind, int reg, int value, int decimalValue, int code) {
    if (logFd < 0) return;
    const int saved = errno;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // A line is well under 128 bytes, so making this much room first means snprintf does not cut
    // it short and logLen stays within the buffer.
    if (LogCapacity - logLen < 128) logFlush();
    char regText[16] = "-";
    char valueText[24] = "-";
    if (reg >= 0) snprintf(regText, sizeof regText, "0x%02x", reg);
    // Decimal is used for descriptors and tick counts, hexadecimal for register bytes.
    if (value >= 0) snprintf(valueText, sizeof valueText, decimalValue ? "%d" : "0x%02x", value);
    const int n = snprintf(logBuf + logLen, LogCapacity - logLen, "%lld.%09ld %s %s %s %s\n",
                           (long long)now.tv_sec, now.tv_nsec, kind, regText, valueText, errName(code));
    if (n > 0) logLen += (size_t)n;
    errno = saved;
}

// ---------------------------------------------------------------- parsing

static int parseErrno(const char* what, const char* text) {
    char* end = NULL;
    // Base 0 takes decimal, 0x and leading-zero octal. A name such as EIO consumes no characters,
    // leaves end at text and falls through to the search by name, which on Linux stops at code 5.
    const long num = strtol(text, &end, 0);
    if (end != text && *end == '\0' && num > 0 && num < 4096) return (int)num;
    for (int code = 1; code < 4096; ++code) {
        const char* name = strerrorname_np(code);
        if (name != NULL && strcmp(name, text) == 0) return code;
    }
    configError(what, text);
}

// With rest given, parsing stops after the number and the caller checks what follows: for "10,-5"
// the result is 10 and rest points at ",-5". With rest NULL the whole text must be a number.
// Infinity and NaN are refused in both cases.
static double parseDouble(const char* what, const char* text, char** rest) {
    char* end = NULL;
    const double v = strtod(text, &end);
    if (end == text || !isfinite(v)) configError(what, text);
    if (rest != NULL) {
        *rest = end;
    } else if (*end != '\0') {
        configError(what, text);
    }
    return v;
}

static long long parseInt(const char* what, const char* text, long long lo, long long hi) {
    char* end = NULL;
    // strtoll reports overflow only through errno, so an old value must be cleared first.
    errno = 0;
    const long long v = strtoll(text, &end, 0);
    if (end == text || *end != '\0' || errno != 0 || v < lo || v > hi) configError(what, text);
    return v;
}

static int rangeCode(const char* what, const char* text, const int* ranges) {
    const long long v = parseInt(what, text, 0, 100000);
    for (int i = 0; i < 4; ++i) {
        // The position in the table becomes the full-scale field in bits 4 and 3: an accelerometer
        // range of 8 is at index 2 and gives 0x10.
        if (ranges[i] == v) return i << 3;
    }
    configError(what, text);
}

// "K", "K-L" or "K-" (from K on), then ":ERRNO"; several separated by commas.
static void parseReadFaults(const char* text) {
    // strtok_r and the cut at the colon write into the text, so they work on a copy. The original
    // stays whole for error messages and may belong to the environment.
    char copy[1024];
    if (strlen(text) >= sizeof copy) configError("MPU_SIM_READ_ERRNO", text);
    strcpy(copy, text);
    char* save = NULL;
    for (char* item = strtok_r(copy, ",", &save); item != NULL; item = strtok_r(NULL, ",", &save)) {
        char* colon = strchr(item, ':');
        // The errno part is compulsory, and an entry beyond MaxReadFaults ends the process instead
        // of being ignored.
        if (colon == NULL || cfg.ReadFaultCount == MaxReadFaults) configError("MPU_SIM_READ_ERRNO", text);
        *colon = '\0';
        ReadFault f = {0, 0, parseErrno("MPU_SIM_READ_ERRNO", colon + 1)};
        char* end = NULL;
        f.First = strtoull(item, &end, 10);
        if (end == item || f.First == 0) configError("MPU_SIM_READ_ERRNO", text);
        if (*end == '\0') {
            f.Last = f.First;
        } else if (*end == '-' && end[1] == '\0') {
            // An open range such as "5-:EIO" gets the largest possible end, so each read from the
            // fifth on fails.
            f.Last = ~0ULL;
        } else if (*end == '-') {
            char* end2 = NULL;
            // For "10-12" end points at the dash, so the second number starts one further on.
            // Reads 10, 11 and 12 then fail.
            f.Last = strtoull(end + 1, &end2, 10);
            if (*end2 != '\0' || f.Last < f.First) configError("MPU_SIM_READ_ERRNO", text);
        } else {
            configError("MPU_SIM_READ_ERRNO", text);
        }
        cfg.ReadFaults[cfg.ReadFaultCount++] = f;
    }
}

// "AX AY AZ T GX GY GZ [ACFG GCFG]", separated by blanks or commas.
static Sample parseSample(const char* what, const char* text) {
    // Both configuration bytes start at -1, so a line of seven numbers leaves the range registers
    // as they are.
    Sample s = {{0}, -1, -1};
    char copy[512];
    if (strlen(text) >= sizeof copy) configError(what, text);
    strcpy(copy, text);
    char* save = NULL;
    int n = 0;
    for (char* tok = strtok_r(copy, " \t,", &save); tok != NULL; tok = strtok_r(NULL, " \t,", &save), ++n) {
        if (n < 7) {
            // The limits allow a word to be written signed or as its raw bits: -1, 65535 and
            // 0xFFFF all store the same value.
            s.Words[n] = (int16_t)(uint16_t)parseInt(what, tok, -32768, 65535);
        } else if (n < 9) {
            const int b = (int)parseInt(what, tok, 0, 255);
            if (n == 7) {
                s.AccelCfg = b;
            } else {
                s.GyroCfg = b;
            }
        } else {
            configError(what, text);
        }
    }
    // Eight numbers would give an accelerometer configuration without the gyro's, so just seven or
    // nine are accepted.
    if (n != 7 && n != 9) configError(what, text);
    return s;
}

static void addSample(Sample s) {
    if (cfg.SampleCount == cfg.SampleCap) {
        // Capacity goes 64, 128, 256 and so on, which keeps the number of reallocations small for
        // long scripts.
        const size_t cap = cfg.SampleCap ? cfg.SampleCap * 2 : 64;
        Sample* grown = realloc(cfg.Samples, cap * sizeof *grown);
        if (grown == NULL) configError("samples", "out of memory");
        cfg.Samples = grown;
        cfg.SampleCap = cap;
    }
    cfg.Samples[cfg.SampleCount++] = s;
}

// still | tilt:ROLL,PITCH | rotate:x|y|z,DPS | wobble:DEG,SECONDS |
// fixed:AX,AY,AZ,T,GX,GY,GZ[,ACFG,GCFG] | script
static void parseMotion(const char* text) {
    const char* what = "MPU_SIM_MOTION";
    const char* colon = strchr(text, ':');
    // The length must be checked as well as the text: strncmp over nameLen characters alone would
    // accept a shortened name such as "til" for "tilt".
    const size_t nameLen = colon ? (size_t)(colon - text) : strlen(text);
    const char* args = colon ? colon + 1 : "";
    char* rest = NULL;
    if (strncmp(text, "still", nameLen) == 0 && nameLen == 5) {
        cfg.Motion = MotionStill;
    } else if (strncmp(text, "script", nameLen) == 0 && nameLen == 6) {
        cfg.Motion = MotionScript;
    } else if (strncmp(text, "tilt", nameLen) == 0 && nameLen == 4) {
        cfg.Motion = MotionTilt;
        cfg.Roll = parseDouble(what, args, &rest);
        if (*rest != ',') configError(what, text);
        cfg.Pitch = parseDouble(what, rest + 1, NULL);
    } else if (strncmp(text, "rotate", nameLen) == 0 && nameLen == 6) {
        cfg.Motion = MotionRotate;
        // The tests run left to right, so args[1] is read only once args[0] is known to be x, y or
        // z, and missing arguments are not read past their end.
        if (args[0] < 'x' || args[0] > 'z' || args[1] != ',') configError(what, text);
        cfg.Axis = args[0] - 'x';
        cfg.Rate = parseDouble(what, args + 2, NULL);
    } else if (strncmp(text, "wobble", nameLen) == 0 && nameLen == 6) {
        cfg.Motion = MotionWobble;
        cfg.Amplitude = parseDouble(what, args, &rest);
        if (*rest != ',') configError(what, text);
        cfg.Period = parseDouble(what, rest + 1, NULL);
        // sampleTick divides by the period, so zero must be stopped here.
        if (cfg.Period <= 0) configError(what, text);
    } else if (strncmp(text, "fixed", nameLen) == 0 && nameLen == 5) {
        cfg.Motion = MotionScript;
        // A fixed reading is a script with one sample, which sampleTick then repeats on each tick.
        // Samples collected so far, for example from the scenario file, are discarded.
        cfg.SampleCount = 0;
        addSample(parseSample(what, args));
    } else {
        configError(what, text);
    }
}

// Records that a motion was named, because MotionStill is zero and cannot be told from a setting
// that was not given.
static int motionSet;

// One setting by its name without the MPU_SIM_ prefix.
static void applySetting(const char* key, const char* value) {
    static const int accelRanges[4] = {2, 4, 8, 16};
    static const int gyroRanges[4] = {250, 500, 1000, 2000};
    if (strcmp(key, "DEVICE") == 0) {
        if (strlen(value) >= sizeof cfg.Device) configError("MPU_SIM_DEVICE", value);
        strcpy(cfg.Device, value);
    } else if (strcmp(key, "ADDRESS") == 0) {
        cfg.Address = (int)parseInt("MPU_SIM_ADDRESS", value, 0, 0x7f);
    } else if (strcmp(key, "MOTION") == 0) {
        parseMotion(value);
        motionSet = 1;
    } else if (strcmp(key, "ACCEL_RANGE") == 0) {
        cfg.AccelCfg = rangeCode("MPU_SIM_ACCEL_RANGE", value, accelRanges);
    } else if (strcmp(key, "GYRO_RANGE") == 0) {
        cfg.GyroCfg = rangeCode("MPU_SIM_GYRO_RANGE", value, gyroRanges);
    } else if (strcmp(key, "TEMP") == 0) {
        cfg.Temperature = parseDouble("MPU_SIM_TEMP", value, NULL);
    } else if (strcmp(key, "TICKS") == 0) {
        cfg.TickLimit = (unsigned long long)parseInt("MPU_SIM_TICKS", value, 0, 1LL << 62);
    } else if (strcmp(key, "OPEN_ERRNO") == 0) {
        cfg.OpenErrno = parseErrno("MPU_SIM_OPEN_ERRNO", value);
    } else if (strcmp(key, "SLAVE_ERRNO") == 0) {
        cfg.SlaveErrno = parseErrno("MPU_SIM_SLAVE_ERRNO", value);
    } else if (strcmp(key, "WAKE_ERRNO") == 0) {
        cfg.WakeErrno = parseErrno("MPU_SIM_WAKE_ERRNO", value);
    } else if (strcmp(key, "READ_ERRNO") == 0) {
        // A later list replaces the earlier one instead of adding to it, so the environment can
        // override the scenario file.
        cfg.ReadFaultCount = 0;
        parseReadFaults(value);
    } else if (strcmp(key, "LATENCY_US") == 0) {
        const double us = parseDouble("MPU_SIM_LATENCY_US", value, NULL);
        if (us < 0 || us > 1e9) configError("MPU_SIM_LATENCY_US", value);
        // Fractions of a microsecond are kept to the nanosecond: 62.5 becomes 62500. The limit
        // above is 1000 seconds.
        cfg.LatencyNs = llround(us * 1000);
    } else if (strcmp(key, "LOG") == 0) {
        if (strlen(value) >= sizeof cfg.LogPath) configError("MPU_SIM_LOG", value);
        strcpy(cfg.LogPath, value);
    } else {
        // An unknown key in the scenario file stops the process, so a misspelt setting does not
        // pass unnoticed.
        configError("setting", key);
    }
}

// Cuts trailing blanks by writing into the caller's buffer and returns a pointer inside it, so the
// argument must be writable and outlive the result.
static char* trim(char* s) {
    while (*s == ' ' || *s == '\t') ++s;
    size_t n = strlen(s);
    while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\t' || s[n - 1] == '\r' || s[n - 1] == '\n'))
        s[--n] = '\0';
    return s;
}

// Lines "KEY=VALUE" (the variable names without MPU_SIM_), "sample ..." and
// "# comments".
static void readScenario(const char* path) {
    // The "e" opens the file close-on-exec, so a child started meanwhile does not inherit it.
    FILE* f = fopen(path, "re");
    if (f == NULL) configError("MPU_SIM_SCENARIO (cannot open)", path);
    char line[1024];
    while (fgets(line, sizeof line, f) != NULL) {
        char* s = trim(line);
        if (*s == '\0' || *s == '#') continue;
        // The blank after the word is required, so a key that merely begins with "sample" is still
        // treated as a setting.
        if (strncmp(s, "sample", 6) == 0 && (s[6] == ' ' || s[6] == '\t')) {
            addSample(parseSample("MPU_SIM_SCENARIO sample", s + 7));
            continue;
        }
        char* eq = strchr(s, '=');
        if (eq == NULL) configError("MPU_SIM_SCENARIO line", s);
        *eq = '\0';
        // Only the first equals sign splits the line, and blanks around it are dropped: "TEMP =
        // 30" sets TEMP to "30".
        applySetting(trim(s), trim(eq + 1));
    }
    fclose(f);
}

static void readEnvironment(void) {
    static const char* const keys[] = {"DEVICE",     "ADDRESS",    "MOTION",     "ACCEL_RANGE", "GYRO_RANGE",
                                       "TEMP",       "TICKS",      "OPEN_ERRNO", "SLAVE_ERRNO", "WAKE_ERRNO",
                                       "READ_ERRNO", "LATENCY_US", "LOG"};
    for (size_t i = 0; i < sizeof keys / sizeof keys[0]; ++i) {
        char name[64];
        snprintf(name, sizeof name, "MPU_SIM_%s", keys[i]);
        const char* v = getenv(name);
        // A variable that is set but empty still counts as given, so it reaches applySetting and
        // may be refused there as a bad value.
        if (v != NULL) applySetting(keys[i], v);
    }
}

// ---------------------------------------------------------------- the sensor

static void powerOn(void) {
    // Runs at set-up and on a device reset. It restores the configured ranges and the sleep bit
    // but not readCount or tickCount, so a reset does not rewind the motion profile.
    memset(regs, 0, sizeof regs);
    regs[RegPwrMgmt1] = PwrSleep;
    // Fixed identity value, independent of the bus address in cfg.Address.
    regs[RegWhoAmI] = 0x68;
    regs[RegAccelConfig] = (uint8_t)cfg.AccelCfg;
    regs[RegGyroConfig] = (uint8_t)cfg.GyroCfg;
}

static void putWord(int reg, int16_t v) {
    // High byte at the lower address. The cast to unsigned gives negative values a defined bit
    // pattern: -2 is 0xFFFE and is stored as 0xFF, 0xFE.
    regs[reg] = (uint8_t)((uint16_t)v >> 8);
    regs[reg + 1] = (uint8_t)((uint16_t)v & 0xff);
}

// Limits to the 16-bit range instead of wrapping. At 131 counts per °/s, 300 °/s would be 39300
// and reads as 32767.
static int16_t toWord(double v) {
    if (v >= 32767) return 32767;
    if (v <= -32768) return -32768;
    return (int16_t)lround(v);
}

// Attitude (roll φ, pitch θ, yaw rate ψ') and Euler rates turned into what the
// sensor measures: gravity in the sensor frame and body rates.
static void putMotion(double roll, double pitch, double rollRate, double pitchRate, double yawRate) {
    const double rad = M_PI / 180;
    const double phi = roll * rad, theta = pitch * rad;
    // A level sensor gives 0, 0, 1, so Z reads 16384 on the 2 g range. A roll of 90° moves the
    // whole of gravity to Y.
    const double g[3] = {-sin(theta), sin(phi) * cos(theta), cos(phi) * cos(theta)};
    const double w[3] = {
        rollRate - yawRate * sin(theta),
        pitchRate * cos(phi) + yawRate * sin(phi) * cos(theta),
        -pitchRate * sin(phi) + yawRate * cos(phi) * cos(theta),
    };
    // The ranges come from the registers and not from cfg, so a range written by the client scales
    // the next tick's values.
    const double aLsb = AccelLsb[(regs[RegAccelConfig] & FullScaleMask) >> 3];
    const double gLsb = GyroLsb[(regs[RegGyroConfig] & FullScaleMask) >> 3];
    for (int i = 0; i < 3; ++i) {
        putWord(RegAccelXOut + 2 * i, toWord(g[i] * aLsb));
        putWord(RegGyroXOut + 2 * i, toWord(w[i] * gLsb));
    }
    // Inverse of the sensor's formula, raw / 340 + 36.53: 25 °C gives -11.53 * 340, stored as
    // -3920.
    putWord(RegTempOut, toWord((cfg.Temperature - 36.53) * 340));
}

// A new sample in the data registers: the start of tick n (1-based).
static void sampleTick(unsigned long long n) {
    // The caller has already counted the tick, so profile time and script position move on during
    // sleep.
    if (regs[RegPwrMgmt1] & PwrSleep) return;  // asleep: the registers keep their values
    // The first tick is at time 0 and tick 1001 at one second.
    const double t = (double)(n - 1) * TickSeconds;
    switch (cfg.Motion) {
        case MotionStill: putMotion(0, 0, 0, 0, 0); break;
        case MotionTilt: putMotion(cfg.Roll, cfg.Pitch, 0, 0, 0); break;
        case MotionRotate: {
            // Angle reached so far, kept within one turn: at 90 °/s it is 90° on tick 1001.
            const double angle = fmod(cfg.Rate * t, 360.0);
            if (cfg.Axis == 0) putMotion(angle, 0, cfg.Rate, 0, 0);
            if (cfg.Axis == 1) putMotion(0, angle, 0, cfg.Rate, 0);
            // Turning about the vertical leaves gravity unchanged, so only the rate is passed and
            // not the angle.
            if (cfg.Axis == 2) putMotion(0, 0, 0, 0, cfg.Rate);
            break;
        }
        case MotionWobble: {
            // The sensor's axis circles the vertical: a cone of the given half-angle.
            const double w = 2 * M_PI / cfg.Period;
            const double a = cfg.Amplitude;
            // The two rates are the time derivatives of the two angles. As a is in degrees and w
            // in radians per second, they come out in °/s: 10° over 2 s peaks near 31.4.
            putMotion(a * sin(w * t), a * cos(w * t), a * w * cos(w * t), -a * w * sin(w * t), 0);
            break;
        }
        case MotionScript: {
            // A script without samples leaves the data registers as they were.
            if (cfg.SampleCount == 0) break;
            // After the end of the script the last sample is held: with three samples, tick 5 uses
            // index 2.
            const size_t i = n - 1 < cfg.SampleCount ? (size_t)(n - 1) : cfg.SampleCount - 1;
            const Sample* s = &cfg.Samples[i];
            for (int k = 0; k < 3; ++k) {
                putWord(RegAccelXOut + 2 * k, s->Words[k]);
                putWord(RegGyroXOut + 2 * k, s->Words[4 + k]);
            }
            putWord(RegTempOut, s->Words[3]);
            // Sample words are raw register values and are not rescaled by these bytes; the client
            // sees the new range together with the words.
            if (s->AccelCfg >= 0) regs[RegAccelConfig] = (uint8_t)s->AccelCfg;
            if (s->GyroCfg >= 0) regs[RegGyroConfig] = (uint8_t)s->GyroCfg;
            break;
        }
    }
}

// ---------------------------------------------------------------- set-up

static void initialize(void) {
    if (initialized) return;
    initialized = 1;
    // Must come first, because the log set-up below and any interposed call made meanwhile need
    // the real functions.
    resolveReal();
    // Defaults are set first, then the scenario file, then the environment, so each later source
    // overrides the earlier one. Fields not set here start at zero.
    strcpy(cfg.Device, "/dev/i2c-1");
    cfg.Address = 0x68;
    cfg.Temperature = 25.0;
    const char* scenario = getenv("MPU_SIM_SCENARIO");
    if (scenario != NULL && *scenario != '\0') readScenario(scenario);
    readEnvironment();
    if (!motionSet) cfg.Motion = cfg.SampleCount > 0 ? MotionScript : MotionStill;
    // Must follow all settings, since it copies the configured ranges into the registers.
    powerOn();
    if (cfg.LogPath[0] != '\0') {
        // Uses the real function so that the log path is not compared with the device path.
        int fd = real.Open(cfg.LogPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) configError("MPU_SIM_LOG (cannot open)", cfg.LogPath);
        if (fd <= STDERR_FILENO) {
            // Never take the place of a closed standard descriptor.
            const int high = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
            real.Close(fd);
            fd = high;
        }
        logFd = fd;
    }
}

// Runs before main. Constructors of other libraries may call in earlier still, so the interposed
// functions also start the set-up when they find it undone.
__attribute__((constructor)) static void simStart(void) { initialize(); }

// Covers a normal exit. The tick limit leaves through _exit, which skips destructors, and flushes
// for itself.
__attribute__((destructor)) static void simStop(void) { logFlush(); }

// ---------------------------------------------------------------- the device node

static int findNode(int fd) {
    for (int i = 0; i < nodeCount; ++i) {
        if (nodes[i].Fd == fd) return i;
    }
    return -1;
}

// Fills the gap with the last entry, so an index from findNode is good only until the next
// removal.
static void forgetNode(int i) { nodes[i] = nodes[--nodeCount]; }

static int isDevice(const char* path) {
    if (!initialized) initialize();
    // The comparison is by exact text: another spelling of the same path, or a link to it, goes to
    // the C library.
    return path != NULL && strcmp(path, cfg.Device) == 0;
}

static int openDevice(int flags) {
    if (cfg.OpenErrno != 0) {
        logLine("open", -1, -1, 0, cfg.OpenErrno);
        // Flushed at once, since no descriptor exists whose close would do it.
        logFlush();
        errno = cfg.OpenErrno;
        return -1;
    }
    if (nodeCount == MaxNodes) {
        logLine("open", -1, -1, 0, EMFILE);
        errno = EMFILE;
        return -1;
    }
    // The memfd makes the kernel reserve a real number, so no other file gets it while the node is
    // open, and close and dup work on it as usual.
    const int fd = memfd_create("mpu6050-sim", (flags & O_CLOEXEC) ? MFD_CLOEXEC : 0U);
    if (fd < 0) {
        const int code = errno;
        logLine("open", -1, -1, 0, code);
        errno = code;
        return -1;
    }
    nodes[nodeCount].Fd = fd;
    // No configured address is negative, so transfers fail with ENXIO until an address has been
    // selected.
    nodes[nodeCount].Addr = -1;
    ++nodeCount;
    logLine("open", -1, fd, 1, 0);
    return fd;
}

// Waits for an absolute time counted from before the transfer, so the transfer's own work is part
// of the latency and a wait restarted after a signal does not grow longer.
static void busDelay(const struct timespec* start) {
    struct timespec until = *start;
    until.tv_sec += (time_t)(cfg.LatencyNs / 1000000000);
    until.tv_nsec += (long)(cfg.LatencyNs % 1000000000);
    // Both parts are below one second, so a single carry is enough: 0.9 s plus 0.3 s becomes one
    // second and 0.2 s.
    if (until.tv_nsec >= 1000000000) {
        until.tv_nsec -= 1000000000;
        ++until.tv_sec;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, NULL) == EINTR) {
    }
}

static int readFaultFor(unsigned long long n) {
    for (int i = 0; i < cfg.ReadFaultCount; ++i) {
        // The first matching entry wins, so where ranges overlap the order in the setting decides.
        if (n >= cfg.ReadFaults[i].First && n <= cfg.ReadFaults[i].Last) return cfg.ReadFaults[i].Code;
    }
    return 0;
}

static int fail(int code) {
    errno = code;
    return -1;
}

// One SMBus transfer; returns 0 or an errno.
static int smbusTransfer(int node, struct i2c_smbus_ioctl_data* args) {
    if (args->read_write != I2C_SMBUS_READ && args->read_write != I2C_SMBUS_WRITE) return EINVAL;
    if (args->size != I2C_SMBUS_BYTE_DATA) return EOPNOTSUPP;
    if (args->data == NULL) return EINVAL;
    if (nodes[node].Addr != cfg.Address) return ENXIO;  // nobody answers at that address
    const uint8_t reg = args->command;
    if (args->read_write == I2C_SMBUS_WRITE) {
        // Fails each write to this register, a device reset included, and leaves the sensor asleep
        // if it was.
        if (reg == RegPwrMgmt1 && cfg.WakeErrno != 0) return cfg.WakeErrno;
        const uint8_t v = args->data->byte;
        if (reg == RegPwrMgmt1 && (v & PwrDeviceReset)) {
            // The reset replaces the write, so the reset bit is not stored and reads back as
            // clear.
            powerOn();
        } else if (reg != RegWhoAmI && (reg < RegAccelXOut || reg > RegGyroXOut + 5)) {
            regs[reg] = v;
        }
        return 0;
    }
    // Numbered before the fault check, so a failing read uses up its number and a retry is the
    // next one.
    const unsigned long long n = ++readCount;
    if (reg == RegTempOut) {
        // The driver reads the temperature first: a tick starts here.
        ++tickCount;
        // With a limit of 3, three ticks are answered and the fourth temperature read ends the
        // process with status 0.
        if (cfg.TickLimit != 0 && tickCount > cfg.TickLimit) {
            // Logs the number of completed ticks, one less than the counter, limited to what an
            // int can hold.
            logLine("exit", -1, (int)(tickCount - 1 > 0x7fffffff ? 0x7fffffff : tickCount - 1), 1, 0);
            logFlush();
            _exit(0);
        }
        sampleTick(tickCount);
        if (logFd >= 0) logFlush();  // at most one tick of log is lost if the process is killed
    }
    // Checked after the tick has started: a temperature read that fails still moves time on and
    // updates the registers. The caller's data byte is left untouched.
    const int code = cfg.ReadFaultCount ? readFaultFor(n) : 0;
    if (code != 0) return code;
    args->data->byte = regs[reg];
    return 0;
}

static int deviceIoctl(int node, unsigned long request, void* arg) {
    switch (request) {
        case I2C_SLAVE:
        case I2C_SLAVE_FORCE: {
            // The address itself is carried in the pointer argument; nothing is dereferenced.
            const unsigned long addr = (unsigned long)arg;
            int code = 0;
            if (addr > 0x7f) {
                code = EINVAL;
            } else if (request == I2C_SLAVE && cfg.SlaveErrno != 0) {
                code = cfg.SlaveErrno;
            } else {
                // Selection succeeds for any 7-bit address, and a wrong one shows only at the
                // first transfer. When selection fails, the earlier address stays in force.
                nodes[node].Addr = (int)addr;
            }
            logLine("slave", (int)(addr & 0xff), -1, 0, code);
            return code ? fail(code) : 0;
        }
        case I2C_SMBUS: {
            struct i2c_smbus_ioctl_data* args = arg;
            if (args == NULL) return fail(EFAULT);
            struct timespec start;
            if (cfg.LatencyNs > 0) clock_gettime(CLOCK_MONOTONIC, &start);
            const int code = smbusTransfer(node, args);
            if (cfg.LatencyNs > 0) busDelay(&start);
            if (logFd >= 0) {
                const int isRead = args->read_write == I2C_SMBUS_READ;
                // A failed read has no value and is logged as "-", while a failed write still
                // shows the byte the client tried to send.
                const int value = args->data == NULL || (isRead && code != 0) ? -1 : args->data->byte;
                logLine(isRead ? "read" : "write", args->command, value, 0, code);
            }
            return code ? fail(code) : 0;
        }
        case I2C_FUNCS:
            if (arg == NULL) return fail(EFAULT);
            *(unsigned long*)arg = I2C_FUNC_SMBUS_BYTE_DATA;
            logLine("ioctl", -1, -1, 0, 0);
            return 0;
        // Accepted so that client set-up code carries on, but none of them changes how transfers
        // behave.
        case I2C_RETRIES:
        case I2C_TIMEOUT:
        case I2C_TENBIT:
        case I2C_PEC: logLine("ioctl", -1, -1, 0, 0); return 0;
        default: logLine("ioctl", -1, -1, 0, ENOTTY); return fail(ENOTTY);
    }
}

// ---------------------------------------------------------------- interposed calls

static int modeNeeded(int flags) { return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE; }

// A macro because va_start has to run in the variadic function itself. The mode is fetched only
// when the flags promise one, as reading an argument that was not passed is undefined. O_TMPFILE
// shares bits with O_DIRECTORY, so modeNeeded compares the full pattern.
#define MODE_ARG(flags, mode)            \
    do {                                 \
        if (modeNeeded(flags)) {         \
            va_list ap;                  \
            va_start(ap, flags);         \
            (mode) = va_arg(ap, mode_t); \
            va_end(ap);                  \
        }                                \
    } while (0)

int open(const char* path, int flags, ...) {
    mode_t mode = 0;
    MODE_ARG(flags, mode);
    if (isDevice(path)) return openDevice(flags);
    // The mode is passed on even when it is 0 and unneeded; the C library looks at it only for
    // flags that create a file.
    return real.Open(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    mode_t mode = 0;
    MODE_ARG(flags, mode);
    if (isDevice(path)) return openDevice(flags);
    return real.Open64(path, flags, mode);
}

// The directory descriptor plays no part in recognising the device, as only the path text is
// compared.
int openat(int dirfd, const char* path, int flags, ...) {
    mode_t mode = 0;
    MODE_ARG(flags, mode);
    if (isDevice(path)) return openDevice(flags);
    return real.Openat(dirfd, path, flags, mode);
}

int openat64(int dirfd, const char* path, int flags, ...) {
    mode_t mode = 0;
    MODE_ARG(flags, mode);
    if (isDevice(path)) return openDevice(flags);
    return real.Openat64(dirfd, path, flags, mode);
}

// glibc's fortified headers turn some open calls into this name, so without it those calls would
// bypass the device. It takes no mode; if the C library lacks the function, plain open does the
// work.
int __open_2(  // NOLINT(readability-identifier-naming): the C library's name
    const char* path, int flags) {
    if (isDevice(path)) return openDevice(flags);
    return real.OpenFortified ? real.OpenFortified(path, flags) : real.Open(path, flags);
}

int __open64_2(  // NOLINT(readability-identifier-naming): the C library's name
    const char* path, int flags) {
    if (isDevice(path)) return openDevice(flags);
    return real.Open64Fortified ? real.Open64Fortified(path, flags) : real.Open64(path, flags);
}

int __openat_2(  // NOLINT(readability-identifier-naming): the C library's name
    int dirfd, const char* path, int flags) {
    if (isDevice(path)) return openDevice(flags);
    return real.OpenatFortified ? real.OpenatFortified(dirfd, path, flags) : real.Openat(dirfd, path, flags);
}

int __openat64_2(  // NOLINT(readability-identifier-naming): the C library's name
    int dirfd, const char* path, int flags) {
    if (isDevice(path)) return openDevice(flags);
    return real.Openat64Fortified ? real.Openat64Fortified(dirfd, path, flags)
                                  : real.Openat64(dirfd, path, flags);
}

int ioctl(int fd, unsigned long request, ...) {
    va_list ap;
    va_start(ap, request);
    // Requests are assumed to carry at most one pointer-sized argument, which is handed on
    // unchanged for descriptors that are not the device.
    void* arg = va_arg(ap, void*);
    va_end(ap);
    if (nodeCount > 0) {
        const int node = findNode(fd);
        if (node >= 0) return deviceIoctl(node, request, arg);
    }
    // The pointer is still NULL if another library calls in before the constructor has run.
    if (real.Ioctl == NULL) initialize();
    if (real.Ioctl == NULL) return fail(ENOSYS);
    return real.Ioctl(fd, request, arg);
}

int close(int fd) {
    if (real.Close == NULL) initialize();
    if (real.Close == NULL) return fail(ENOSYS);
    if (nodeCount > 0) {
        const int node = findNode(fd);
        if (node >= 0) {
            // Forgotten before the real close, because the kernel may give the same number to the
            // next file opened, which must not be taken for the device.
            forgetNode(node);
            const int rc = real.Close(fd);
            // errno is read straight after the call, before logging can make calls of its own.
            const int code = rc == 0 ? 0 : errno;
            logLine("close", -1, fd, 1, code);
            logFlush();
            return code ? fail(code) : 0;
        }
    }
    return real.Close(fd);
}

// A descriptor replaced by dup2/dup3 is no longer the device.
int dup2(int oldfd, int newfd) {
    if (real.Dup2 == NULL) initialize();
    if (real.Dup2 == NULL) return fail(ENOSYS);
    const int rc = real.Dup2(oldfd, newfd);
    // With equal numbers dup2 changes nothing, so the descriptor remains the device. A failed call
    // also leaves newfd open and tracked.
    if (rc >= 0 && oldfd != newfd && nodeCount > 0) {
        const int node = findNode(newfd);
        if (node >= 0) forgetNode(node);
    }
    return rc;
}

int dup3(int oldfd, int newfd, int flags) {
    if (real.Dup3 == NULL) initialize();
    if (real.Dup3 == NULL) return fail(ENOSYS);
    const int rc = real.Dup3(oldfd, newfd, flags);
    // No test for equal numbers is needed here, since dup3 refuses them with EINVAL.
    if (rc >= 0 && nodeCount > 0) {
        const int node = findNode(newfd);
        if (node >= 0) forgetNode(node);
    }
    return rc;
}
