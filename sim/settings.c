// The simulator's settings: MPU_SIM_* environment variables and the scenario
// file MPU_SIM_SCENARIO names (see README.md beside this file). A bad value
// ends the process with SimExitStatus and a message on standard error.

#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "sim.h"

// Fills a Settings from three layers: defaults, then a scenario file, then environment variables.
// Both sources feed the same key dispatcher, applySetting, so a key has one syntax wherever it
// comes from, and a later layer overwrites what an earlier one set. The small parsers below it
// check their text and call ConfigError, which does not return, so the code after a check can rely
// on the value. The return values of the readers carry one fact upward, whether a motion source
// was named, and LoadSettings uses it to choose the default motion.
enum { SimExitStatus = 125 };

// Formats into a stack buffer and leaves through _exit, so no atexit handlers run and no stdio
// buffers of the host process are flushed. Callers rely on it not returning: several have no
// return statement after the call.
_Noreturn void ConfigError(const char* what, const char* value) {
    char msg[512];
    const int n = snprintf(msg, sizeof msg, "mpu6050-sim: %s: bad value '%s'\n", what, value);
    // snprintf returns the length the whole message would have had: a long
    // value is cut to what the buffer holds, and the message still ends in a
    // line feed.
    size_t len = n > 0 ? (size_t)n : 0;
    if (len >= sizeof msg) {
        static const char cut[] = "...'\n";
        len = sizeof msg - 1;
        // The last array byte stays the terminator, so len is 511 and the five characters of the
        // cut mark land at 506 to 510, closing the quote that the truncation removed.
        memcpy(msg + len - (sizeof cut - 1), cut, sizeof cut - 1);
    }
    WriteAll(STDERR_FILENO, msg, len);
    _exit(SimExitStatus);
}

// Takes a number from 1 to 4095 in decimal, hex or octal, or a symbolic name. The name is found by
// asking the C library for the name of each code in turn, so "EIO" and "5" give the same result on
// Linux. Zero is refused because it would mean no error.
static int parseErrno(const char* what, const char* text) {
    char* end = NULL;
    const long num = strtol(text, &end, 0);
    if (end != text && *end == '\0' && num > 0 && num < 4096) return (int)num;
    for (int code = 1; code < 4096; ++code) {
        const char* name = strerrorname_np(code);
        if (name != NULL && strcmp(name, text) == 0) return code;
    }
    ConfigError(what, text);
}

// With rest NULL the number must fill the whole text. Otherwise rest receives the first unread
// character, and checking that separator is left to the caller. Infinities, NaN and overflowing
// numbers are refused in both cases.
static double parseDouble(const char* what, const char* text, char** rest) {
    char* end = NULL;
    const double v = strtod(text, &end);
    if (end == text || !isfinite(v)) ConfigError(what, text);
    if (rest != NULL) {
        *rest = end;
    } else if (*end != '\0') {
        ConfigError(what, text);
    }
    return v;
}

static long long parseInt(const char* what, const char* text, long long lo, long long hi) {
    char* end = NULL;
    // strtoll sets errno on overflow but does not clear it on success, so a leftover value would
    // make a good number look bad.
    errno = 0;
    const long long v = strtoll(text, &end, 0);
    if (end == text || *end != '\0' || errno != 0 || v < lo || v > hi) ConfigError(what, text);
    return v;
}

// Turns a full-scale range into its configuration byte: the index in ranges shifted to bits 3 and
// 4. With {2, 4, 8, 16}, the text "8" is index 2 and gives 16. The table must have exactly four
// entries.
static int rangeCode(const char* what, const char* text, const int* ranges) {
    const long long v = parseInt(what, text, 0, 100000);
    for (int i = 0; i < 4; ++i) {
        if (ranges[i] == v) return i << 3;
    }
    ConfigError(what, text);
}

