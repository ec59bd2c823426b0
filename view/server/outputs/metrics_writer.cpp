/*
 * Writes metric families as text lines into the string a MetricsWriter refers to. A family is
 * announced once, then its samples follow; Single does both for a lone value. Both Sample
 * overloads end in one template, which keeps a float a float down to to_chars.
 */
#include "view/server/outputs/metrics_writer.hpp"

#include <array>
#include <charconv>
#include <cmath>

namespace view {

namespace {

template <class T>
void putValue(std::string& out, T v) {
    // to_chars would write nan and inf, so these are spelled out as the format names them.
    if (std::isnan(v)) {
        out += "NaN";
    } else if (std::isinf(v)) {
        out += v > 0 ? "+Inf" : "-Inf";
    } else {
        std::array<char, 32> buf{};
        out.append(buf.data(), std::to_chars(buf.data(), buf.data() + buf.size(), v).ptr);
    }
}

template <class T>
void sample(std::string& out, const Family& f, std::string_view labels, T v) {
    out += f.Name;
    out += labels;
    out += ' ';
    putValue(out, v);
    out += '\n';
}

}  // namespace

void Announce(MetricsWriter& w, const Family& f) {
    w.Out += "# HELP ";
    w.Out += f.Name;
    w.Out += ' ';
    // Written as it stands, so a help text must hold no line feed or backslash.
    w.Out += f.Help;
    w.Out += "\n# TYPE ";
    w.Out += f.Name;
    w.Out += ' ';
    w.Out += f.Type;
    w.Out += '\n';
}

void Sample(MetricsWriter& w, const Family& f, std::string_view labels, double v) {
    sample(w.Out, f, labels, v);
}
void Sample(MetricsWriter& w, const Family& f, std::string_view labels, float v) {
    sample(w.Out, f, labels, v);
}

void Single(MetricsWriter& w, const Family& f, double v) {
    Announce(w, f);
    Sample(w, f, "", v);
}

}  // namespace view
