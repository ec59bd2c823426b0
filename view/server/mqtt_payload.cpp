/*
 * Writes the MQTT payloads as JSON text by hand, commas and braces included. The table Entities
 * drives the discovery messages, and its templates name members that AppendState and
 * AppendVibration write, so keys and templates have to change together. AppendState forms the
 * whole state object and splices a ready-made fragment, extra, in before the closing brace;
 * AppendVibration writes a fragment of that form. A missing figure is carried as NaN until
 * putNumber prints it as null.
 */
#include "view/server/mqtt_payload.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "view/server/mqtt_settings.hpp"
#include "view/server/vibration.hpp"

namespace view {

namespace {

// The state's keys, channel by channel (parse.hpp's order).
constexpr std::array<std::string_view, Channels> Keys{
    "temperature", "accel_x", "accel_y", "accel_z", "rate_x", "rate_y", "rate_z", "roll", "pitch", "yaw"};

// The shortest decimal that reads back as v: a double for the values as
// printed, a float for the extremes the plot buckets keep as floats (9.683,
// not 9.682999610900879).
template <class T>
void putNumber(std::string& out, T v) {
    if (!std::isfinite(v)) {
        out += "null";  // JSON has no NaN nor infinity
        return;
    }
    // The shortest form of a double takes at most 24 characters, as in -2.2250738585072014e-308,
    // so the conversion cannot run out of room and its error code is not looked at.
    std::array<char, 32> buf{};
    out.append(buf.data(), std::to_chars(buf.data(), buf.data() + buf.size(), v).ptr);
}

// Escapes what JSON demands and no more. Bytes from 0x80 up pass unchanged, which the degree signs
// of the units rely on, so the text has to be UTF-8 already.
void putString(std::string& out, std::string_view text) {
    out += '"';
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            // Below 0x20 two hex digits suffice: a line feed, 10, gives 0 and a. The cast in the
            // test keeps UTF-8 bytes, negative where char is signed, out of this branch.
            constexpr std::string_view hex = "0123456789abcdef";
            out += "\\u00";
            out += hex[static_cast<unsigned char>(c) >> 4];
            out += hex[static_cast<unsigned char>(c) & 0xF];
        } else {
            out += c;
        }
    }
    out += '"';
}

// The last character of out decides on the comma: none in empty text or right after an opening
// brace, one otherwise. A string value that ends in a brace does no harm, since its closing quote
// comes last. Array elements need their commas set by hand, as this looks for { and not for [.
void member(std::string& out, std::string_view key) {
    if (!out.empty() && out.back() != '{') {
        out += ',';
    }
    putString(out, key);
    out += ':';
}

// from_chars leaves v alone when the text does not start with a number or the number is out of
// range, so NaN remains and is printed as null. Text after a valid number is ignored.
double parsed(std::string_view text) {
    double v = std::numeric_limits<double>::quiet_NaN();
    std::from_chars(text.data(), text.data() + text.size(), v);
    return v;
}

// One entity of the device.
struct Entity {
    std::string_view Component;  // "sensor", "binary_sensor"
    std::string_view Id;         // the object id, also the unique id's end
    std::string_view Name;
    std::string_view Template;  // the value template, reading the JSON state
    // Here and in the next two fields, empty means that the member is left out of the payload.
    std::string_view Unit;
    // The value enum also brings in the list of options and the reason as an attribute.
    std::string_view DeviceClass;
    std::string_view StateClass;
    bool Diagnostic = false;
};

