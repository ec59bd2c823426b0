/*
 * Appends JSON to the string a JsonWriter refers to and keeps no state besides it. Key judges from
 * the last character whether a comma is due, so callers alternate Key with one value call and
 * write the braces themselves.
 */
#include "view/server/outputs/json_writer.hpp"

#include <array>
#include <charconv>
#include <cmath>

namespace view {

namespace {

template <class T>
void putNumber(std::string& out, T v) {
    if (!std::isfinite(v)) {
        out += "null";  // JSON has no NaN nor infinity
        return;
    }
    std::array<char, 32> buf{};
    out.append(buf.data(), std::to_chars(buf.data(), buf.data() + buf.size(), v).ptr);
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view text) {
    out += '"';
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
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

void Key(JsonWriter& w, std::string_view key) {
    // After {"a":1 the next key gets a comma, after { none. A string value ends in its quote, so a
    // brace within it does not mislead this test.
    if (!w.Out.empty() && w.Out.back() != '{' && w.Out.back() != '[') {
        w.Out += ',';
    }
    AppendJsonString(w.Out, key);
    w.Out += ':';
}

void Num(JsonWriter& w, double v) { putNumber(w.Out, v); }
void Num(JsonWriter& w, float v) { putNumber(w.Out, v); }
void Text(JsonWriter& w, std::string_view text) { AppendJsonString(w.Out, text); }
void Truth(JsonWriter& w, bool v) { w.Out += v ? "true" : "false"; }

}  // namespace view
