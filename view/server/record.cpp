#include "view/server/record.hpp"

#include <algorithm>
#include <charconv>

namespace view {

namespace {

// Four bits a character: the digits, '.', '-', ',', then "nan" and "inf"
// (the only words the monitor prints) and the end of the row.
constexpr std::uint8_t Point = 10;
constexpr std::uint8_t Minus = 11;
constexpr std::uint8_t Comma = 12;
constexpr std::uint8_t Nan = 13;
constexpr std::uint8_t Inf = 14;
constexpr std::uint8_t End = 15;

constexpr std::array<std::string_view, 2> Words{"nan", "inf"};  // by code - Nan

// Room for one row's codes: ten numbers of at most 314 characters, nine
// commas and the end mark.
constexpr std::size_t MaxCodes = Channels * 315;

std::size_t packText(std::string_view text, std::array<std::uint8_t, MaxCodes>& codes, std::size_t n) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            codes[n++] = static_cast<std::uint8_t>(c - '0');
        } else if (c == '.') {
            codes[n++] = Point;
        } else if (c == '-') {
            codes[n++] = Minus;
        } else {
            codes[n++] = c == 'n' ? Nan : Inf;  // the parser lets nothing else through
            i += 2;
        }
    }
    return n;
}

// The sum of the decimal lengths of the numbers first..last.
std::size_t digitsOfRange(std::uint64_t first, std::uint64_t last) {
    std::size_t sum = 0;
    for (std::uint64_t lo = 1, width = 1; lo <= last; lo *= 10, ++width) {
        const std::uint64_t hi = lo * 10 - 1;
        const std::uint64_t a = std::max(lo, first);
        const std::uint64_t b = std::min(hi, last);
        if (a <= b) {
            sum += static_cast<std::size_t>(b - a + 1) * width;
        }
    }
    return sum;
}

}  // namespace

Record::Record(std::size_t rowLimit, std::size_t bytes)
    : maxRows(rowLimit),
      byteCapacity(bytes),
      rows(std::make_unique_for_overwrite<Row[]>(rowLimit)),           // NOLINT(modernize-avoid-c-arrays)
      store(std::make_unique_for_overwrite<std::uint8_t[]>(bytes)) {}  // NOLINT(modernize-avoid-c-arrays)

void Record::evictFirst() {
    textKept -= row(firstTick).Length;
    ++firstTick;
    --count;
}

std::size_t Record::placeFor(std::size_t bytes) {
    for (;;) {
        if (count == 0) {
            return 0;
        }
        const std::size_t start = row(firstTick).Offset;
        if (start < head) {  // kept bytes in [start, head): free behind head, and in front of start
            if (head + bytes <= byteCapacity) {
                return head;
            }
            if (bytes <= start) {
                return 0;
            }
        } else if (head + bytes <= start) {  // kept bytes wrap around: free only in [head, start)
            return head;
        }
        evictFirst();
    }
}

void Record::Add(const Group& g, double time) {
    while (count > 0 && (count == maxRows || row(firstTick).Time < time - Window)) {
        evictFirst();
    }
    std::array<std::uint8_t, MaxCodes> codes;  // filled below
    std::size_t n = 0;
    std::size_t length = Channels - 1;
    for (std::size_t c = 0; c < Channels; ++c) {
        if (c > 0) {
            codes[n++] = Comma;
        }
        n = packText(g.Texts[c], codes, n);
        length += g.Texts[c].size();
    }
    codes[n++] = End;
    const std::size_t bytes = (n + 1) / 2;

    const std::size_t at = placeFor(bytes);
    for (std::size_t i = 0; i < bytes; ++i) {
        const std::uint8_t hi = codes[2 * i];
        const std::uint8_t lo = 2 * i + 1 < n ? codes[2 * i + 1] : End;
        store[at + i] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    head = at + bytes;
    if (count == 0) {
        firstTick = g.Tick;
    }
    ++count;
    row(g.Tick) = Row{
        .Offset = static_cast<std::uint32_t>(at), .Length = static_cast<std::uint16_t>(length), .Time = time};
    textKept += length;
}

std::size_t Record::CsvSize() const noexcept {
    if (count == 0) {
        return CsvHeader.size();
    }
    // Per row: the tick, a comma, the values and a line feed.
    return CsvHeader.size() + digitsOfRange(firstTick, Last()) + 2 * count + textKept;
}

void Record::AppendCsv(std::string& out, std::uint64_t from, std::uint64_t to) const {
    for (std::uint64_t tick = from; tick < to; ++tick) {
        std::array<char, 24> number{};
        const auto [end, ec] = std::to_chars(number.data(), number.data() + number.size(), tick);
        out.append(number.data(), end);
        out += ',';
        const std::uint8_t* p = store.get() + row(tick).Offset;
        for (bool done = false; !done; ++p) {
            for (const std::uint8_t code :
                 {static_cast<std::uint8_t>(*p >> 4), static_cast<std::uint8_t>(*p & 15)}) {
                if (code == End) {
                    done = true;
                    break;
                }
                if (code < Point) {
                    out += static_cast<char>('0' + code);
                } else if (code == Point) {
                    out += '.';
                } else if (code == Minus) {
                    out += '-';
                } else if (code == Comma) {
                    out += ',';
                } else {
                    out += Words[static_cast<std::size_t>(code - Nan)];
                }
            }
        }
        out += '\n';
    }
}

}  // namespace view