// The size has to follow the rows: one row too many does not compile, but one too few leaves an
// empty entity that would be published like the others. The velocity templates multiply by 1000
// because the state carries m/s: 0.0045 is shown as 4.5 mm/s.
constexpr std::array<Entity, 25> Entities{{
    {"sensor", "temperature", "Temperature", "{{ value_json.temperature }}", "°C", "temperature",
     "measurement", false},
    {"sensor", "accel_x", "Acceleration X", "{{ value_json.accel_x }}", "m/s²", "", "measurement", false},
    {"sensor", "accel_y", "Acceleration Y", "{{ value_json.accel_y }}", "m/s²", "", "measurement", false},
    {"sensor", "accel_z", "Acceleration Z", "{{ value_json.accel_z }}", "m/s²", "", "measurement", false},
    {"sensor", "rate_x", "Rate X", "{{ value_json.rate_x }}", "rad/s", "", "measurement", false},
    {"sensor", "rate_y", "Rate Y", "{{ value_json.rate_y }}", "rad/s", "", "measurement", false},
    {"sensor", "rate_z", "Rate Z", "{{ value_json.rate_z }}", "rad/s", "", "measurement", false},
    {"sensor", "roll", "Roll", "{{ value_json.roll }}", "°", "", "measurement", false},
    {"sensor", "pitch", "Pitch", "{{ value_json.pitch }}", "°", "", "measurement", false},
    {"sensor", "yaw", "Yaw", "{{ value_json.yaw }}", "°", "", "measurement", false},
    {"sensor", "state", "Sensor state", "{{ value_json.state }}", "", "enum", "", false},
    {"binary_sensor", "problem", "Problem", "{{ 'ON' if value_json.problem else 'OFF' }}", "", "problem", "",
     false},
    {"sensor", "read_failures", "Read failures", "{{ value_json.read_failures_total }}", "", "",
     "total_increasing", true},
    {"sensor", "input_rate", "Input rate", "{{ value_json.input_rate }}", "Hz", "frequency", "measurement",
     true},
    {"sensor", "peak_acceleration", "Peak acceleration", "{{ value_json.peak_acceleration }}", "m/s²", "",
     "measurement", false},
    {"sensor", "peak_rate", "Peak rate", "{{ value_json.peak_rate }}", "rad/s", "", "measurement", false},
    // The vibration analysis, per axis: the level, its frequency, and the
    // velocity in mm/s, the unit machine-vibration severity is given in.
    {"sensor", "vibration_rms_x", "Vibration X", "{{ value_json.vibration.x.rms }}", "m/s²", "",
     "measurement", false},
    {"sensor", "vibration_rms_y", "Vibration Y", "{{ value_json.vibration.y.rms }}", "m/s²", "",
     "measurement", false},
    {"sensor", "vibration_rms_z", "Vibration Z", "{{ value_json.vibration.z.rms }}", "m/s²", "",
     "measurement", false},
    {"sensor", "vibration_frequency_x", "Vibration frequency X",
     "{{ value_json.vibration.x.dominant_frequency }}", "Hz", "frequency", "measurement", false},
    {"sensor", "vibration_frequency_y", "Vibration frequency Y",
     "{{ value_json.vibration.y.dominant_frequency }}", "Hz", "frequency", "measurement", false},
    {"sensor", "vibration_frequency_z", "Vibration frequency Z",
     "{{ value_json.vibration.z.dominant_frequency }}", "Hz", "frequency", "measurement", false},
    {"sensor", "vibration_velocity_x", "Vibration velocity X",
     "{{ (value_json.vibration.x.velocity_rms * 1000) | round(3) }}", "mm/s", "speed", "measurement", false},
    {"sensor", "vibration_velocity_y", "Vibration velocity Y",
     "{{ (value_json.vibration.y.velocity_rms * 1000) | round(3) }}", "mm/s", "speed", "measurement", false},
    {"sensor", "vibration_velocity_z", "Vibration velocity Z",
     "{{ (value_json.vibration.z.velocity_rms * 1000) | round(3) }}", "mm/s", "speed", "measurement", false},
}};

}  // namespace

// Nothing is checked or trimmed: home/shed gives home/shed/state and home/shed/availability.
MqttTopics TopicsUnder(std::string_view prefix) {
    std::string p(prefix);
    return MqttTopics{.State = p + "/state", .Availability = p + "/availability"};
}

