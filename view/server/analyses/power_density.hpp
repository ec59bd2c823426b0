// The vibration analysis (vibration.hpp) as text: /spectrum.csv, the PSD a
// row a frequency, and the live stream's spectrum message, the PSD
// quantised for the page with the figures beside it.
#pragma once

#include <string>
#include <string_view>

#include "view/server/analyses/vibration.hpp"

namespace view {

inline constexpr std::string_view SpectrumCsvHeader = "frequency_hz,psd_x,psd_y,psd_z\n";

// The PSD at monotonic time now as CSV: the header, then a row a bin,
// frequency in Hz and the three axes in (m/s²)²/Hz. The header alone when
// there is no spectrum.
void AppendSpectrumCsv(std::string& out, const Vibration& v, double now);

// A live-stream event "spectrum": {"t" (Unix seconds it was made: the time
// of its row of the waterfall), "rate", "df" (Hz a bin), "band" [low, high]
// (the velocity's, Hz), "axes" [{"rms", "peak", "crest", "dom", "vel"}]
// (null where NaN), "psd" [[...] x3]}, the PSD's bins from 0 Hz as levels
// (psd_level.hpp). Nothing when there is no spectrum.
void AppendSpectrumMessage(std::string& out, const Vibration& v, double now);

}  // namespace view
