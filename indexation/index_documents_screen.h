#pragma once
// The documents screen of the indexation: the stored documents in a date interval, opened for
// building or viewing, created, deleted and marked processed.
#include <cstdint>

#include "common/compark.h"

namespace qz::indexation {

// The entry of "QORLA020": `header` receives the chosen document's header (kHeaderBufferSize
// bytes) when the screen closes with OK; returns 1 then, otherwise -1.
int RunIndexDocuments(compark& host, uint8_t* header, int reserved);

}  // namespace qz::indexation
