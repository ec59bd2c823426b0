// Prometheus' text format (version 0.0.4), as every part of /metrics writes
// it: a family is named once, as a value, and announced with its HELP and
// TYPE from that value before its samples.
#pragma once

#include <string>
#include <string_view>

namespace view {

struct MetricsWriter {
    std::string& Out;
};

struct Family {
    std::string_view Name;
    std::string_view Type;  // "gauge", "counter"
    std::string_view Help;
};

inline constexpr std::string_view Gauge = "gauge";
inline constexpr std::string_view Counter = "counter";

// "# HELP name help", "# TYPE name type".
void Announce(MetricsWriter& w, const Family& f);

// One sample, "name{labels} value": NaN, +Inf, -Inf or the shortest decimal
// that reads back as v (a float for values kept as floats, so that they
// read 19.613 and not 19.613000869750977). labels with their braces, or
// empty.
void Sample(MetricsWriter& w, const Family& f, std::string_view labels, double v);
void Sample(MetricsWriter& w, const Family& f, std::string_view labels, float v);

// A family of one sample without labels, announced.
void Single(MetricsWriter& w, const Family& f, double v);

}  // namespace view
