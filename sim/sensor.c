// The chip itself: a 256-byte register file that powers on asleep, answers
// SMBus byte-data transfers at its address and, at each tick start, takes a
// new sample from the motion source (a profile turned into raw words with the
// current full scale, or the scenario's samples).

#include <errno.h>
#include <linux/i2c.h>
#include <math.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "sim.h"

enum {
    RegGyroConfig = 0x1B,
    RegAccelConfig = 0x1C,
    RegAccelXOut = 0x3B,
    RegTempOut = 0x41,
    RegGyroXOut = 0x43,
    RegPwrMgmt1 = 0x6B,
    RegWhoAmI = 0x75,
    PwrSleep = 0x40,
    PwrDeviceReset = 0x80,
    FullScaleMask = 0x18,
};

static const double TickSeconds = 0.001;  // profile time advances this much per tick
static const double AccelLsb[4] = {16384, 8192, 4096, 2048};
static const double GyroLsb[4] = {131, 65.5, 32.8, 16.4};

// The chip's bandwidth with the low-pass filter the monitor leaves at its
// power-on setting (260 Hz acceleration, 256 Hz rate): the noise per sample
// is the density times its square root.
static const double AccelBandwidth = 260;
static const double GyroBandwidth = 256;
static const double TempWobbleSeconds = 20;     // period of the die temperature's swing
static const double StandardGravity = 9.80665;  // m/s² per g

// The positions motion's orientations, (roll, pitch) in degrees: +z, +y,
// -z, -y, +x and -x up in turn, roll carried on past 180 so that each turn
// to the next is the shortest.
static const double Positions[6][2] = {{0, 0}, {90, 0}, {180, 0}, {270, 0}, {360, -90}, {360, 90}};

static const Settings* cfg;
static uint8_t regs[256];
static unsigned long long readCount;
static unsigned long long tickCount;
static unsigned long long rng;  // xorshift64* state, from the seed
static double gyroOffset[3];    // °/s, drawn once at power-on
static double startSeconds;     // the monotonic clock when the sensor started

// A reproducible sequence from the seed: xorshift64*, then uniform in (0, 1).
static double uniform(void) {
    rng ^= rng >> 12;
    rng ^= rng << 25;
    rng ^= rng >> 27;
    return ((double)((rng * 0x2545F4914F6CDD1DULL) >> 11) + 0.5) / 9007199254740992.0;
}

// Standard normal (Box-Muller).
static double normal(void) {
    const double u = uniform(), v = uniform();
    return sqrt(-2 * log(u)) * cos(2 * M_PI * v);
}

static void powerOn(void) {
    memset(regs, 0, sizeof regs);
    regs[RegPwrMgmt1] = PwrSleep;
    regs[RegWhoAmI] = 0x68;
    regs[RegAccelConfig] = (uint8_t)cfg->AccelCfg;
    regs[RegGyroConfig] = (uint8_t)cfg->GyroCfg;
}

