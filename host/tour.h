#pragma once
// A tour of the module's screens without a person: the staffing-table work of a clerk, run on a copy
// of the configured databases with the screens offscreen and every message answered by its default.
// Each screen it opens is saved as a PNG; each step prints one line with what changed in the database.
#include <QString>
#include <ostream>

#include "host/host_config.h"

namespace qz::hostapp {

// 0 when every step ran; 1 when a step failed (the reason is printed). Throws HostError when the
// databases cannot be copied or opened.
int runTour(const HostConfig& config, const QString& outDir, std::ostream& out);

}  // namespace qz::hostapp
