// JSON members as the MQTT state and the live stream's messages write them:
// a key (with the comma before it, unless the object has just opened) and a
// value: a number as the shortest decimal that reads back as it (null where
// JSON has no number), a string escaped, a truth value.
#pragma once

#include <string>
#include <string_view>

namespace view {

struct JsonWriter {
    std::string& Out;
};

void Key(JsonWriter& w, std::string_view key);
void Num(JsonWriter& w, double v);
void Num(JsonWriter& w, float v);
void Text(JsonWriter& w, std::string_view text);
void Truth(JsonWriter& w, bool v);

// The same, appended to a string.
void AppendJsonString(std::string& out, std::string_view text);

}  // namespace view
