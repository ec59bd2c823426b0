// /spectrum.csv: the acceleration's PSD over the last 10 s (power_density.hpp),
// a short reply of some 20 kB.
#include <string>

#include "view/server/analyses/power_density.hpp"
#include "view/server/handlers/routes.hpp"

namespace view {

Made ServeSpectrum(Reply& r, const Request& /*req*/, const Context& ctx) {
    std::string body;
    AppendSpectrumCsv(body, Get<Vibration>(ctx.Units), ctx.Now);
    AppendHead(r.Out, 200, "text/csv; charset=utf-8", body.size());
    r.Out += body;
    return Made::Resource;
}

}  // namespace view
