// /metrics: the exposition (metrics.hpp) with the view's own process
// figures.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <string>
#include <string_view>

#include "posix/fd.hpp"
#include "view/server/handlers/routes.hpp"
#include "view/server/outputs/metrics.hpp"

namespace view {

namespace {

// The view's own resident memory (/proc/self/statm) and CPU time.
ProcessStats process(double startTime) {
    // Each figure is filled in only if its source can be read; otherwise it keeps its initial
    // value and the page is still served.
    ProcessStats p{.StartTime = startTime};
    const posix::Fd statm(::open("/proc/self/statm", O_RDONLY | O_CLOEXEC));
    std::array<char, 128> buf{};
    // A failed open counts as a failed read: n is -1, the text is empty, and the search for a
    // blank below finds nothing.
    const ssize_t n = statm ? ::read(statm.Get(), buf.data(), buf.size()) : -1;
    // "size resident shared ...", in pages.
    const std::string_view text(buf.data(), n > 0 ? static_cast<std::size_t>(n) : 0);
    // The resident count follows the first blank. From "5000 1200 300", parsing starts at "1200"
    // and stops at the next blank; with 4096-byte pages that makes 4915200 bytes.
    const std::size_t blank = text.find(' ');
    std::uint64_t pages = 0;
    if (blank != std::string_view::npos &&
        std::from_chars(text.data() + blank + 1, text.data() + text.size(), pages).ec == std::errc{}) {
        p.ResidentBytes = static_cast<double>(pages) * static_cast<double>(::sysconf(_SC_PAGESIZE));
    }
    rusage use{};
    if (::getrusage(RUSAGE_SELF, &use) == 0) {
        const auto secs = [](const timeval& tv) {
            return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) * 1e-6;
        };
        // User and system time added: 2 s 500000 us and 0 s 250000 us give 2.75.
        p.CpuSeconds = secs(use.ru_utime) + secs(use.ru_stime);
    }
    return p;
}

}  // namespace

Made ServeMetrics(Reply& r, const Request& /*req*/, const Context& ctx) {
    // The body is built apart from the reply because the head, which goes first, states its
    // length.
    std::string body;
    AppendMetrics(
        body, ctx.In.StatusAt(ctx.Now), ctx.Units, ctx.Now,
        ServerFigures{.Clients = ctx.Open, .Skipped = ctx.Skipped, .Process = process(ctx.StartTime)},
        ctx.Mqtt);
    AppendHead(r.Out, 200, "text/plain; version=0.0.4; charset=utf-8", body.size());
    r.Out += body;
    return Made::Resource;
}

}  // namespace view