// "K", "K-L" or "K-" (from K on), then ":ERRNO"; several separated by commas.
static void parseReadFaults(Settings* s, const char* text) {
    char copy[1024];
    if (strlen(text) >= sizeof copy) ConfigError("MPU_SIM_READ_ERRNO", text);
    // strtok_r writes terminators into its input, so the split works on a copy and the error
    // messages can still quote the whole text.
    strcpy(copy, text);
    char* save = NULL;
    for (char* item = strtok_r(copy, ",", &save); item != NULL; item = strtok_r(NULL, ",", &save)) {
        char* colon = strchr(item, ':');
        // The count is checked before anything is stored, so an item beyond MaxReadFaults ends the
        // process instead of writing past the array.
        if (colon == NULL || s->ReadFaultCount == MaxReadFaults) ConfigError("MPU_SIM_READ_ERRNO", text);
        *colon = '\0';
        ReadFault f = {0, 0, parseErrno("MPU_SIM_READ_ERRNO", colon + 1)};
        char* end = NULL;
        // Read numbers start at 1, so zero is refused. "3-5:EIO" gives First 3 and Last 5, "3:EIO"
        // gives 3 and 3, and "3-:EIO" gives 3 and the largest unsigned value, which stands for no
        // end.
        f.First = strtoull(item, &end, 10);
        if (end == item || f.First == 0) ConfigError("MPU_SIM_READ_ERRNO", text);
        if (*end == '\0') {
            f.Last = f.First;
        } else if (*end == '-' && end[1] == '\0') {
            f.Last = ~0ULL;
        } else if (*end == '-') {
            char* end2 = NULL;
            f.Last = strtoull(end + 1, &end2, 10);
            // The open-ended form was handled above, so there is text after the dash. If it has no
            // digits, end2 stays on that text and the first test refuses it.
            if (*end2 != '\0' || f.Last < f.First) ConfigError("MPU_SIM_READ_ERRNO", text);
        } else {
            ConfigError("MPU_SIM_READ_ERRNO", text);
        }
        s->ReadFaults[s->ReadFaultCount++] = f;
    }
}

// "AX AY AZ T GX GY GZ [ACFG GCFG]", separated by blanks or commas.
static Sample parseSample(const char* what, const char* text) {
    // The two configuration bytes start at -1, so a sample with only seven numbers leaves the
    // registers alone.
    Sample s = {{0}, -1, -1};
    char copy[512];
    if (strlen(text) >= sizeof copy) ConfigError(what, text);
    strcpy(copy, text);
    char* save = NULL;
    int n = 0;
    for (char* tok = strtok_r(copy, " \t,", &save); tok != NULL; tok = strtok_r(NULL, " \t,", &save), ++n) {
        if (n < 7) {
            // Accepts a register word in signed or unsigned notation: 65535 and -1 both end up as
            // the same 16 bits, stored as -1.
            s.Words[n] = (int16_t)(uint16_t)parseInt(what, tok, -32768, 65535);
        } else if (n < 9) {
            const int b = (int)parseInt(what, tok, 0, 255);
            if (n == 7) {
                s.AccelCfg = b;
            } else {
                s.GyroCfg = b;
            }
        } else {
            ConfigError(what, text);
        }
    }
    // The configuration bytes come as a pair, so eight numbers are refused just as six are.
    if (n != 7 && n != 9) ConfigError(what, text);
    return s;
}

// off | chip | ACCEL,GYRO,OFFSET,TEMP (µg/√Hz, °/s/√Hz, °/s, °C). "chip" is
// of the datasheet's order.
static void parseNoise(Settings* s, const char* text) {
    const char* what = "MPU_SIM_NOISE";
    if (strcmp(text, "off") == 0) {
        s->AccelNoise = s->GyroNoise = s->GyroOffset = s->TempWobble = 0;
    } else if (strcmp(text, "chip") == 0) {
        s->AccelNoise = 400;
        s->GyroNoise = 0.005;
        s->GyroOffset = 3;
        s->TempWobble = 0.05;
    } else {
        double v[4];
        const char* at = text;
        for (int i = 0; i < 4; ++i) {
            char* rest = NULL;
            v[i] = parseDouble(what, at, &rest);
            // The first three numbers must be followed by a comma and the fourth by the end of the
            // text, so missing or extra numbers are both caught here. "400,0.005,3,0.05" gives the
            // same settings as "chip".
            if (v[i] < 0 || *rest != (i < 3 ? ',' : '\0')) ConfigError(what, text);
            at = rest + 1;
        }
        s->AccelNoise = v[0];
        s->GyroNoise = v[1];
        s->GyroOffset = v[2];
        s->TempWobble = v[3];
    }
}

