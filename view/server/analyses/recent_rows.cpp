#include "view/server/analyses/recent_rows.hpp"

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

// The code of each character a printed number holds; "nan" and "inf" take
// one code for their three letters.
constexpr std::array<std::uint8_t, 256> CodeOf = [] {
    std::array<std::uint8_t, 256> codes{};
    for (char c = '0'; c <= '9'; ++c) {
        codes[static_cast<unsigned char>(c)] = static_cast<std::uint8_t>(c - '0');
    }
    codes['.'] = Point;
    codes['-'] = Minus;
    codes['n'] = Nan;
    codes['i'] = Inf;
    return codes;
}();

bool isWord(std::string_view text) {
    return text.back() == 'n' || text.back() == 'f';
}  // nan, -nan, inf, -inf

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

RecentRows::RecentRows(std::size_t rowLimit, std::size_t bytes)
    : maxRows(rowLimit),
      byteCapacity(bytes),
      rows(std::make_unique<Row[]>(rowLimit)),           // NOLINT(modernize-avoid-c-arrays)
      store(std::make_unique<std::uint8_t[]>(bytes)) {}  // NOLINT(modernize-avoid-c-arrays)

void RecentRows::evictFirst() {
    textKept -= row(firstTick).Length;
    ++firstTick;
    --count;
}

std::size_t RecentRows::placeFor(std::size_t bytes) {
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

void RecentRows::Add(const Group& g, double time) {
    while (count > 0 && (count == maxRows || row(firstTick).Time < time - Window)) {
        evictFirst();
    }
    // The row's codes, one a character (a word of three letters taking one),
    // commas between the values, then the end mark padded to a whole byte;
    // its text: the ten values and nine commas.
    std::size_t n = 0;
    std::size_t length = Channels - 1;
    for (std::size_t c = 0; c < Channels; ++c) {
        if (c > 0) {
            codes[n++] = Comma;
        }
        const std::string_view text = g.Texts[c];
        length += text.size();
        const std::size_t chars = isWord(text) ? text.size() - 2 : text.size();  // the word's code last
        for (std::size_t i = 0; i < chars; ++i) {
            codes[n++] = CodeOf[static_cast<unsigned char>(text[i])];
        }
    }
    codes[n++] = End;
    if (n % 2 != 0) {
        codes[n++] = End;
    }
    const std::size_t bytes = n / 2;
    const std::size_t at = placeFor(bytes);
    std::uint8_t* const out = store.get() + at;
    for (std::size_t i = 0; i < bytes; ++i) {
        out[i] = static_cast<std::uint8_t>(codes[2 * i] << 4 | codes[2 * i + 1]);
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

std::size_t RecentRows::CsvSize() const noexcept {
    if (count == 0) {
        return CsvHeader.size();
    }
    // Per row: the tick, a comma, the values and a line feed.
    return CsvHeader.size() + digitsOfRange(firstTick, Last()) + 2 * count + textKept;
}

void RecentRows::AppendCsv(std::string& out, std::uint64_t from, std::uint64_t to) const {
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
