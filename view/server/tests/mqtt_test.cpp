/*
 * Checks the MQTT side without a broker: settings are parsed from text, and payloads are built
 * into strings and compared. The settings tests run tables of accepted and refused inputs through
 * the parsers for the broker's URL, the credentials, the topics and the command line. The payload
 * tests fill the analyses by hand, then render the state, the discovery messages and the events.
 * JSON is read back by a plain text search, not a parser, so the order of members matters in
 * places. The events test keeps one set of cursors throughout, and its steps build on each other.
 */
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "view/server/mqtt/mqtt_payload.hpp"
#include "view/server/mqtt/mqtt_settings.hpp"
#include "view/server/options.hpp"

namespace {

TEST(MqttSettings, BrokerUrls) {
    struct Case {
        std::string_view Url;
        bool Tls;
        std::string_view Host;
        int Port;
    };
    // Without a port the scheme decides: 1883 for mqtt, 8883 for mqtts. A single closing slash is
    // accepted, and the brackets around an IPv6 address are not part of the host.
    const std::vector<Case> good{
        {"mqtt://broker", false, "broker", 1883},
        {"mqtts://broker.lan", true, "broker.lan", 8883},
        {"mqtt://192.168.1.5:1884", false, "192.168.1.5", 1884},
        {"mqtts://127.0.0.1:18883/", true, "127.0.0.1", 18883},
        {"mqtt://[::1]", false, "::1", 1883},
        {"mqtts://[fe80::1]:9000", true, "fe80::1", 9000},
    };
    for (const Case& c : good) {
        const auto b = view::ParseBrokerUrl(c.Url);
        ASSERT_TRUE(b.has_value()) << c.Url << ": " << b.error();
        EXPECT_EQ(b->Tls, c.Tls) << c.Url;
        EXPECT_EQ(b->Host, c.Host) << c.Url;
        EXPECT_EQ(b->Port, c.Port) << c.Url;
    }
    // Writing a broker back puts the brackets round an IPv6 host again, since its colons would
    // otherwise run into the port's, and spells out the default port.
    EXPECT_EQ(view::BrokerUrl(*view::ParseBrokerUrl("mqtt://[::1]")), "mqtt://[::1]:1883");
    EXPECT_EQ(view::BrokerUrl(*view::ParseBrokerUrl("mqtts://b")), "mqtts://b:8883");

    // Ports 0 and 65536 lie just outside the range. A login, a path or a query in the URL is
    // refused and not ignored, an IPv6 address needs its brackets, brackets need an address, and
    // the scheme is matched in lower case.
    for (const std::string_view bad : {"",
                                       "broker:1883",
                                       "http://broker",
                                       "mqtt://",
                                       "mqtt://:1883",
                                       "mqtt://b:",
                                       "mqtt://b:0",
                                       "mqtt://b:65536",
                                       "mqtt://b:80x",
                                       "mqtt://b:-1",
                                       "mqtt://user:pw@b",
                                       "mqtt://b/topic",
                                       "mqtt://b?x=1",
                                       "mqtt://[::1",
                                       "mqtt://[::1]x",
                                       "mqtt://[::1]:",
                                       "mqtt://::1:1883",
                                       "mqtt://b_c",
                                       "mqtt://[host]",
                                       "MQTT://b"}) {
        const auto b = view::ParseBrokerUrl(bad);
        ASSERT_FALSE(b.has_value()) << bad;
        // The error has to name the option, so that a user can tell which argument was wrong.
        EXPECT_NE(b.error().find("--mqtt"), std::string::npos) << b.error();
        EXPECT_EQ(b.error().find('\n'), std::string::npos) << b.error();  // one line
    }
}

TEST(MqttSettings, CredentialsFile) {
    struct Case {
        std::string_view Text;
        std::string_view User;
        std::string_view Password;
    };
    // The first line is the user and the second the password, which may be absent. Just the line
    // ending is taken off, LF or CRLF: spaces around a password belong to it, and an empty line
    // after it does no harm.
    const std::vector<Case> good{
        {"board\ns3cret\n", "board", "s3cret"},
        {"board\ns3cret", "board", "s3cret"},
        {"board\r\ns3 cr:et\r\n", "board", "s3 cr:et"},
        {"board\n", "board", ""},
        {"board", "board", ""},
        {"board\n pass with spaces \n\n", "board", " pass with spaces "},
    };
    for (const Case& c : good) {
        const auto login = view::ParseCredentials(c.Text);
        ASSERT_TRUE(login.has_value()) << c.Text;
        EXPECT_EQ(login->User, c.User);
        EXPECT_EQ(login->Password, c.Password);
    }
    // Refused are an empty file, an empty user, a third line with text and a NUL inside the
    // password. The last needs its length of 18 spelled out, because a view made from the bare
    // literal would stop at the NUL.
    for (const std::string_view bad :
         {std::string_view(""), std::string_view("\nsecretword\n"),
          std::string_view("board\nsecretword\nmore\n"), std::string_view("board\nsecret\0word\n", 18)}) {
        const auto login = view::ParseCredentials(bad);
        ASSERT_FALSE(login.has_value()) << bad;
        // The non-empty cases all contain "secret", so this one search shows whether an error
        // repeats what the file holds.
        EXPECT_EQ(login.error().find("secret"), std::string::npos)
            << "the error quotes the file: " << login.error();
    }
}

// A prefix may not be empty, start or end with a slash, have an empty level, or hold a NUL or the
// MQTT wildcards + and #. Spaces are allowed.
TEST(MqttSettings, TopicsAndIds) {
    for (const std::string_view ok : {"mpu6050/board", "homeassistant", "a/b/c", "home/with space"}) {
        EXPECT_TRUE(view::IsTopicPrefix(ok)) << ok;
    }
    for (const std::string_view bad :
         {std::string_view(""), std::string_view("/a"), std::string_view("a/"), std::string_view("a//b"),
          std::string_view("a/+/b"), std::string_view("a/#"), std::string_view("a\0b", 3)}) {
        EXPECT_FALSE(view::IsTopicPrefix(bad)) << bad;
    }
    // Dots, slashes and wildcards become one underscore each, so the length stays the same;
    // letters, digits, hyphens and underscores are kept, and so is the case.
    EXPECT_EQ(view::TopicSafe("pi-4.lan/x+y#z"), "pi-4_lan_x_y_z");
    EXPECT_EQ(view::TopicSafe("Board_2"), "Board_2");
}

// Puts the program's name in front, as in argv, so the cases list just the options. The result
// holds either the options or an error text.
view::Command parse(std::vector<const char*> args) {
    args.insert(args.begin(), "mpu6050-view");
    return view::ParseOptions(args);
}

TEST(MqttSettings, CommandLine) {
    // Mixes the two spellings, "--name value" and "--name=value"; both must fill the same fields.
    const auto cmd =
        parse({"--mqtt", "mqtts://b:8884", "--mqtt-ca=/etc/ca.pem", "--mqtt-credentials", "mqtt",
               "--mqtt-board", "garage", "--mqtt-prefix=home/garage", "--mqtt-discovery-prefix", "ha"});
    ASSERT_TRUE(std::holds_alternative<view::Options>(cmd));
    const view::MqttOptions& m = std::get<view::Options>(cmd).Mqtt;
    EXPECT_EQ(m.Url, "mqtts://b:8884");
    EXPECT_EQ(m.Ca, "/etc/ca.pem");
    EXPECT_EQ(m.Credentials, "mqtt");
    EXPECT_EQ(m.Board, "garage");
    EXPECT_EQ(m.Prefix, "home/garage");
    EXPECT_EQ(m.DiscoveryPrefix, "ha");

    // Copied, not bound to a reference: the parsed command is a temporary that is gone after this
    // statement.
    const view::MqttOptions plain = std::get<view::Options>(parse({})).Mqtt;
    EXPECT_TRUE(plain.Url.empty());
    EXPECT_EQ(plain.DiscoveryPrefix, "homeassistant");

    EXPECT_EQ(plain.Interval, 1U);

    // The state's interval: whole seconds from 1 to 3600.
    for (const auto& [args, seconds] : std::vector<std::pair<std::vector<const char*>, std::uint32_t>>{
             {{"--mqtt", "mqtt://b", "--mqtt-interval", "60"}, 60},
             {{"--mqtt-interval=1", "--mqtt", "mqtt://b"}, 1},
             {{"--mqtt", "mqtt://b", "--mqtt-interval=3600"}, 3600},
         }) {
        const auto parsed = parse(args);
        // The streamed text is evaluated just when the assertion fails. With options in the
        // variant, asking for its string would throw.
        ASSERT_TRUE(std::holds_alternative<view::Options>(parsed)) << std::get<std::string>(parsed);
        EXPECT_EQ(std::get<view::Options>(parsed).Mqtt.Interval, seconds);
    }
    // 0 and 3601 are the nearest values outside the range, and the last one doesn't fit in 32
    // bits. The empty value counts as a missing one and so has a message of its own.
    for (const char* value : {"0", "3601", "1.5", "-1", "60s", "", "99999999999"}) {
        const auto parsed = parse({"--mqtt", "mqtt://b", "--mqtt-interval", value});
        ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << value;
        EXPECT_EQ(std::get<std::string>(parsed),
                  *value == '\0' ? std::string("--mqtt-interval wants a value")
                                 : "--mqtt-interval wants whole seconds from 1 to 3600, not '" +
                                       std::string(value) + "'");
    }

    // Besides missing values and unusable URLs, this covers the options that depend on --mqtt:
    // given without it they are an error, even where their own value is fine.
    const std::vector<std::vector<const char*>> bad{
        {"--mqtt"},
        {"--mqtt="},
        {"--mqtt", "tcp://b"},
        {"--mqtt", "mqtt://b:99999"},
        {"--mqtt-ca", "/etc/ca.pem"},  // without --mqtt
        {"--mqtt-credentials=f"},
        {"--mqtt-discovery-prefix", "ha"},
        {"--mqtt-interval", "60"},
        {"--mqtt", "mqtt://b", "--mqtt-board"},
        {"--mqtt", "mqtt://b", "--mqtt-interval"},
    };
    for (const auto& args : bad) {
        EXPECT_TRUE(std::holds_alternative<std::string>(parse(args))) << args.front();
    }
}

// The numbers come from parsing the texts, so a case states its readings once. A test may change
// Values afterwards without touching the texts.
view::Group groupOf(std::uint64_t tick, const std::array<std::string_view, view::Channels>& texts) {
    view::Group g{.Tick = tick, .Texts = texts};
    for (std::size_t c = 0; c < view::Channels; ++c) {
        g.Values[c] = std::stod(std::string(texts[c]));
    }
    return g;
}

// The value of a member of the JSON text, up to the next ',' or '}' (a flat
// reading that serves the numbers, words and strings the state has).
std::string member(const std::string& json, const std::string& key, std::size_t from = 0) {
    // Finds the first match at or after from. A key such as accel_x occurs several times in a
    // state, so a caller after a nested one starts the search at the enclosing object's name.
    const std::size_t at = json.find("\"" + key + "\":", from);
    if (at == std::string::npos) {
        return "(missing)";
    }
    // The 3 covers the two quotes and the colon: "yaw": is six characters for a key of three. A
    // string value keeps its quotes, which is why the expected texts carry them.
    const std::size_t start = at + key.size() + 3;
    return json.substr(start, json.find_first_of(",}", start) - start);
}

TEST(MqttPayload, StateHoldsTheLatestValuesTheSecondsExtremesAndTheHealth) {
    view::Analyses all;
    auto& history = view::Get<view::History>(all);
    auto& latest = view::Get<view::Latest>(all);
    const std::array<std::string_view, view::Channels> calm{"25.50", "0.000", "0.000", "9.807", "0.000",
                                                            "0.000", "0.010", "1.50",  "-2.25", "180.00"};
    // 3 s at 1 kHz: a knock on x 0.5 s ago is in the last second, a larger
    // one 2 s ago is not.
    for (std::uint64_t tick = 1; tick <= 3000; ++tick) {
        auto texts = calm;
        if (tick == 2500) {
            // At 1002.5, inside the second that ends at 1003.0. The value is negative, so a peak
            // of 12.5 shows that the sign is dropped. It is also the largest single axis: the
            // vector's length, with 9.807 on z, would be about 15.9.
            texts[1] = "-12.500";
            texts[5] = "3.000";
        } else if (tick == 1000) {
            texts[1] = "40.000";
        }
        const view::Group g = groupOf(tick, texts);
        history.Add(g, 1000.0 + 0.001 * static_cast<double>(tick));
        latest.Set(g);
    }
    // 999.96 groups a second: the only period before the last second was
    // 100 s ago.
    auto& rate = view::Get<view::InputRate>(all);
    // Set by hand instead of feeding groups: 99'996 groups over the 100 s from 903.0 to 1003.0
    // give 999.96, which the state rounds to 1000.
    rate.Samples[0] = {903.0, 0};
    rate.Groups = 99'996;
    view::Status s{.Time = 1003.0, .Count = {.Groups = 3000}};
    s.Sensor.State = view::SensorState::Degraded;
    // The quotes and the closing backslash all need escaping in JSON; left bare, the backslash
    // would swallow the string's closing quote.
    s.Sensor.Reason = R"(a "quoted" reason\)";
    // In the order temperature, acceleration, rate. Their sum, 1 + 2 + 4 = 7, is the expected
    // read_failures_total.
    s.Sensor.Total = {1, 2, 4};
    s.Sensor.LastMinute = {0, 2, 0};

    // Text already in the buffer must survive, since the state is appended. The four characters
    // are cut off again before the JSON is examined.
    std::string out = "kept";
    view::AppendState(out, s, all, 1003.0, 1.0);
    ASSERT_TRUE(out.starts_with("kept{"));
    const std::string json = out.substr(4);
    EXPECT_NE(json.find(R"("vibration":{"sample_rate":)"), std::string::npos) << json;
    const std::vector<std::pair<std::string, std::string>> want{
        {"time", "1003"},
        {"temperature", "25.5"},
        {"accel_x", "0"},
        {"accel_z", "9.807"},
        {"rate_z", "0.01"},
        {"roll", "1.5"},
        {"pitch", "-2.25"},
        {"yaw", "180"},
        {"peak_acceleration", "12.5"},
        {"peak_rate", "3"},
        {"state", "\"degraded\""},
        {"problem", "true"},
        {"read_failures_total", "7"},
        {"input_rate", "1000"},
        {"groups", "3000"},
        {"input_open", "true"},
        {"window_seconds", "1"},
    };
    // The search returns the first match, so accel_x must be the latest reading, 0, and not the
    // minimum of -12.5 stored under the same key.
    for (const auto& [key, value] : want) {
        EXPECT_EQ(member(json, key), value) << key;
    }
    EXPECT_NE(json.find(R"("reason":"a \"quoted\" reason\\")"), std::string::npos) << json;
    EXPECT_NE(json.find(R"("read_failures":{"temperature":1,"acceleration":2,"rate":4})"), std::string::npos);
    EXPECT_NE(json.find(R"("read_failures_last_minute":{"temperature":0,"acceleration":2,"rate":0})"),
              std::string::npos);
    // The last second's extremes, as the buckets keep them: the knock 0.5 s
    // ago, not the one 2 s ago.
    EXPECT_EQ(member(json, "accel_x", json.find("\"min\":")), "-12.5");
    // The 40 at 1001.0 is two seconds old. If it counted, this maximum would be 40; the knock in
    // the window is negative and leaves it at 0.
    EXPECT_EQ(member(json, "accel_x", json.find("\"max\":")), "0");
    EXPECT_EQ(member(json, "rate_y", json.find("\"max\":")), "3");

    // Before any group, and at the end: nulls where JSON has no number.
    std::string empty;
    const view::Analyses none;
    // Ended closes the input but doesn't touch the sensor's health, which is a separate part of
    // the status: the state stays "ok" with no problem.
    view::AppendState(empty, view::Status{.Time = 5, .Count = {}, .Ended = true}, none, 5.0, 1.0);
    for (const std::string key : {"temperature", "yaw", "peak_acceleration", "peak_rate"}) {
        EXPECT_EQ(member(empty, key), "null") << key;
    }
    EXPECT_EQ(member(empty, "input_open"), "false");
    EXPECT_EQ(member(empty, "state"), "\"ok\"");
    EXPECT_EQ(member(empty, "problem"), "false");
    // A rate with nothing to count from is 0, not null, unlike the readings.
    EXPECT_EQ(member(empty, "input_rate"), "0");
    // The vibration's figures, all null: no spectrum yet.
    const std::size_t x = empty.find("\"x\"");
    // The slice starts at the x axis because the band's limits come before it and may hold digits
    // even without a spectrum. From there on, a digit would mean a figure that isn't null.
    EXPECT_EQ(empty.substr(x, empty.find("\"state\"") - x).find_first_of("0123456789"), std::string::npos)
        << empty;
}

TEST(MqttPayload, VibrationFiguresPerAxisWithNullWhereThereAreNone) {
    view::VibrationSummary v;
    // The sample rate is rounded to a tenth: 998.76 is written as 998.8.
    v.Rate = 998.76;
    v.BandHigh = 449.4;
    v.Bins = 513;
    // The velocity must keep its small digits and come out as 0.0001875, without an exponent. The
    // y axis is left unset between two filled ones, so its nulls can't come from stopping early.
    v.Axes[0] = {.Rms = 0.1414, .Peak = 0.2, .Crest = 1.414, .Dominant = 120.03, .Velocity = 1.875e-4};
    v.Axes[2] = {.Rms = 1.5, .Peak = 4.25, .Crest = 2.833, .Dominant = 49.98, .Velocity = 0.0047};
    // The figures are written as one member of an object that is already open, so the test
    // supplies the outer braces itself.
    std::string out = "{";
    view::JsonWriter w{out};
    view::WriteFigures(w, v);
    out += '}';
    EXPECT_EQ(
        out,
        R"({"vibration":{"sample_rate":998.8,"band_hz":[10,449.4],)"
        R"("x":{"rms":0.1414,"peak":0.2,"crest_factor":1.414,"dominant_frequency":120.03,"velocity_rms":0.0001875},)"
        R"("y":{"rms":null,"peak":null,"crest_factor":null,"dominant_frequency":null,"velocity_rms":null},)"
        R"("z":{"rms":1.5,"peak":4.25,"crest_factor":2.833,"dominant_frequency":49.98,"velocity_rms":0.0047}}})");
    // Before the analysis has a window: every figure null, still one object.
    std::string none;
    view::JsonWriter n{none};
    view::WriteFigures(n, view::VibrationSummary{});
    EXPECT_EQ(none.find_first_of("0123456789", none.find("\"x\"")), std::string::npos) << none;
}

TEST(MqttPayload, DiscoveryIsOneDeviceWithAnEntityPerFigure) {
    // The dot in the board's name tells the two spellings apart: the state, event and availability
    // topics keep pi.lan, while node names and unique ids use pi_lan.
    const view::Device device{.Board = "pi.lan", .Version = "1.2.3", .PageUrl = "http://pi.lan:8080/"};
    const view::MqttTopics topics = view::TopicsUnder("mpu6050/pi.lan");
    EXPECT_EQ(topics.State, "mpu6050/pi.lan/state");
    EXPECT_EQ(topics.Events, "mpu6050/pi.lan/event");
    EXPECT_EQ(topics.Availability, "mpu6050/pi.lan/availability");
    const view::Analyses all;  // without --events: no event entity
    const auto messages = view::DiscoveryMessages(device, topics, "ha", all);

    std::set<std::string> ids;
    std::set<std::string> components;
    for (const view::MqttMessage& m : messages) {
        // ha/<component>/<node>/<object>/config
        ASSERT_TRUE(m.Topic.starts_with("ha/")) << m.Topic;
        ASSERT_TRUE(m.Topic.ends_with("/config")) << m.Topic;
        // Skips the three characters of "ha/" and reads to the next slash:
        // ha/sensor/mpu6050_pi_lan/temperature/config gives "sensor".
        const std::string component = m.Topic.substr(3, m.Topic.find('/', 3) - 3);
        components.insert(component);
        EXPECT_NE(m.Topic.find("/mpu6050_pi_lan/"), std::string::npos) << m.Topic;
        const std::string id = member(m.Payload, "unique_id");
        EXPECT_TRUE(id.starts_with("\"mpu6050_pi_lan_")) << id;
        // A second entity with the same id would fail here, because insert reports that the id was
        // already in the set.
        EXPECT_TRUE(ids.insert(id).second) << "twice: " << id;
        EXPECT_EQ(member(m.Payload, "state_topic"), "\"mpu6050/pi.lan/state\"");
        EXPECT_EQ(member(m.Payload, "availability_topic"), "\"mpu6050/pi.lan/availability\"");
        EXPECT_EQ(member(m.Payload, "configuration_url"), "\"http://pi.lan:8080/\"");
        // The list has a single element and so no comma, which is why the search can read it
        // whole.
        EXPECT_EQ(member(m.Payload, "identifiers"), "[\"mpu6050_pi_lan\"]");
        EXPECT_EQ(member(m.Payload, "sw_version"), "\"mpu6050-view 1.2.3\"");
        EXPECT_TRUE(m.Payload.starts_with('{') && m.Payload.ends_with("}}")) << m.Payload;
    }
    EXPECT_EQ(components, (std::set<std::string>{"sensor", "binary_sensor"}));
    // Looks an entity up by the last part of its topic before /config. The 8 is the length of
    // "/config" plus the character ahead of the object's name, which must be a slash: otherwise
    // "yaw" would also match corrected_yaw.
    const auto find = [&messages](std::string_view object) {
        for (const view::MqttMessage& m : messages) {
            if (m.Topic.ends_with(std::string(object) + "/config") &&
                m.Topic[m.Topic.size() - object.size() - 8] == '/') {
                return m.Payload;
            }
        }
        // A std::string and not a literal, since both returns of the lambda must have the same
        // type.
        return std::string("(missing)");
    };
    const std::string temperature = find("temperature");
    EXPECT_EQ(member(temperature, "device_class"), "\"temperature\"");
    EXPECT_EQ(member(temperature, "unit_of_measurement"), "\"°C\"");
    EXPECT_EQ(member(temperature, "state_class"), "\"measurement\"");
    const std::string problem = find("problem");
    EXPECT_NE(problem.find(R"("device_class":"problem")"), std::string::npos);
    // The list of options holds commas, where the member search would cut it off, so the whole
    // text is looked for.
    const std::string state = find("state");
    EXPECT_NE(
        state.find(
            R"("device_class":"enum","options":["ok","degraded","failing","frozen","stalled","ended"])"),
        std::string::npos)
        << state;
    // Counters are declared as total_increasing, in contrast to the temperature, which is a
    // measurement.
    EXPECT_EQ(member(find("read_failures"), "state_class"), "\"total_increasing\"");
    EXPECT_EQ(member(find("groups"), "state_class"), "\"total_increasing\"");
    // The entities about the input and the sensor's health are diagnostics;
    // the readings and their figures are not.
    std::set<std::string> diagnostic;
    for (const view::MqttMessage& m : messages) {
        if (member(m.Payload, "entity_category") == "\"diagnostic\"") {
            diagnostic.insert(member(m.Payload, "unique_id"));
        } else {
            EXPECT_EQ(member(m.Payload, "entity_category"), "(missing)") << m.Payload;
        }
    }
    EXPECT_EQ(diagnostic,
              (std::set<std::string>{"\"mpu6050_pi_lan_state\"", "\"mpu6050_pi_lan_problem\"",
                                     "\"mpu6050_pi_lan_read_failures\"", "\"mpu6050_pi_lan_groups\"",
                                     "\"mpu6050_pi_lan_input_rate\""}));
    // The vibration's velocity in mm/s from the state's m/s, its frequency in Hz.
    const std::string velocity = find("vibration_velocity_z");
    EXPECT_EQ(member(velocity, "unit_of_measurement"), "\"mm/s\"");
    EXPECT_EQ(member(velocity, "device_class"), "\"speed\"");
    // The state stays in m/s and the template does the conversion: a velocity_rms of 0.0047 is
    // shown as 4.7 mm/s.
    EXPECT_NE(velocity.find("value_json.vibration.z.velocity_rms * 1000"), std::string::npos) << velocity;
    EXPECT_EQ(member(find("vibration_frequency_x"), "device_class"), "\"frequency\"");
    EXPECT_EQ(member(find("corrected_yaw"), "unit_of_measurement"),
              "\"°\"");  // every analysis's, to the last

    // With --events, one more: the event entity, reading the events' topic.
    view::Analyses withEvents;
    // A capture that exists is what turns the event entity on; the discovery is otherwise given
    // the same arguments as before.
    view::Get<view::EventsAnalysis>(withEvents).Capture = std::make_unique<view::EventCapture>();
    const auto more = view::DiscoveryMessages(device, topics, "ha", withEvents);
    ASSERT_EQ(more.size(), messages.size() + 1);
    const view::MqttMessage& event = more.back();
    EXPECT_EQ(event.Topic, "ha/event/mpu6050_pi_lan/event/config");
    EXPECT_EQ(member(event.Payload, "unique_id"), "\"mpu6050_pi_lan_event\"");
    EXPECT_EQ(member(event.Payload, "state_topic"), "\"mpu6050/pi.lan/event\"");
    EXPECT_EQ(member(event.Payload, "availability_topic"), "\"mpu6050/pi.lan/availability\"");
    EXPECT_NE(event.Payload.find(R"("event_types":["shock","failing","frozen","stalled","ended"])"),
              std::string::npos)
        << event.Payload;
    // An event has no unit, state class or category, and its payload is taken as it is, without a
    // template.
    for (const std::string key :
         {"value_template", "unit_of_measurement", "state_class", "entity_category"}) {
        EXPECT_EQ(member(event.Payload, key), "(missing)") << key;
    }
    EXPECT_EQ(member(event.Payload, "identifiers"), "[\"mpu6050_pi_lan\"]");
}

// The events as the event entity is told them, at a moment (monotonic s)
// of an input that has ended or not.
std::vector<std::string> eventsAt(const view::Analyses& all, view::NewsCursors& seen, double now,
                                  bool ended = false) {
    const view::Status s{.Time = 0, .Count = {}, .Ended = ended};
    std::vector<std::string> told;
    std::string out;
    // A call that returns true has written one event and moved the cursors past it. False means
    // that nothing can be told yet: the events are used up, or the next one is still held back.
    // Clearing the buffer gives each event its own text.
    while (view::WriteEvent(out, seen, all, view::Moment{.Now = now, .Input = s, .Window = 0})) {
        told.push_back(out);
        out.clear();
    }
    return told;
}

TEST(MqttPayload, EventsAreToldAsRecognisedAShockOnceItsPeakIsIn) {
    view::Analyses all;
    // The same cursors serve all the calls below, so an event told in one step must not turn up in
    // a later one.
    view::NewsCursors seen{};
    EXPECT_TRUE(eventsAt(all, seen, 1.0).empty()) << "without --events, none";

    auto& events = view::Get<view::EventsAnalysis>(all);
    events.Capture = std::make_unique<view::EventCapture>(0.5);
    // 1 kHz at rest; a knock along x from 1.5 s that peaks 2 ms after it began.
    const std::array<std::string_view, view::Channels> rest{"25.00", "0.000", "0.000", "9.807", "0.000",
                                                            "0.000", "0.000", "0.00",  "0.00",  "0.00"};
    const auto feedUntil = [&](std::uint64_t first, std::uint64_t last) {
        for (std::uint64_t tick = first; tick <= last; ++tick) {
            view::Group g = groupOf(tick, rest);
            // Rises through 6 and 9 to 12 m/s² at ticks 1500 to 1502, so the first sample of the
            // knock is not its peak. The texts still say 0.000; the knock is in the values alone.
            g.Values[1] = tick == 1500 ? 6.0 : tick == 1501 ? 9.0 : tick == 1502 ? 12.0 : 0.0;
            const double t = 0.001 * static_cast<double>(tick);
            // Unix time runs 1000 s ahead of the monotonic time, so the knock at 1.5 is reported
            // at 1001.5.
            view::Take(events, g, view::Arrival{.Time = t, .Unix = 1000 + t, .Failed = 0});
        }
    };
    feedUntil(1, 1600);
    // The sensor's state changes 50 ms after the knock: it waits behind the
    // shock, whose peak is not in yet.
    events.Capture->Trigger(view::EventKind::Failing, 1.55, 1001.55, "most reads failing");
    // At 1.6, 0.1 s after the knock, the shock is still held. The change of state is complete but
    // may not overtake it, or the events would be told out of order.
    EXPECT_TRUE(eventsAt(all, seen, 1.6).empty());
    feedUntil(1601, 1800);
    const auto told = eventsAt(all, seen, 1.8);
    ASSERT_EQ(told.size(), 2U);
    EXPECT_EQ(member(told[0], "event_type"), "\"shock\"");
    // The time is that of the knock's start, not of its peak 2 ms later.
    EXPECT_EQ(member(told[0], "time"), "1001.5");
    // The peak is told in g: 12 / 9.80665 is about 1.224.
    EXPECT_NEAR(std::stod(member(told[0], "peak")), 12.0 / view::StandardGravity, 0.005);  // g
    // A shock has no reason, and the member is left out altogether, not written as null.
    EXPECT_EQ(member(told[0], "reason"), "(missing)");
    EXPECT_EQ(told[1], R"({"event_type":"failing","time":1001.55,"reason":"most reads failing"})");
    EXPECT_TRUE(eventsAt(all, seen, 2.0).empty()) << "each told once";

    // The input ends within a shock's hold: told at once.
    feedUntil(1801, 3000);
    events.Capture->Trigger(view::EventKind::Shock, 3.0, 1003.0);
    events.Capture->Trigger(view::EventKind::Ended, 3.0, 1003.0, "the monitor's output ended");
    // Just 10 ms after the shock, when it would normally be held. No more samples can raise its
    // peak once the input has ended, so waiting would gain nothing.
    const auto atEnd = eventsAt(all, seen, 3.01, true);
    ASSERT_EQ(atEnd.size(), 2U);
    EXPECT_EQ(member(atEnd[0], "event_type"), "\"shock\"");
    EXPECT_EQ(member(atEnd[1], "event_type"), "\"ended\"");

    // A publisher that fell behind the events kept goes on from the oldest kept.
    for (int i = 0; i < 40; ++i) {
        // The monotonic time is the same for all 40; the Unix times, 1004 to 1043, tell them
        // apart.
        events.Capture->Trigger(view::EventKind::Stalled, 4.0, 1004.0 + i, "no group for 1 s");
    }
    const auto behind = eventsAt(all, seen, 5.0);
    // The overwritten events are skipped without an error. Times from 1028 to 1043 are the last 16
    // of the 40, still told from oldest to newest.
    ASSERT_EQ(behind.size(), view::EventCapture::KeptRecognised);
    EXPECT_EQ(member(behind.front(), "time"), "1028");
    EXPECT_EQ(member(behind.back(), "time"), "1043");
}

}  // namespace
