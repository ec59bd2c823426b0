// What an analysis is: a consumer of the monitor's groups, a plain type of
// its own file that takes every complete group with its arrival and gives
// what it knows to the view's outputs through the shared writers. Each of
// its parts is a free function overloaded on its type (found where the list
// of analyses, analyses.hpp, calls it); only Take is required:
//
//   void Take(A&, const Group&, const Arrival&)       every group, in order
//   void Finish(A&)                                   the input has ended
//   void EveryPeriod(A&, const PeriodState&)          once a period, after the read
//   void WriteMetrics(MetricsWriter&, const A&, const Moment&)
//                                                     its /metrics families
//   void WriteFields(JsonWriter&, const A&, const Moment&)
//                                                     its members in the live stream's message
//   bool WriteNews(std::string&, std::uint64_t& seen, const A&, const Moment&, bool first)
//                                                     messages of its own in the live stream,
//                                                     seen being a client's cursor (0 at first);
//                                                     whether it appended one
//   void WriteState(JsonWriter&, const A&, const Moment&)
//                                                     its members in the MQTT state
//   bool WriteEvent(std::string&, std::uint64_t& seen, const A&, const Moment&)
//                                                     the next of its events for the MQTT event
//                                                     entity, as JSON, seen being the publisher's
//                                                     cursor (0 at first); whether it appended one
//   std::span<const Entity> EntitiesOf(const A&)      its Home Assistant entities (as it was set up)
//
// Take runs for every group: it allocates nothing and makes no system call.
#pragma once

#include <concepts>
#include <cstdint>
#include <span>
#include <string>

#include "view/server/input/groups.hpp"
#include "view/server/input/health.hpp"
#include "view/server/input/status.hpp"
#include "view/server/outputs/json_writer.hpp"
#include "view/server/outputs/metrics_writer.hpp"

namespace view {

// When a group arrived, and what the health judgement made of it.
struct Arrival {
    double Time = 0;         // monotonic seconds
    double Unix = 0;         // the same moment in Unix seconds
    FailureMask Failed = 0;  // the reads that failed in it
};

// Once a period: the time, the sensor's state as told (held quiet at the
// start) and whether it has just changed, and the input's end.
struct PeriodState {
    double Now = 0;  // monotonic seconds
    const Judgement& Sensor;
    bool Changed = false;  // the state differs from the one told before
    bool Ended = false;
    double ToUnix = 0;  // monotonic seconds plus this are Unix seconds
};

// The moment an output is written at: now, the input's status, and the
// window its extremes cover (/metrics' 10 s, the MQTT state's interval).
struct Moment {
    double Now = 0;  // monotonic seconds
    const Status& Input;
    double Window = 0;  // s
};

// One Home Assistant entity of the device, reading the MQTT state; an
// "event" entity reads the events' topic instead, its event types named.
struct Entity {
    std::string_view Component;  // "sensor", "binary_sensor", "event"
    std::string_view Id;         // the object id, also the unique id's end
    std::string_view Name;
    std::string_view Template;  // the value template, reading the JSON state
    std::string_view Unit;
    std::string_view DeviceClass;
    std::string_view StateClass;
    bool Diagnostic = false;
    std::span<const std::string_view> EventTypes{};  // an event entity's
};

template <class A>
concept Analysis = requires(A& a, const Group& g, const Arrival& at) {
    Take(a, g, at);
};

template <class A>
concept Finishes = requires(A& a) {
    Finish(a);
};

template <class A>
concept HasPeriod = requires(A& a, const PeriodState& p) {
    EveryPeriod(a, p);
};

template <class A>
concept HasMetrics = requires(MetricsWriter& w, const A& a, const Moment& m) {
    WriteMetrics(w, a, m);
};

template <class A>
concept HasFields = requires(JsonWriter& w, const A& a, const Moment& m) {
    WriteFields(w, a, m);
};

template <class A>
concept HasNews = requires(std::string& out, std::uint64_t& seen, const A& a, const Moment& m) {
    { WriteNews(out, seen, a, m, true) } -> std::same_as<bool>;
};

template <class A>
concept HasState = requires(JsonWriter& w, const A& a, const Moment& m) {
    WriteState(w, a, m);
};

template <class A>
concept HasEvents = requires(std::string& out, std::uint64_t& seen, const A& a, const Moment& m) {
    { WriteEvent(out, seen, a, m) } -> std::same_as<bool>;
};

template <class A>
concept HasEntities = requires(const A& a) {
    { EntitiesOf(a) } -> std::convertible_to<std::span<const Entity>>;
};

}  // namespace view