// AXIS:HZ:G[,AXIS:HZ:G...]: sines on the acceleration axes (x, y or z),
// at most MaxVibrations, or "off".
static void parseVibration(Settings* s, const char* text) {
    const char* what = "MPU_SIM_VIBRATION";
    // Starting from zero makes a later setting replace an earlier list instead of adding to it.
    s->VibrationCount = 0;
    if (strcmp(text, "off") == 0) return;
    const char* at = text;
    for (;;) {
        // The order of the tests matters: the count guards the array write below, and an empty
        // text fails on at[0] before at[1] is read. A trailing comma ends up here with an empty
        // text and is refused.
        if (s->VibrationCount == MaxVibrations || at[0] < 'x' || at[0] > 'z' || at[1] != ':')
            ConfigError(what, text);
        Vibration* v = &s->Vibrations[s->VibrationCount++];
        v->Axis = at[0] - 'x';
        char* rest = NULL;
        // For "z:50:0.2" the axis is 2, this call stops at the second colon with 50, and the next
        // one reads 0.2 up to the end or a comma.
        v->Hz = parseDouble(what, at + 2, &rest);
        if (*rest != ':' || !(v->Hz > 0)) ConfigError(what, text);
        v->Amplitude = parseDouble(what, rest + 1, &rest);
        if (!(v->Amplitude >= 0)) ConfigError(what, text);
        if (*rest == '\0') return;
        if (*rest != ',') ConfigError(what, text);
        at = rest + 1;
    }
}

// "X,Y,Z": three numbers, each within [lo, hi].
static void parseAxes(const char* what, const char* text, double lo, double hi, double out[3]) {
    const char* at = text;
    for (int i = 0; i < 3; ++i) {
        char* rest = NULL;
        out[i] = strtod(at, &rest);
        // The range test is written as a negation so that NaN, which fails both comparisons, is
        // refused. Infinities fall outside the finite limits the callers pass.
        if (rest == at || !(out[i] >= lo && out[i] <= hi) || *rest != (i < 2 ? ',' : '\0'))
            ConfigError(what, text);
        at = rest + 1;
    }
}

// Appends a copy, growing the array from 64 entries by doubling. SampleCount never exceeds
// SampleCap. Growth may move the array, so a pointer into Samples must not be kept across a call.
static void addSample(Settings* s, Sample sample) {
    if (s->SampleCount == s->SampleCap) {
        const size_t cap = s->SampleCap ? s->SampleCap * 2 : 64;
        Sample* grown = realloc(s->Samples, cap * sizeof *grown);
        if (grown == NULL) ConfigError("samples", "out of memory");
        s->Samples = grown;
        s->SampleCap = cap;
    }
    s->Samples[s->SampleCount++] = sample;
}

// still | tilt:ROLL,PITCH | rotate:x|y|z,DPS | wobble:DEG,SECONDS |
// positions:HOLD,MOVE | fixed:AX,AY,AZ,T,GX,GY,GZ[,ACFG,GCFG] | script
static void parseMotion(Settings* s, const char* text) {
    const char* what = "MPU_SIM_MOTION";
    const char* colon = strchr(text, ':');
    // strncmp over nameLen characters alone would accept a prefix such as "st", so each branch
    // also compares the length to require the full name.
    const size_t nameLen = colon ? (size_t)(colon - text) : strlen(text);
    const char* args = colon ? colon + 1 : "";
    char* rest = NULL;
    if (strncmp(text, "still", nameLen) == 0 && nameLen == 5) {
        s->Motion = MotionStill;
    } else if (strncmp(text, "script", nameLen) == 0 && nameLen == 6) {
        s->Motion = MotionScript;
    } else if (strncmp(text, "tilt", nameLen) == 0 && nameLen == 4) {
        s->Motion = MotionTilt;
        s->Roll = parseDouble(what, args, &rest);
        if (*rest != ',') ConfigError(what, text);
        s->Pitch = parseDouble(what, rest + 1, NULL);
    } else if (strncmp(text, "rotate", nameLen) == 0 && nameLen == 6) {
        s->Motion = MotionRotate;
        if (args[0] < 'x' || args[0] > 'z' || args[1] != ',') ConfigError(what, text);
        s->Axis = args[0] - 'x';
        s->Rate = parseDouble(what, args + 2, NULL);
    } else if (strncmp(text, "wobble", nameLen) == 0 && nameLen == 6) {
        s->Motion = MotionWobble;
        s->Amplitude = parseDouble(what, args, &rest);
        if (*rest != ',') ConfigError(what, text);
        s->Period = parseDouble(what, rest + 1, NULL);
        // A period of zero or less is refused, as is a Move of zero below, while a Hold of zero is
        // allowed.
        if (s->Period <= 0) ConfigError(what, text);
    } else if (strncmp(text, "positions", nameLen) == 0 && nameLen == 9) {
        s->Motion = MotionPositions;
        s->Hold = parseDouble(what, args, &rest);
        if (*rest != ',' || s->Hold < 0) ConfigError(what, text);
        s->Move = parseDouble(what, rest + 1, NULL);
        if (!(s->Move > 0)) ConfigError(what, text);
    } else if (strncmp(text, "fixed", nameLen) == 0 && nameLen == 5) {
        s->Motion = MotionScript;
        // A fixed reading is a script of one sample. Samples gathered earlier are dropped, though
        // the array is kept for reuse, and sample lines that follow in a scenario file are
        // appended after it.
        s->SampleCount = 0;
        addSample(s, parseSample(what, args));
    } else {
        ConfigError(what, text);
    }
}

