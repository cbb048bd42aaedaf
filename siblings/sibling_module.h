#pragma once
// The body of the sibling modules' entry: each of NORVA, TILMA and PAVEX forwards its
// main_dll here with its own name. The argument protocol is in common/module_protocol.h.
#include <cstdint>
#include <string_view>

#include "common/compark.h"

namespace qz::siblings {

// Runs the command word of slot 1 for `module`: the version answer, a chooser (1 chosen,
// 0 cancelled) or -1 with a message for an unknown word or bad arguments. Never throws.
int runModule(std::string_view module, compark* host, int32_t slotCount, intptr_t* commandBlock);

}  // namespace qz::siblings