std::vector<MqttMessage> DiscoveryMessages(const Device& device, const MqttTopics& topics,
                                           std::string_view discoveryPrefix) {
    // One cleaned name for the topic level, the device's identifier and the unique ids, so that
    // the three agree: "shed 1" gives mpu6050_shed_1. The device's displayed name further down
    // keeps the board's own spelling.
    const std::string node = "mpu6050_" + TopicSafe(device.Board);
    std::vector<MqttMessage> messages;
    for (const Entity& e : Entities) {
        std::string p = "{";
        member(p, "name");
        putString(p, e.Name);
        member(p, "has_entity_name");
        // A bare token, since putString would turn the boolean into a string. It tells Home
        // Assistant that the name is the entity's alone, to be combined with the device's.
        p += "true";
        member(p, "unique_id");
        // Home Assistant knows an entity again by this id, so changing an Id in the table or the
        // board's name makes it a new entity there.
        putString(p, node + "_" + std::string(e.Id));
        member(p, "state_topic");
        putString(p, topics.State);
        member(p, "value_template");
        putString(p, e.Template);
        member(p, "availability_topic");
        putString(p, topics.Availability);
        if (!e.Unit.empty()) {
            member(p, "unit_of_measurement");
            putString(p, e.Unit);
        }
        if (!e.DeviceClass.empty()) {
            member(p, "device_class");
            putString(p, e.DeviceClass);
        }
        if (!e.StateClass.empty()) {
            member(p, "state_class");
            putString(p, e.StateClass);
        }
        if (e.DeviceClass == "enum") {
            member(p, "options");
            p += '[';
            // The cast relies on the states being numbered from 0 to SensorStates - 1 without
            // gaps.
            for (std::size_t s = 0; s < SensorStates; ++s) {
                if (s > 0) {
                    p += ',';
                }
                putString(p, StateName(static_cast<SensorState>(s)));
            }
            p += ']';
            // Attributes come from the same topic as the value. The template narrows them to the
            // reason; without it the whole state object would become attributes.
            member(p, "json_attributes_topic");
            putString(p, topics.State);
            member(p, "json_attributes_template");
            putString(p, "{{ {'reason': value_json.reason} | tojson }}");
        }
        if (e.Diagnostic) {
            member(p, "entity_category");
            putString(p, "diagnostic");
        }
        // Repeated in each message, as each stands alone: the common identifier is what makes Home
        // Assistant gather the entities under one device.
        member(p, "device");
        p += '{';
        member(p, "identifiers");
        p += '[';
        putString(p, node);
        p += ']';
        member(p, "name");
        putString(p, device.Board);
        member(p, "manufacturer");
        putString(p, "InvenSense");
        member(p, "model");
        putString(p, "MPU-6050");
        member(p, "sw_version");
        putString(p, "mpu6050-view " + device.Version);
        member(p, "configuration_url");
        putString(p, device.PageUrl);
        p += "}}";
        // For the roll of board shed under the prefix homeassistant the topic is
        // homeassistant/sensor/mpu6050_shed/roll/config. The payload is moved out, and the next
        // entity starts with a string of its own.
        messages.push_back(MqttMessage{.Topic = std::string(discoveryPrefix) + "/" +
                                                std::string(e.Component) + "/" + node + "/" +
                                                std::string(e.Id) + "/config",
                                       .Payload = std::move(p)});
    }
    return messages;
}

