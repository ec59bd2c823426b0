/*
 * Passes questions and replies between two threads through a fixed set of places under one lock. A
 * place goes from free to asked, working and answered, and is free again once its reply is taken;
 * the ticket is its index.
 */
#include "view/server/files/trend_handover.hpp"

#include <algorithm>
#include <utility>

namespace view {

std::optional<std::size_t> TrendHandOver::Ask(TrendQuery q, double now) {
    std::optional<std::size_t> ticket;
    {
        const std::scoped_lock held(lock);
        // A place still asked or working is not reused however old it is, because the thread will
        // yet write its reply there by index.
        const auto* free = std::ranges::find_if(questions, [now](const Pending& slot) {
            return slot.Now == Phase::Free ||
                   (slot.Now == Phase::Answered && now - slot.AskedAt > AnswerKept);
        });
        if (free != questions.end()) {
            ticket = static_cast<std::size_t>(free - questions.begin());
            questions[*ticket] = {.Now = Phase::Asked, .Query = std::move(q), .Reply = {}, .AskedAt = now};
        }
    }
    if (ticket) {
        // Notified after the lock is released, so the woken thread need not wait for it.
        wake.notify_one();
    }
    return ticket;
}

bool TrendHandOver::Answer(std::size_t ticket, std::string& out) {
    const std::scoped_lock held(lock);
    Pending& slot = questions[ticket];
    if (slot.Now != Phase::Answered) {
        return false;
    }
    out = std::move(slot.Reply);
    slot = {};
    return true;
}

std::optional<std::size_t> TrendHandOver::Question(TrendQuery& q) {
    const std::scoped_lock held(lock);
    for (std::size_t i = 0; i < questions.size(); ++i) {
        if (questions[i].Now == Phase::Asked) {
            questions[i].Now = Phase::Working;
            q = questions[i].Query;
            return i;
        }
    }
    return std::nullopt;
}

void TrendHandOver::Answered(std::size_t ticket, std::string answer) {
    const std::scoped_lock held(lock);
    questions[ticket].Reply = std::move(answer);
    questions[ticket].Now = Phase::Answered;
}

}  // namespace view
