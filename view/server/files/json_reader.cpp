/*
 * Parses one flat JSON object in a single forward pass and looks up members in the result.
 * ReadJsonObject moves a Reader, a cursor over the caller's text, through the braces, names and
 * colons, and hands over to value for what follows a colon. The first error ends the parse and
 * comes back as text. The lookups search the resulting list from its start, and AxesMember and
 * NumberMember also check the kind found.
 */
#include "view/server/files/json_reader.hpp"

#include <charconv>
#include <cmath>
#include <optional>

namespace view {

namespace {

// Source is a view, so the text must outlive the Reader. At never passes Source.size(), which the
// substr calls rely on: they throw beyond it.
struct Reader {
    std::string_view Source;
    std::size_t At = 0;

    void Blanks() {
        while (At < Source.size() &&
               (Source[At] == ' ' || Source[At] == '\t' || Source[At] == '\n' || Source[At] == '\r')) {
            ++At;
        }
    }
    // Blanks are skipped even when c is not there, so an error reported next points at the
    // character found instead.
    bool Take(char c) {
        Blanks();
        if (At < Source.size() && Source[At] == c) {
            ++At;
            return true;
        }
        return false;
    }
    [[nodiscard]] std::string Where(std::string_view what) const {
        // Bytes are counted from 1: an empty text fails at byte 1.
        return "not JSON: " + std::string(what) + " at byte " + std::to_string(At + 1);
    }

    // A number as JSON writes it (no leading '+', no "nan" or "inf").
    std::optional<double> Number() {
        Blanks();
        // from_chars would take "nan" and "inf" too, so the first character is checked here;
        // "-inf" gets past this and is refused by isfinite below.
        if (At >= Source.size() || !(Source[At] == '-' || (Source[At] >= '0' && Source[At] <= '9'))) {
            return std::nullopt;
        }
        double v = 0;
        const char* begin = Source.data() + At;
        const auto [end, ec] = std::from_chars(begin, Source.data() + Source.size(), v);
        // A number too large for a double, such as 1e999, is an error rather than infinity.
        if (ec != std::errc{} || !std::isfinite(v)) {
            return std::nullopt;
        }
        At += static_cast<std::size_t>(end - begin);
        return v;
    }

    // On failure At stays at the character refused, or at the end of the text, for the caller's
    // Where.
    std::optional<std::string> Text() {
        if (!Take('"')) {
            return std::nullopt;
        }
        const std::size_t start = At;
        while (At < Source.size() && Source[At] != '"') {
            // Without the cast, bytes of UTF-8 from 0x80 up would be negative where char is
            // signed, and refused as control characters.
            if (Source[At] == '\\' || static_cast<unsigned char>(Source[At]) < 0x20) {
                return std::nullopt;
            }
            ++At;
        }
        if (At == Source.size()) {
            return std::nullopt;
        }
        // The length is taken before At steps over the closing quote: for "ab" at byte 0, start is
        // 1 and At 3, so 2 characters are copied and At ends at 4.
        return std::string(Source.substr(start, At++ - start));
    }
};

std::expected<JsonValue, std::string> value(Reader& r) {
    JsonValue v;
    r.Blanks();
    // Looked at but not taken, as Text takes the opening quote itself.
    if (r.At < r.Source.size() && r.Source[r.At] == '"') {
        auto t = r.Text();
        if (!t) {
            return std::unexpected(r.Where("a string without escapes expected"));
        }
        v.Is = JsonValue::Kind::Text;
        v.Text = std::move(*t);
        return v;
    }
    if (r.Take('[')) {
        v.Is = JsonValue::Kind::Numbers;
        // The empty array is settled first, because the loop wants a number after '[' and after
        // each comma; so "[1,]" is refused.
        if (r.Take(']')) {
            return v;
        }
        do {
            const auto n = r.Number();
            if (!n) {
                return std::unexpected(r.Where("a number expected"));
            }
            v.Numbers.push_back(*n);
        } while (r.Take(','));
        if (!r.Take(']')) {
            return std::unexpected(r.Where("',' or ']' expected"));
        }
        return v;
    }
    // v is Null from the start. Letters run on, as in "nullx", are refused by the caller, which
    // wants ',' or '}' next.
    if (r.Source.substr(r.At).starts_with("null")) {
        r.At += 4;
        return v;
    }
    const auto n = r.Number();
    if (!n) {
        return std::unexpected(r.Where("a number, a string, an array of numbers or null expected"));
    }
    v.Is = JsonValue::Kind::Number;
    v.Number = *n;
    return v;
}

}  // namespace

std::expected<JsonObject, std::string> ReadJsonObject(std::string_view text) {
    Reader r{.Source = text};
    if (!r.Take('{')) {
        return std::unexpected(r.Where("'{' expected"));
    }
    JsonObject object;
    if (!r.Take('}')) {
        do {
            auto key = r.Text();
            if (!key) {
                return std::unexpected(r.Where("a member's name expected"));
            }
            // Checked before the value is read; the search makes reading quadratic in the number
            // of members, which suits small objects.
            if (Member(object, *key) != nullptr) {
                std::string twice(1, '"');
                twice += *key;
                return std::unexpected(twice += "\" is given twice");
            }
            if (!r.Take(':')) {
                return std::unexpected(r.Where("':' expected"));
            }
            auto v = value(r);
            if (!v) {
                return std::unexpected(v.error());
            }
            object.emplace_back(std::move(*key), std::move(*v));
        } while (r.Take(','));
        if (!r.Take('}')) {
            return std::unexpected(r.Where("',' or '}' expected"));
        }
    }
    // Blanks may follow the object, such as a file's last line feed.
    r.Blanks();
    if (r.At != text.size()) {
        return std::unexpected(r.Where("nothing expected after the object"));
    }
    return object;
}

// The pointer is into object and holds until that is changed or destroyed. A member given as null
// is found, with Kind::Null, unlike one that is absent.
const JsonValue* Member(const JsonObject& object, std::string_view key) {
    for (const auto& [name, v] : object) {
        if (name == key) {
            return &v;
        }
    }
    return nullptr;
}

std::string MissingMember(std::string_view key) {
    std::string out = "no \"";
    out += key;
    return out += '"';
}

std::string WrongMember(std::string_view key, std::string_view what) {
    std::string out(1, '"');
    out += key;
    out += "\" ";
    return out += what;
}

std::expected<std::array<double, 3>, std::string> AxesMember(const JsonObject& object, std::string_view key) {
    const JsonValue* v = Member(object, key);
    if (v == nullptr) {
        return std::unexpected(MissingMember(key));
    }
    // The size is checked before the three are indexed; a null member ends here too, as wrong
    // rather than missing.
    if (v->Is != JsonValue::Kind::Numbers || v->Numbers.size() != 3) {
        return std::unexpected(WrongMember(key, "is not three numbers (x, y, z)"));
    }
    return std::array<double, 3>{v->Numbers[0], v->Numbers[1], v->Numbers[2]};
}

std::expected<double, std::string> NumberMember(const JsonObject& object, std::string_view key) {
    const JsonValue* v = Member(object, key);
    if (v == nullptr) {
        return std::unexpected(MissingMember(key));
    }
    if (v->Is != JsonValue::Kind::Number) {
        return std::unexpected(WrongMember(key, "is not a number"));
    }
    return v->Number;
}

}  // namespace view