// Appends to out whatever it already holds. extra has to be empty or complete members with commas
// between them, without a leading comma or enclosing braces.
void AppendState(std::string& out, const Status& s, const Latest& latest, const History& history,
                 double window, std::string_view extra) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    // The extremes at full rate, from the plot buckets of the window.
    const Extremes extremes = ExtremesSince(history, s.Time - window);
    const auto& lo = extremes.Min;
    const auto& hi = extremes.Max;
    // The largest magnitude along any axis: what a shake or a knock reached.
    const auto peak = [&lo, &hi](std::size_t first) {
        // NaN stands for no value yet, so a window without data gives null rather than a peak of
        // 0.
        double p = nan;
        for (std::size_t c = first; c < first + 3; ++c) {
            if (!std::isnan(lo[c])) {
                // The largest magnitude lies at one end of the range: a minimum of -12 and a
                // maximum of 9 give 12.
                const double m = std::max(std::fabs(lo[c]), std::fabs(hi[c]));
                // std::max keeps a NaN given first, because comparing with it is false, so the
                // first real value has to replace it.
                p = std::isnan(p) ? m : std::max(p, m);
            }
        }
        return p;
    };
    // In Keys, index 1 is accel_x and index 4 rate_x, each followed by its y and z. The cast to
    // float makes putNumber print the float's shorter form.
    const auto peakAccel = static_cast<float>(peak(1));
    const auto peakRate = static_cast<float>(peak(4));

    // out may hold text before this object, so the first member is known by its distance from
    // start and not by the length of out.
    const std::size_t start = out.size();
    out += '{';
    // Unlike member, this looks at the length alone and would set a comma right after an inner
    // opening brace. The nested objects below therefore place their own commas by index.
    const auto put = [&out, start](std::string_view key) {
        if (out.size() > start + 1) {
            out += ',';
        }
        putString(out, key);
        out += ':';
    };
    put("time");
    // Rounded to the millisecond: 12.3456 becomes 12346 / 1000, printed as 12.346.
    putNumber(out, std::round(s.Time * 1000) / 1000);
    for (std::size_t c = 0; c < Channels; ++c) {
        put(Keys[c]);
        // At tick 0 the channel's text is not parsed and null is written. Otherwise the text is
        // parsed and printed again, which drops padding such as the last zero of 9.80.
        putNumber(out, latest.Tick() == 0 ? nan : parsed(latest.Text(c)));
    }
    put("peak_acceleration");
    putNumber(out, peakAccel);
    put("peak_rate");
    putNumber(out, peakRate);
    // The pairs hold pointers so that the two arrays are not copied into the list.
    for (const auto& [name, values] :
         {std::pair{std::string_view("min"), &lo}, std::pair{std::string_view("max"), &hi}}) {
        put(name);
        out += '{';
        for (std::size_t c = 0; c < Channels; ++c) {
            if (c > 0) {
                out += ',';
            }
            putString(out, Keys[c]);
            out += ':';
            putNumber(out, static_cast<float>((*values)[c]));
        }
        out += '}';
    }
    put("window_seconds");
    putNumber(out, window);
    put("state");
    putString(out, StateName(s.Sensor.State));
    put("reason");
    putString(out, s.Sensor.Reason);
    put("problem");
    // Whatever is not Ok is a problem, so a state added later counts as one without a change here.
    out += s.Sensor.State == SensorState::Ok ? "false" : "true";
    std::uint64_t total = 0;
    for (const auto& [name, counts] :
         {std::pair{std::string_view("read_failures"), &s.Sensor.Total},
          std::pair{std::string_view("read_failures_last_minute"), &s.Sensor.LastMinute}}) {
        put(name);
        out += '{';
        for (std::size_t r = 0; r < SensorReadings; ++r) {
            if (r > 0) {
                out += ',';
            }
            putString(out, ReadingName(static_cast<SensorReading>(r)));
            out += ':';
            putNumber(out, static_cast<double>((*counts)[r]));
        }
        out += '}';
    }
    for (const std::uint64_t n : s.Sensor.Total) {
        total += n;
    }
    put("read_failures_total");
    putNumber(out, static_cast<double>(total));
    put("input_rate");
    // One decimal is kept: 99.97 becomes 1000 / 10 and is printed as 100.
    putNumber(out, std::round(s.Rate * 10) / 10);
    put("groups");
    putNumber(out, static_cast<double>(s.Count.Groups));
    put("input_open");
    out += s.Ended ? "false" : "true";
    // The comma is added here because the fragment brings none; with an empty fragment it would be
    // left dangling before the brace and spoil the JSON.
    if (!extra.empty()) {
        out += ',';
        out += extra;
    }
    out += '}';
}

// Writes one member, key included, with no comma before it and no brace around it, as AppendState
// expects of extra.
void AppendVibration(std::string& out, const VibrationSummary& v) {
    constexpr std::array<std::string_view, VibrationAxes> axes{"x", "y", "z"};
    out += R"("vibration":{"sample_rate":)";
    putNumber(out, std::round(v.Rate * 10) / 10);
    out += R"(,"band_hz":[)";
    putNumber(out, VibrationLimits::BandLow);
    out += ',';
    // The cast keeps the digits few, as the shortest float is shorter than the double it came
    // from. The lower edge is a constant, the upper one comes with the summary.
    putNumber(out, static_cast<float>(v.BandHigh));
    out += ']';
    for (std::size_t a = 0; a < VibrationAxes; ++a) {
        const AxisFigures& f = v.Axes[a];
        out += ',';
        putString(out, axes[a]);
        // The keys carry their own punctuation: the first opens the axis's object, the others
        // begin with a comma. A new figure therefore goes after rms, not before it.
        for (const auto& [key, value] : {std::pair{std::string_view(R"(:{"rms":)"), f.Rms},
                                         std::pair{std::string_view(R"(,"peak":)"), f.Peak},
                                         std::pair{std::string_view(R"(,"crest_factor":)"), f.Crest},
                                         std::pair{std::string_view(R"(,"dominant_frequency":)"), f.Dominant},
                                         std::pair{std::string_view(R"(,"velocity_rms":)"), f.Velocity}}) {
            out += key;
            putNumber(out, static_cast<float>(value));
        }
        out += '}';
    }
    out += '}';
}

}  // namespace view
