// Between the loop and the trend store's thread (trend_writer.hpp): the
// finished intervals the loop hands over in a small fixed queue (a copy into
// a slot made at start: no allocation, no system call, never a wait), the
// store's figures it reports back (rows written, whether writing fails, the
// baseline), and the questions /trends.json asks of the store, answered on
// the thread so that the loop never waits for SQLite.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "view/server/analyses/trend_row.hpp"

namespace view {

struct TrendSlot {
    TrendRow Row;
    TrendSpectrum Spectrum;
};

// What the store tells the loop.
struct TrendFigures {
    std::atomic<std::uint64_t> Rows{0};     // intervals written
    std::atomic<std::uint64_t> Lost{0};     // intervals not written: the queue was full, or the disk
    std::atomic<bool> Failing{false};       // the last write failed (the disk is full or failing)
    std::atomic<std::uint64_t> Learned{0};  // running intervals the baseline is made of (0: none yet)
    std::atomic<bool> Complete{false};      // the baseline has all its intervals
    // The baseline's velocity per axis, m/s; NaN until it has its first 30 intervals.
    std::array<std::atomic<double>, 3> Velocity{};
    TrendFigures() {
        for (auto& v : Velocity) {
            v.store(TrendRow::None, std::memory_order_relaxed);
        }
    }
};

// A question of /trends.json: the intervals in [From, To), in at most
// Points buckets, the columns named (comma-separated; empty: all), and the
// baseline's spectrum if asked.
struct TrendQuery {
    std::int64_t From = 0;
    std::int64_t To = 0;
    std::size_t Points = 0;
    std::string Columns;
    bool Spectrum = false;
};

class TrendHandOver {
public:
    static constexpr std::size_t QueueSlots = 4;  // intervals waiting for the disk: minutes of them
    static constexpr std::size_t QuerySlots = 8;  // questions under way at once

    TrendHandOver() : slots(std::make_unique<std::array<TrendSlot, QueueSlots>>()) {}

    // The loop's side. The slot to fill, or nullptr when the queue is full;
    // then Push hands it over.
    [[nodiscard]] TrendSlot* Next() {
        const std::uint64_t h = head.load(std::memory_order_relaxed);
        if (h - tail.load(std::memory_order_acquire) >= QueueSlots) {
            return nullptr;
        }
        return &(*slots)[h % QueueSlots];
    }
    void Push() { head.fetch_add(1, std::memory_order_release); }

    // The thread's side: the oldest slot handed over, or nullptr; Pop frees it.
    [[nodiscard]] const TrendSlot* Front() const {
        const std::uint64_t t = tail.load(std::memory_order_relaxed);
        return t == head.load(std::memory_order_acquire) ? nullptr : &(*slots)[t % QueueSlots];
    }
    void Pop() { tail.fetch_add(1, std::memory_order_release); }

    // Wakes the thread (the loop, once a period when it handed something over).
    void Wake() {
        {
            const std::scoped_lock held(lock);
            woken = true;
        }
        wake.notify_one();
    }

    // A question asked (the loop): its ticket, or nullopt when too many are under way.
    std::optional<std::size_t> Ask(TrendQuery q, double now);
    // Its answer, moved into out once there: whether it was. An answer not
    // taken within AnswerKept seconds (its client went) frees its place.
    bool Answer(std::size_t ticket, std::string& out);
    static constexpr double AnswerKept = 60;

    // The thread: a question to answer (its ticket), and then its answer.
    std::optional<std::size_t> Question(TrendQuery& q);
    void Answered(std::size_t ticket, std::string answer);

    // The thread sleeps until woken, asked, or seconds have passed.
    template <class StopToken>
    void Sleep(const StopToken& stop, double seconds);

    TrendFigures Figures;

private:
    enum class Phase : std::uint8_t { Free, Asked, Working, Answered };
    struct Pending {
        Phase Now = Phase::Free;
        TrendQuery Query;
        std::string Reply;
        double AskedAt = 0;
    };

    std::unique_ptr<std::array<TrendSlot, QueueSlots>> slots;
    std::atomic<std::uint64_t> head{0};
    std::atomic<std::uint64_t> tail{0};

    std::mutex lock;  // guards woken and questions
    std::condition_variable_any wake;
    bool woken = false;
    std::array<Pending, QuerySlots> questions{};
};

template <class StopToken>
void TrendHandOver::Sleep(const StopToken& stop, double seconds) {
    std::unique_lock held(lock);
    wake.wait_for(held, stop, std::chrono::duration<double>(seconds), [this] {
        return woken ||
               std::ranges::any_of(questions, [](const Pending& q) { return q.Now == Phase::Asked; });
    });
    woken = false;
}

}  // namespace view
