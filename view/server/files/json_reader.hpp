// The view's own small JSON files read back: one object whose members are
// numbers, strings without escapes, arrays of numbers or null, nothing
// nested deeper. Anything else, or text after the object, is an error that
// says where.
#pragma once

#include <array>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace view {

struct JsonValue {
    enum class Kind { Number, Text, Numbers, Null };
    Kind Is = Kind::Null;
    double Number = 0;
    std::string Text;
    std::vector<double> Numbers;
};

using JsonObject = std::vector<std::pair<std::string, JsonValue>>;

// The object's members in their order; a key given twice is an error.
std::expected<JsonObject, std::string> ReadJsonObject(std::string_view text);

// The member named key, or nullptr.
const JsonValue* Member(const JsonObject& object, std::string_view key);

// The member named key as a number, or three numbers (x, y, z); the error
// says what is wrong: `no "key"`, `"key" is not ...`.
std::expected<double, std::string> NumberMember(const JsonObject& object, std::string_view key);
std::expected<std::array<double, 3>, std::string> AxesMember(const JsonObject& object, std::string_view key);
std::string MissingMember(std::string_view key);
std::string WrongMember(std::string_view key, std::string_view what);

}  // namespace view
