/*
 * Turns groups into CSV rows in two ways. FormatRow writes a row's text directly. For the
 * recording, Offer packs a group into a binary record with EncodeRow and pushes it into the ring;
 * on the other side RowText::RecordBytes finds where a record ends and RowText::Append makes its
 * text.
 */
#include "view/server/files/record_feed.hpp"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>

#include "filter/angles.hpp"
#include "view/server/outputs/fixed_text.hpp"

namespace view {

namespace {

// The error of to_chars is not looked at, so the caller must leave room: up to 20 digits.
char* put(char* p, char* end, std::uint64_t n) { return std::to_chars(p, end, n).ptr; }

void say(const std::string& line) {
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
}

// ",roll,pitch,yaw" from p on, as the monitor prints its own (an unknown
// angle empty); their end.
char* putCorrected(char* p, const CorrectedDegrees& corrected) {
    // The commas are written even for unknown angles, so the columns stay in place: three NaNs
    // give ",,,".
    for (const double degrees : corrected) {
        *p++ = ',';
        if (std::isfinite(degrees)) {
            p = PutFixedDecimals(p, degrees, 2);
        }
    }
    return p;
}

// The rest of a row after its time: ",tick,texts[,corrected]\n" from p on;
// its end.
char* putRest(char* p, char* end, const Group& g, const CorrectedDegrees* corrected) {
    *p++ = ',';
    p = put(p, end, g.Tick);
    for (const std::string_view text : g.Texts) {
        *p++ = ',';
        p = std::copy(text.begin(), text.end(), p);
    }
    // Without angles their commas are left out too, which gives a row with EventHeader's columns.
    if (corrected != nullptr) {
        p = putCorrected(p, *corrected);
    }
    *p++ = '\n';
    return p;
}

}  // namespace

std::size_t FormatRow(std::span<char, MaxRowBytes> out, const Group& g, double unix,
                      const CorrectedDegrees* corrected) {
    char* const begin = out.data();
    char* const p = putRest(begin + FormatTime(out.first<24>(), unix), begin + out.size(), g, corrected);
    return static_cast<std::size_t>(p - begin);
}

CorrectedDegrees DegreesOf(const filter::Quaternion& q) {
    const filter::Euler e = q.ToEuler();  // NaN in, NaN out
    return {filter::ToDegrees(e.Roll), filter::ToDegrees(e.Pitch), filter::ToDegrees(e.Yaw)};
}

std::size_t EncodeRow(std::span<char, MaxRecordBytes> out, const Group& g, double unix,
                      const filter::Quaternion& attitude) {
    // The texts go in first, behind the room left for the head, because the head holds their
    // length.
    char* const texts = out.data() + RowHeadBytes;
    char* const end = PutJoined(texts, g);
    const RowHead head{.Millis = UnixMillis(unix),
                       .Tick = g.Tick,
                       .Attitude = attitude,
                       .Texts = static_cast<std::uint64_t>(end - texts)};
    // Copied bytewise, as a char buffer need not be aligned for a RowHead.
    std::memcpy(out.data(), &head, RowHeadBytes);
    return RowHeadBytes + static_cast<std::size_t>(head.Texts);
}

void RecordFeed::Offer(const Group& g, double unix, const filter::Quaternion& attitude) {
    const std::size_t n = EncodeRow(record, g, unix, attitude);
    // While dropping, a push is not even tried until a quarter is free: with a capacity of 1000
    // bytes, 250.
    if ((!dropping || ring.Free() >= ring.Capacity() / 4) && ring.Push(std::string_view(record.data(), n))) {
        if (dropping) {
            dropping = false;
            say("view: recording resumed after " + std::to_string(dropped - droppedSince) +
                " rows dropped\n");
        }
        return;
    }
    if (!dropping) {
        dropping = true;
        // Taken before this row is counted, so the run includes it: from 100 to 130 dropped, the
        // message says 30. The total itself is never reset.
        droppedSince = dropped;
        say("view: recording behind (the disk is slow): rows are dropped until it catches up\n");
    }
    ++dropped;
}

// The length may exceed bytes.size(); that tells the caller that the record's end is still to
// come.
std::size_t RowText::RecordBytes(std::string_view bytes) {
    if (bytes.size() < RowHeadBytes) {
        return 0;
    }
    std::uint64_t texts = 0;
    std::memcpy(&texts, bytes.data() + offsetof(RowHead, Texts), sizeof texts);
    return RowHeadBytes + static_cast<std::size_t>(texts);
}

// FormatRow's row, its whole seconds written only when they change (once in
// a thousand rows): their text stays at the start of the row from one row to
// the next.
void RowText::Append(std::string& rows, std::string_view record) {
    // record must be exactly one whole record: what follows the head is copied as its texts.
    RowHead head;
    std::memcpy(&head, record.data(), RowHeadBytes);
    char* const begin = row.data();
    // rowSecond starts at 0, a valid second, so the length tells whether any text is there yet.
    if (head.Millis / 1000 != rowSecond || secondsLength == 0) {
        rowSecond = head.Millis / 1000;
        char* const point = put(begin, begin + 24, rowSecond);
        *point = '.';
        // For 1700000000123 ms the text kept is "1700000000.", 11 characters, and the milliseconds
        // go in from there.
        secondsLength = static_cast<std::size_t>(point + 1 - begin);
    }
    char* p = PutMillis(begin + secondsLength, head.Millis);
    *p++ = ',';
    p = put(p, begin + row.size(), head.Tick);
    *p++ = ',';
    const std::string_view texts = record.substr(RowHeadBytes);
    p = std::copy(texts.begin(), texts.end(), p);
    p = putCorrected(p, DegreesOf(head.Attitude));
    *p++ = '\n';
    // Copied out rather than moved, since row must keep its seconds for the next call.
    rows.append(begin, static_cast<std::size_t>(p - begin));
}

}  // namespace view
