/*
 * Runs the long-reply contract on whatever a reply holds: std::visit picks the alternative in
 * Long, and overload resolution finds the function of the same name for that state. The empty
 * alternative is answered here, so no state has to provide for it.
 */
#include "view/server/http/reply.hpp"

#include <type_traits>

namespace view {

namespace {

template <class State>
constexpr bool IsShort = std::is_same_v<std::remove_cvref_t<State>, std::monostate>;

}  // namespace

Fill Refill(Reply& r, const Context& ctx) {
    return std::visit(
        [&](auto& state) {
            if constexpr (IsShort<decltype(state)>) {
                return Fill::Done;
            } else {
                return Refill(state, r.Out, ctx);
            }
        },
        r.Long);
}

Beat OnPeriod(Reply& r, const Context& ctx) {
    // Taken before the state runs, since whatever it appends to Out would itself make the reply
    // pending.
    const bool pending = r.Pending();
    return std::visit(
        [&](auto& state) {
            if constexpr (IsShort<decltype(state)>) {
                return Beat::Nothing;
            } else {
                return OnPeriod(state, r.Out, pending, ctx);
            }
        },
        r.Long);
}

bool EndsOnHangUp(const Reply& r) {
    return std::visit(
        [](const auto& state) {
            if constexpr (IsShort<decltype(state)>) {
                return false;
            } else {
                return EndsOnHangUp(state);
            }
        },
        r.Long);
}

bool WaitsOnDisk(const Reply& r) {
    return std::holds_alternative<FileDownload>(r.Long) || std::holds_alternative<StoredList>(r.Long);
}

}  // namespace view
