#include "view/server/files/json_reader.hpp"

#include <charconv>
#include <cmath>
#include <optional>

namespace view {

namespace {

struct Reader {
    std::string_view Text;
    std::size_t At = 0;

    void blanks() {
        while (At < Text.size() &&
               (Text[At] == ' ' || Text[At] == '\t' || Text[At] == '\n' || Text[At] == '\r')) {
            ++At;
        }
    }
    bool take(char c) {
        blanks();
        if (At < Text.size() && Text[At] == c) {
            ++At;
            return true;
        }
        return false;
    }
    [[nodiscard]] std::string where(std::string_view what) const {
        return "not JSON: " + std::string(what) + " at byte " + std::to_string(At + 1);
    }

    // A number as JSON writes it (no leading '+', no "nan" or "inf").
    std::optional<double> number() {
        blanks();
        if (At >= Text.size() || !(Text[At] == '-' || (Text[At] >= '0' && Text[At] <= '9'))) {
            return std::nullopt;
        }
        double v = 0;
        const char* begin = Text.data() + At;
        const auto [end, ec] = std::from_chars(begin, Text.data() + Text.size(), v);
        if (ec != std::errc{} || !std::isfinite(v)) {
            return std::nullopt;
        }
        At += static_cast<std::size_t>(end - begin);
        return v;
    }

    std::optional<std::string> text() {
        if (!take('"')) {
            return std::nullopt;
        }
        const std::size_t start = At;
        while (At < Text.size() && Text[At] != '"') {
            if (Text[At] == '\\' || static_cast<unsigned char>(Text[At]) < 0x20) {
                return std::nullopt;
            }
            ++At;
        }
        if (At == Text.size()) {
            return std::nullopt;
        }
        return std::string(Text.substr(start, At++ - start));
    }
};

std::expected<JsonValue, std::string> value(Reader& r) {
    JsonValue v;
    r.blanks();
    if (r.At < r.Text.size() && r.Text[r.At] == '"') {
        auto t = r.text();
        if (!t) {
            return std::unexpected(r.where("a string without escapes expected"));
        }
        v.Is = JsonValue::Kind::Text;
        v.Text = std::move(*t);
        return v;
    }
    if (r.take('[')) {
        v.Is = JsonValue::Kind::Numbers;
        if (r.take(']')) {
            return v;
        }
        do {
            const auto n = r.number();
            if (!n) {
                return std::unexpected(r.where("a number expected"));
            }
            v.Numbers.push_back(*n);
        } while (r.take(','));
        if (!r.take(']')) {
            return std::unexpected(r.where("',' or ']' expected"));
        }
        return v;
    }
    if (r.Text.substr(r.At).starts_with("null")) {
        r.At += 4;
        return v;
    }
    const auto n = r.number();
    if (!n) {
        return std::unexpected(r.where("a number, a string, an array of numbers or null expected"));
    }
    v.Is = JsonValue::Kind::Number;
    v.Number = *n;
    return v;
}

}  // namespace

std::expected<JsonObject, std::string> ReadJsonObject(std::string_view text) {
    Reader r{.Text = text};
    if (!r.take('{')) {
        return std::unexpected(r.where("'{' expected"));
    }
    JsonObject object;
    if (!r.take('}')) {
        do {
            auto key = r.text();
            if (!key) {
                return std::unexpected(r.where("a member's name expected"));
            }
            if (Member(object, *key) != nullptr) {
                std::string twice(1, '"');
                twice += *key;
                return std::unexpected(twice += "\" is given twice");
            }
            if (!r.take(':')) {
                return std::unexpected(r.where("':' expected"));
            }
            auto v = value(r);
            if (!v) {
                return std::unexpected(v.error());
            }
            object.emplace_back(std::move(*key), std::move(*v));
        } while (r.take(','));
        if (!r.take('}')) {
            return std::unexpected(r.where("',' or '}' expected"));
        }
    }
    r.blanks();
    if (r.At != text.size()) {
        return std::unexpected(r.where("nothing expected after the object"));
    }
    return object;
}

const JsonValue* Member(const JsonObject& object, std::string_view key) {
    for (const auto& [name, v] : object) {
        if (name == key) {
            return &v;
        }
    }
    return nullptr;
}

}  // namespace view