// One setting by its name without the MPU_SIM_ prefix. Returns 1 if it chose
// the motion source, 0 otherwise.
static int applySetting(Settings* s, const char* key, const char* value) {
    static const int accelRanges[4] = {2, 4, 8, 16};
    static const int gyroRanges[4] = {250, 500, 1000, 2000};
    if (strcmp(key, "DEVICE") == 0) {
        // The length must be below the array size to leave room for the terminator that strcpy
        // writes.
        if (strlen(value) >= sizeof s->Device) ConfigError("MPU_SIM_DEVICE", value);
        strcpy(s->Device, value);
    } else if (strcmp(key, "ADDRESS") == 0) {
        s->Address = (int)parseInt("MPU_SIM_ADDRESS", value, 0, 0x7f);
    } else if (strcmp(key, "MOTION") == 0) {
        parseMotion(s, value);
        return 1;
    } else if (strcmp(key, "ACCEL_RANGE") == 0) {
        s->AccelCfg = rangeCode("MPU_SIM_ACCEL_RANGE", value, accelRanges);
    } else if (strcmp(key, "GYRO_RANGE") == 0) {
        s->GyroCfg = rangeCode("MPU_SIM_GYRO_RANGE", value, gyroRanges);
    } else if (strcmp(key, "TEMP") == 0) {
        s->Temperature = parseDouble("MPU_SIM_TEMP", value, NULL);
    } else if (strcmp(key, "TICKS") == 0) {
        s->TickLimit = (unsigned long long)parseInt("MPU_SIM_TICKS", value, 0, 1LL << 62);
    } else if (strcmp(key, "OPEN_ERRNO") == 0) {
        s->OpenErrno = parseErrno("MPU_SIM_OPEN_ERRNO", value);
    } else if (strcmp(key, "SLAVE_ERRNO") == 0) {
        s->SlaveErrno = parseErrno("MPU_SIM_SLAVE_ERRNO", value);
    } else if (strcmp(key, "WAKE_ERRNO") == 0) {
        s->WakeErrno = parseErrno("MPU_SIM_WAKE_ERRNO", value);
    } else if (strcmp(key, "READ_ERRNO") == 0) {
        // Clears faults from an earlier source, since parseReadFaults only appends.
        s->ReadFaultCount = 0;
        parseReadFaults(s, value);
    } else if (strcmp(key, "LATENCY_US") == 0) {
        const double us = parseDouble("MPU_SIM_LATENCY_US", value, NULL);
        if (us < 0 || us > 1e9) ConfigError("MPU_SIM_LATENCY_US", value);
        // Microseconds become whole nanoseconds, so 1.5 is stored as 1500. The limit above keeps
        // the product at 1e12 or less, well within a long long.
        s->LatencyNs = llround(us * 1000);
    } else if (strcmp(key, "POWER_LOSS") == 0) {
        s->PowerLossTick = (unsigned long long)parseInt("MPU_SIM_POWER_LOSS", value, 0, 1LL << 62);
    } else if (strcmp(key, "NOISE") == 0) {
        parseNoise(s, value);
    } else if (strcmp(key, "SEED") == 0) {
        s->Seed = (unsigned long long)parseInt("MPU_SIM_SEED", value, 0, 1LL << 62);
    } else if (strcmp(key, "VIBRATION") == 0) {
        parseVibration(s, value);
    } else if (strcmp(key, "ACCEL_OFFSET") == 0) {
        parseAxes("MPU_SIM_ACCEL_OFFSET", value, -20, 20, s->AccelOffset);
    } else if (strcmp(key, "ACCEL_SCALE") == 0) {
        parseAxes("MPU_SIM_ACCEL_SCALE", value, 0.5, 2, s->AccelScale);
    } else if (strcmp(key, "LOG") == 0) {
        if (strlen(value) >= sizeof s->LogPath) ConfigError("MPU_SIM_LOG", value);
        strcpy(s->LogPath, value);
    } else {
        ConfigError("setting", key);
    }
    return 0;
}

