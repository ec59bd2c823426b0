// The trend store's writer (--trends FILE): a thread of its own that takes
// the intervals the loop hands over (trend_handover.hpp) and writes each in
// one transaction (trend_db.hpp), learns the baseline as it goes and tells
// the loop what it holds; between intervals it answers /trends.json's
// questions. The loop never waits for it.
//
// When the disk is full or failing, one line goes to standard error; the
// interval that could not be written waits in the queue, tried again every
// RetrySeconds, while the loop goes on (its next intervals wait behind it,
// then are lost and counted once the queue is full); another line says when
// writing works again. At a stop, what the queue holds is written before
// the thread ends.
#pragma once

#include <expected>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>

#include "view/server/files/trend_db.hpp"
#include "view/server/files/trend_handover.hpp"

namespace view {

class TrendWriter {
public:
    static constexpr double RetrySeconds = 10;
    static constexpr double IdleSeconds = 5;  // the thread's longest sleep

    // Opens (makes) the database and starts the thread.
    static std::expected<std::unique_ptr<TrendWriter>, std::string> Start(TrendStoreSettings settings);

    // Writes what the queue holds and joins the thread.
    ~TrendWriter();
    TrendWriter(const TrendWriter&) = delete;
    TrendWriter& operator=(const TrendWriter&) = delete;
    TrendWriter(TrendWriter&&) = delete;
    TrendWriter& operator=(TrendWriter&&) = delete;

    [[nodiscard]] TrendHandOver& HandOver() noexcept { return hand; }

    TrendWriter(TrendStoreSettings s, TrendDb d);

private:
    void run(const std::stop_token& stop);
    void publish(const BaselineState& b);

    TrendStoreSettings settings;
    TrendDb db;
    TrendHandOver hand;
    std::jthread thread;  // the last member: stopped and joined first
};

}  // namespace view
