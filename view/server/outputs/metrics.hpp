// /metrics: the readings and the view's health in Prometheus' text format
// (version 0.0.4), for a server that scrapes many boards: the input's
// families, then each analysis's (analyses.hpp), then the server's own.
#pragma once

#include <cstdint>
#include <string>

#include "view/server/analyses/analyses.hpp"
#include "view/server/input/status.hpp"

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

// The server's own figures.
struct ServerFigures {
    std::uint64_t Clients = 0;  // connections open
    std::uint64_t Skipped = 0;  // live messages a slow client was not sent
    ProcessStats Process;
};

// Appends the whole exposition at monotonic time now, input being the
// input's status then: every family with HELP and TYPE; the MQTT client's
// families with mqtt only (the view publishes with --mqtt).
void AppendMetrics(std::string& out, const Status& input, const Analyses& all, double now,
                   const ServerFigures& server, const MqttFigures* mqtt = nullptr);

}  // namespace view
