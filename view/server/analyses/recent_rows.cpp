#include "view/server/analyses/recent_rows.hpp"

#include <algorithm>
#include <charconv>

namespace view {

namespace {

// Four bits a character: the low four bits of the characters themselves for
// the digits, ',', '-' and '.' (0x30-0x39, 0x2C, 0x2D, 0x2E), then "nan"
// and "inf" (the only words the monitor prints), each one code, and the end
// of the row, which the row's text holds as characters of the same low bits.
constexpr std::uint8_t Nan = 10;
constexpr std::uint8_t Inf = 11;
constexpr std::uint8_t Comma = ',' & 15;
constexpr std::uint8_t Minus = '-' & 15;
constexpr std::uint8_t Point = '.' & 15;
constexpr std::uint8_t End = 15;
constexpr char NanMark = ':';  // 0x3A
constexpr char InfMark = ';';  // 0x3B
constexpr char EndMark = '/';  // 0x2F
static_assert(Comma == 12 && Minus == 13 && Point == 14 && (NanMark & 15) == Nan && (InfMark & 15) == Inf &&
              (EndMark & 15) == End);

constexpr std::array<std::string_view, 2> Words{"nan", "inf"};  // by code - Nan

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
    // The row's text: the values with commas between them, a word of three
    // letters as one mark, then the end mark, twice when that makes the
    // count odd; then packed, the low four bits of two characters a byte.
    std::size_t n = 0;
    std::size_t length = Channels - 1;
    if (!g.Joined.empty() && g.Joined.find('n') == std::string_view::npos) {
        // The assembler's texts in one piece, no nan or inf among them: as they are.
        g.Joined.copy(line.data(), g.Joined.size());
        n = g.Joined.size();
        length = n;
    } else {
        for (std::size_t c = 0; c < Channels; ++c) {
            if (c > 0) {
                line[n++] = ',';
            }
            const std::string_view text = g.Texts[c];
            length += text.size();
            if (isWord(text)) {
                if (text[0] == '-') {
                    line[n++] = '-';
                }
                line[n++] = text.back() == 'n' ? NanMark : InfMark;
            } else {
                text.copy(line.data() + n, text.size());
                n += text.size();
            }
        }
    }
    line[n++] = EndMark;
    if (n % 2 != 0) {
        line[n++] = EndMark;
    }
    const std::size_t bytes = n / 2;
    const std::size_t at = placeFor(bytes);
    std::uint8_t* const out = store.get() + at;
    for (std::size_t i = 0; i < bytes; ++i) {
        out[i] = static_cast<std::uint8_t>((line[2 * i] & 15) << 4 | (line[2 * i + 1] & 15));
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
                if (code < Nan) {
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