void SensorStart(const Settings* settings) {
    cfg = settings;
    rng = settings->Seed * 0x9E3779B97F4A7C15ULL + 0x2545F4914F6CDD1DULL;
    if (rng == 0) rng = 1;
    for (int i = 0; i < 3; ++i) gyroOffset[i] = (2 * uniform() - 1) * settings->GyroOffset;
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    startSeconds = (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
    powerOn();
}

static int16_t wordAt(int reg) { return (int16_t)(uint16_t)(regs[reg] << 8 | regs[reg + 1]); }
static void putWord(int reg, int16_t v);
static int16_t toWord(double v);

// What a real chip adds to the motion: white noise of the configured density
// on every axis, each rate axis' zero-rate offset, and a slow swing of the
// die temperature. Off (nothing drawn) when every figure is 0, so the words
// stay exact.
static void addNoise(unsigned long long n) {
    if (cfg->AccelNoise == 0 && cfg->GyroNoise == 0 && cfg->GyroOffset == 0 && cfg->TempWobble == 0) return;
    const double aLsb = AccelLsb[(regs[RegAccelConfig] & FullScaleMask) >> 3];
    const double gLsb = GyroLsb[(regs[RegGyroConfig] & FullScaleMask) >> 3];
    const double aSigma = cfg->AccelNoise * 1e-6 * sqrt(AccelBandwidth) * aLsb;
    const double gSigma = cfg->GyroNoise * sqrt(GyroBandwidth) * gLsb;
    for (int i = 0; i < 3; ++i) {
        const int a = RegAccelXOut + 2 * i, g = RegGyroXOut + 2 * i;
        putWord(a, toWord(wordAt(a) + aSigma * normal()));
        putWord(g, toWord(wordAt(g) + gyroOffset[i] * gLsb + gSigma * normal()));
    }
    const double t = (double)(n - 1) * TickSeconds;
    const double swing = cfg->TempWobble * sin(2 * M_PI * t / TempWobbleSeconds);
    putWord(RegTempOut, toWord(wordAt(RegTempOut) + swing * 340 + 0.5 * normal()));
}

// A machine's vibration: the profile's sines added to the acceleration.
// Unlike the motions, which advance a millisecond a tick, they run on the
// monotonic clock (read through the vDSO, no system call), as a machine
// does whatever the group rate: the view, which measures the rate, must
// find them at their frequency.
static void addVibration(void) {
    if (cfg->VibrationCount == 0) return;
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const double t = (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9 - startSeconds;
    const double aLsb = AccelLsb[(regs[RegAccelConfig] & FullScaleMask) >> 3];
    for (int i = 0; i < cfg->VibrationCount; ++i) {
        const Vibration* v = &cfg->Vibrations[i];
        const int reg = RegAccelXOut + 2 * v->Axis;
        putWord(reg, toWord(wordAt(reg) + v->Amplitude * aLsb * sin(2 * M_PI * v->Hz * t)));
    }
}

// The accelerometer's own errors, on what the motion and the vibration
// make: each axis reads Scale * a + Offset. Nothing is done with the
// defaults, so the words stay exact.
static void addAccelErrors(void) {
    const double aLsb = AccelLsb[(regs[RegAccelConfig] & FullScaleMask) >> 3];
    for (int i = 0; i < 3; ++i) {
        if (cfg->AccelScale[i] == 1 && cfg->AccelOffset[i] == 0) continue;
        const int reg = RegAccelXOut + 2 * i;
        putWord(reg, toWord(wordAt(reg) * cfg->AccelScale[i] + cfg->AccelOffset[i] / StandardGravity * aLsb));
    }
}

static void putWord(int reg, int16_t v) {
    regs[reg] = (uint8_t)((uint16_t)v >> 8);
    regs[reg + 1] = (uint8_t)((uint16_t)v & 0xff);
}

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
    const double g[3] = {-sin(theta), sin(phi) * cos(theta), cos(phi) * cos(theta)};
    const double w[3] = {
        rollRate - yawRate * sin(theta),
        pitchRate * cos(phi) + yawRate * sin(phi) * cos(theta),
        -pitchRate * sin(phi) + yawRate * cos(phi) * cos(theta),
    };
    const double aLsb = AccelLsb[(regs[RegAccelConfig] & FullScaleMask) >> 3];
    const double gLsb = GyroLsb[(regs[RegGyroConfig] & FullScaleMask) >> 3];
    for (int i = 0; i < 3; ++i) {
        putWord(RegAccelXOut + 2 * i, toWord(g[i] * aLsb));
        putWord(RegGyroXOut + 2 * i, toWord(w[i] * gLsb));
    }
    putWord(RegTempOut, toWord((cfg->Temperature - 36.53) * 340));
}

// A new sample in the data registers: the start of tick n (1-based).
static void sampleTick(unsigned long long n) {
    if (regs[RegPwrMgmt1] & PwrSleep) return;  // asleep: the registers keep their values
    const double t = (double)(n - 1) * TickSeconds;
    switch (cfg->Motion) {
        case MotionStill: putMotion(0, 0, 0, 0, 0); break;
        case MotionTilt: putMotion(cfg->Roll, cfg->Pitch, 0, 0, 0); break;
        case MotionRotate: {
            const double angle = fmod(cfg->Rate * t, 360.0);
            if (cfg->Axis == 0) putMotion(angle, 0, cfg->Rate, 0, 0);
            if (cfg->Axis == 1) putMotion(0, angle, 0, cfg->Rate, 0);
            if (cfg->Axis == 2) putMotion(0, 0, 0, 0, cfg->Rate);
            break;
        }
        case MotionWobble: {
            // The sensor's axis circles the vertical: a cone of the given half-angle.
            const double w = 2 * M_PI / cfg->Period;
            const double a = cfg->Amplitude;
            putMotion(a * sin(w * t), a * cos(w * t), a * w * cos(w * t), -a * w * sin(w * t), 0);
            break;
        }
        case MotionPositions: {
            // Held for Hold s, then turned to the next over Move s at a
            // steady rate; the last one held for ever.
            const double cycle = cfg->Hold + cfg->Move;
            const double k = floor(t / cycle);
            const int at = k >= 5 ? 5 : (int)k;
            const double into = t - k * cycle;
            const double* p = Positions[at];
            if (at == 5 || into < cfg->Hold) {
                putMotion(p[0], p[1], 0, 0, 0);
                break;
            }
            const double* next = Positions[at + 1];
            const double f = (into - cfg->Hold) / cfg->Move;
            const double rollRate = (next[0] - p[0]) / cfg->Move, pitchRate = (next[1] - p[1]) / cfg->Move;
            putMotion(p[0] + f * (next[0] - p[0]), p[1] + f * (next[1] - p[1]), rollRate, pitchRate, 0);
            break;
        }
        case MotionScript: {
            if (cfg->SampleCount == 0) break;
            const size_t i = n - 1 < cfg->SampleCount ? (size_t)(n - 1) : cfg->SampleCount - 1;
            const Sample* s = &cfg->Samples[i];
            for (int k = 0; k < 3; ++k) {
                putWord(RegAccelXOut + 2 * k, s->Words[k]);
                putWord(RegGyroXOut + 2 * k, s->Words[4 + k]);
            }
            putWord(RegTempOut, s->Words[3]);
            if (s->AccelCfg >= 0) regs[RegAccelConfig] = (uint8_t)s->AccelCfg;
            if (s->GyroCfg >= 0) regs[RegGyroConfig] = (uint8_t)s->GyroCfg;
            break;
        }
    }
    addVibration();
    addAccelErrors();
    addNoise(n);
}

static int readFaultFor(unsigned long long n) {
    for (int i = 0; i < cfg->ReadFaultCount; ++i) {
        if (n >= cfg->ReadFaults[i].First && n <= cfg->ReadFaults[i].Last) return cfg->ReadFaults[i].Code;
    }
    return 0;
}

int SensorTransfer(int address, struct i2c_smbus_ioctl_data* args) {
    if (args->read_write != I2C_SMBUS_READ && args->read_write != I2C_SMBUS_WRITE) return EINVAL;
    if (args->size != I2C_SMBUS_BYTE_DATA) return EOPNOTSUPP;
    if (args->data == NULL) return EINVAL;
    if (address != cfg->Address) return ENXIO;  // nobody answers at that address
    const uint8_t reg = args->command;
    if (args->read_write == I2C_SMBUS_WRITE) {
        if (reg == RegPwrMgmt1 && cfg->WakeErrno != 0) return cfg->WakeErrno;
        const uint8_t v = args->data->byte;
        if (reg == RegPwrMgmt1 && (v & PwrDeviceReset)) {
            powerOn();
        } else if (reg != RegWhoAmI && (reg < RegAccelXOut || reg > RegGyroXOut + 5)) {
            regs[reg] = v;
        }
        return 0;
    }
    const unsigned long long n = ++readCount;
    if (reg == RegTempOut) {
        // The driver reads the temperature first: a tick starts here.
        ++tickCount;
        if (cfg->TickLimit != 0 && tickCount > cfg->TickLimit) {
            LogLine("exit", -1, (int)(tickCount - 1 > 0x7fffffff ? 0x7fffffff : tickCount - 1), 1, 0);
            LogFlush();
            _exit(0);
        }
        // A power loss: the chip comes back asleep, its data registers
        // holding their last values until it is woken again.
        if (tickCount == cfg->PowerLossTick) regs[RegPwrMgmt1] |= PwrSleep;
        sampleTick(tickCount);
        LogFlush();  // at most one tick of log is lost if the process is killed
    }
    const int code = cfg->ReadFaultCount ? readFaultFor(n) : 0;
    if (code != 0) return code;
    args->data->byte = regs[reg];
    return 0;
}
