// /metrics: the readings and the view's health in Prometheus' text format
// (version 0.0.4), for a server that scrapes many boards.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "view/server/event_kind.hpp"
#include "view/server/history.hpp"
#include "view/server/latest.hpp"
#include "view/server/status.hpp"
#include "view/server/vibration.hpp"

namespace view {

inline constexpr double MetricsWindow = 10;  // s over which the minimum and maximum are taken
static_assert(MetricsWindow == static_cast<int>(MetricsWindow),
              "the families' help names it in whole seconds");

struct ProcessStats {
    double ResidentBytes = 0;
    double CpuSeconds = 0;
    double StartTime = 0;  // Unix seconds
};

// The MQTT client's figures (mqtt_client.hpp).
struct MqttFigures {
    bool Connected = false;
    std::uint64_t Published = 0;  // messages written to the broker
    std::uint64_t Dropped = 0;    // messages dropped: no connection, or too many waiting
};

// The continuous recording's figures (record_feed.hpp), zero when it is off.
struct RecordStats {
    std::uint64_t Rows = 0;     // written
    std::uint64_t Dropped = 0;  // not written: the ring was full, or the disk
    std::uint64_t Bytes = 0;    // the recordings' total size
    bool Paused = false;        // the disk is full or failing
};

struct Metrics {
    Status Input;               // counters, rate, end of input; Time is now (Unix seconds)
    std::uint64_t Clients = 0;  // connections open
    std::uint64_t Skipped = 0;  // live messages a slow client was not sent
    ProcessStats Process;
    VibrationSummary Vibration;  // the acceleration's spectrum figures
    RecordStats Record;
    std::array<std::uint64_t, EventKindNames.size()> Events{};  // events captured, by kind
};

// Appends the whole exposition: every family with HELP and TYPE; the MQTT
// client's families with mqtt only (the view publishes with --mqtt).
void AppendMetrics(std::string& out, const Metrics& m, const Latest& latest, const History& history,
                   const MqttFigures* mqtt = nullptr);

// Appends the vibration's families (vibration_metrics.cpp).
void AppendVibrationMetrics(std::string& out, const VibrationSummary& v);

}  // namespace view