// Works in place: it returns a pointer into the caller's buffer and overwrites trailing blanks and
// line ends with terminators. The n > 0 test stops it at the start of a blank string.
static char* trim(char* s) {
    while (*s == ' ' || *s == '\t') ++s;
    size_t n = strlen(s);
    while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\t' || s[n - 1] == '\r' || s[n - 1] == '\n'))
        s[--n] = '\0';
    return s;
}

// Lines "KEY=VALUE" (the variable names without MPU_SIM_), "sample ..." and
// "# comments". Returns 1 if a line chose the motion source.
static int readScenario(Settings* s, const char* path) {
    FILE* f = fopen(path, "re");
    if (f == NULL) ConfigError("MPU_SIM_SCENARIO (cannot open)", path);
    int motionSet = 0;
    char line[1024];
    while (fgets(line, sizeof line, f) != NULL) {
        char* text = trim(line);
        if (*text == '\0' || *text == '#') continue;
        // The blank after the word is required, so a key that merely begins with "sample" goes on
        // to the KEY=VALUE branch. Sample lines do not set motionSet.
        if (strncmp(text, "sample", 6) == 0 && (text[6] == ' ' || text[6] == '\t')) {
            addSample(s, parseSample("MPU_SIM_SCENARIO sample", text + 7));
            continue;
        }
        // Splits at the first equals sign, so a value may contain further ones. Both halves are
        // trimmed, which allows blanks around the sign.
        char* eq = strchr(text, '=');
        if (eq == NULL) ConfigError("MPU_SIM_SCENARIO line", text);
        *eq = '\0';
        motionSet |= applySetting(s, trim(text), trim(eq + 1));
    }
    fclose(f);
    return motionSet;
}

// Returns 1 if a variable chose the motion source.
static int readEnvironment(Settings* s) {
    // Variables are applied in table order, whatever their order in the environment. One that is
    // set but empty still reaches applySetting.
    static const char* const keys[] = {
        "DEVICE",     "ADDRESS",     "MOTION",     "ACCEL_RANGE",  "GYRO_RANGE", "TEMP", "TICKS",
        "OPEN_ERRNO", "SLAVE_ERRNO", "WAKE_ERRNO", "READ_ERRNO",   "LATENCY_US", "LOG",  "POWER_LOSS",
        "NOISE",      "SEED",        "VIBRATION",  "ACCEL_OFFSET", "ACCEL_SCALE"};
    int motionSet = 0;
    for (size_t i = 0; i < sizeof keys / sizeof keys[0]; ++i) {
        char name[64];
        snprintf(name, sizeof name, "MPU_SIM_%s", keys[i]);
        const char* v = getenv(name);
        if (v != NULL) motionSet |= applySetting(s, keys[i], v);
    }
    return motionSet;
}

// The initializer zeroes the fields it does not name, which gives addSample its empty array and
// turns the faults, noise and limits off. It also overwrites any earlier Samples pointer without
// freeing it.
void LoadSettings(Settings* settings) {
    *settings = (Settings){
        .Device = "/dev/i2c-1", .Address = 0x68, .Temperature = 25.0, .Seed = 1, .AccelScale = {1, 1, 1}};
    int motionSet = 0;
    const char* scenario = getenv("MPU_SIM_SCENARIO");
    if (scenario != NULL && *scenario != '\0') motionSet |= readScenario(settings, scenario);
    motionSet |= readEnvironment(settings);
    // Samples play by default only when no source named a motion: a file with sample lines and
    // MOTION=still stays still.
    if (!motionSet) settings->Motion = settings->SampleCount > 0 ? MotionScript : MotionStill;
}
