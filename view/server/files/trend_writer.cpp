/*
 * Start opens the database and publishes the baseline it already holds before the thread exists,
 * so the figures are filled before the first interval arrives. From then on only run uses the
 * database: each pass writes the queued intervals, then answers the waiting questions, then
 * sleeps. Results go back through hand, as atomic figures and as answers.
 */
#include "view/server/files/trend_writer.hpp"

#include <unistd.h>

#include <chrono>
#include <utility>

namespace view {

namespace {

// A monotonic clock, so setting the system time neither shortens nor stretches a retry delay.
double steadyNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void say(const std::string& line) {
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
}

}  // namespace

TrendWriter::TrendWriter(TrendStoreSettings s, TrendDb d) : settings(std::move(s)), db(std::move(d)) {}

std::expected<std::unique_ptr<TrendWriter>, std::string> TrendWriter::Start(TrendStoreSettings settings) {
    auto db = OpenTrendDb(settings.Path);
    if (!db) {
        return std::unexpected("--trends " + settings.Path + ": " + db.error());
    }
    auto baseline = ReadBaseline(db->get());
    if (!baseline) {
        return std::unexpected("--trends " + settings.Path + ": " + baseline.error());
    }
    auto writer = std::make_unique<TrendWriter>(std::move(settings), std::move(*db));
    writer->publish(*baseline);
    // The thread keeps a plain pointer to the writer. It stays valid when the unique_ptr moves to
    // the caller, since the object itself does not move, and the destructor joins before any
    // member goes.
    writer->thread = std::jthread([w = writer.get()](const std::stop_token& stop) { w->run(stop); });
    return writer;
}

TrendWriter::~TrendWriter() {
    thread.request_stop();
    if (thread.joinable()) {
        thread.join();
    }
}

void TrendWriter::publish(const BaselineState& b) {
    TrendFigures& f = hand.Figures;
    // Relaxed stores keep each figure whole but do not order them: a reader may see the new
    // Learned beside an older Velocity.
    f.Learned.store(b.Intervals, std::memory_order_relaxed);
    f.Complete.store(b.Complete, std::memory_order_relaxed);
    for (std::size_t a = 0; a < f.Velocity.size(); ++a) {
        f.Velocity[a].store(b.Median[TrendVelocity + a], std::memory_order_relaxed);
    }
}

void TrendWriter::run(const std::stop_token& stop) {
    bool failing = false;
    double retryAt = 0;
    for (;;) {
        // Read once, before the queue is drained. A stop that arrives during this pass is acted on
        // in the next, which drains the queue again before returning.
        const bool stopping = stop.stop_requested();
        while (const TrendSlot* slot = hand.Front()) {
            const double now = steadyNow();
            // A write that failed at 100 s sets retryAt to 110, so a pass at 105 leaves the queue
            // alone yet still answers questions. A stop overrides the delay.
            if (failing && now < retryAt && !stopping) {
                break;
            }
            auto written = WriteInterval(db.get(), *slot, settings);
            if (written) {
                publish(*written);
                hand.Figures.Rows.fetch_add(1, std::memory_order_relaxed);
                // The slot is released only after its write succeeded, so a failed one stays at
                // the front and order is kept.
                hand.Pop();
                if (failing) {
                    failing = false;
                    hand.Figures.Failing.store(false, std::memory_order_relaxed);
                    say("view: trends written again to " + settings.Path + "\n");
                }
                continue;
            }
            if (!failing) {
                failing = true;
                hand.Figures.Failing.store(true, std::memory_order_relaxed);
                say("view: trends not written (" + settings.Path + ": " + written.error() +
                    "); retried every 10 s\n");
            }
            retryAt = now + RetrySeconds;
            if (!stopping) {
                break;
            }
            hand.Figures.Lost.fetch_add(1, std::memory_order_relaxed);  // stopping: no later try
            hand.Pop();
        }
        TrendQuery q;
        while (const auto ticket = hand.Question(q)) {
            hand.Answered(*ticket, QueryTrends(db.get(), q, settings.Interval));
        }
        if (stopping) {
            return;
        }
        hand.Sleep(stop, failing ? RetrySeconds : IdleSeconds);
    }
}

}  // namespace view
