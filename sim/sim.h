// What the parts of the simulated MPU-6050 share: the settings (settings.c),
// the transfer log (log.c) and the sensor on the bus (sensor.c), used by the
// C library calls that interpose.c stands in for. Nothing here leaves the
// library: it is built with hidden visibility, only the interposed C library
// names are exported.

#ifndef MPU6050_SIM_SIM_H
#define MPU6050_SIM_SIM_H

#include <linux/i2c-dev.h>
#include <stddef.h>
#include <stdint.h>

// ---------------------------------------------------------------- settings

enum { MaxReadFaults = 32, MaxVibrations = 8 };

typedef struct {
    int16_t Words[7];  // accel X/Y/Z, temperature, gyro X/Y/Z as the registers hold them
    int AccelCfg;      // configuration bytes, -1 to leave the registers alone
    int GyroCfg;
} Sample;

typedef enum {
    MotionStill,
    MotionTilt,
    MotionRotate,
    MotionWobble,
    MotionPositions,
    MotionScript
} MotionKind;

typedef struct {
    unsigned long long First, Last;  // 1-based read numbers, inclusive
    int Code;
} ReadFault;

// A sine on one acceleration axis (MPU_SIM_VIBRATION).
typedef struct {
    int Axis;          // 0 x, 1 y, 2 z
    double Hz;         // cycles a second of the monotonic clock
    double Amplitude;  // g
} Vibration;

typedef struct {
    char Device[256];
    int Address;
    MotionKind Motion;
    double Roll, Pitch;  // tilt, degrees
    int Axis;            // rotate: 0 x, 1 y, 2 z
    double Rate;         // rotate, °/s
    double Amplitude;    // wobble, degrees
    double Period;       // wobble, s
    double Hold, Move;   // positions: s each is held, s each turn to the next takes
    double Temperature;  // °C for the profiles
    int AccelCfg, GyroCfg;
    Sample* Samples;
    size_t SampleCount, SampleCap;
    unsigned long long TickLimit;  // 0: run for ever
    int OpenErrno, SlaveErrno, WakeErrno;
    ReadFault ReadFaults[MaxReadFaults];
    int ReadFaultCount;
    long long LatencyNs;
    unsigned long long PowerLossTick;  // the chip falls asleep at the start of this tick; 0: never
    // Noise and bias of a real chip (all 0: off, every value exact).
    double AccelNoise;  // µg/√Hz
    double GyroNoise;   // °/s/√Hz
    double GyroOffset;  // °/s: each axis' zero-rate offset is drawn from [-this, +this]
    double TempWobble;  // °C: amplitude of a slow swing of the die temperature
    unsigned long long Seed;
    // The accelerometer's errors: what it reads is Scale * a + Offset per
    // axis (m/s²), before the noise (0 and 1: exact).
    double AccelOffset[3];
    double AccelScale[3];
    Vibration Vibrations[MaxVibrations];  // on top of the motion and the noise
    int VibrationCount;
    char LogPath[4096];
} Settings;

// The defaults, then the MPU_SIM_SCENARIO file, then the MPU_SIM_*
// variables. A bad value ends the process (ConfigError).
void LoadSettings(Settings* settings);

// "mpu6050-sim: WHAT: bad value 'VALUE'" on standard error, then _exit with
// the simulator's own status.
_Noreturn void ConfigError(const char* what, const char* value);

// ---------------------------------------------------------------- the transfer log

// Writes all n bytes unless the descriptor fails (EINTR is retried).
void WriteAll(int fd, const char* p, size_t n);

// From now on lines go to fd; without it LogLine does nothing.
void LogStart(int fd);
int LogEnabled(void);

// Buffers one line "<monotonic s.ns> <kind> <reg> <value> <result>"; reg and
// value are "-" where negative, value decimal if decimalValue, else hex; result
// "ok" or the errno's name. errno is left as it was.
void LogLine(const char* kind, int reg, int value, int decimalValue, int code);

// Writes out what is buffered; errno is left as it was.
void LogFlush(void);

// ---------------------------------------------------------------- the sensor

// Powers the chip on with these settings, which it keeps using.
void SensorStart(const Settings* settings);

// One SMBus transfer addressed to `address`; returns 0 or an errno. A read
// of the temperature's high byte starts a tick: a new sample, or the end of
// the process once the settings' tick limit is reached.
int SensorTransfer(int address, struct i2c_smbus_ioctl_data* args);

#endif
