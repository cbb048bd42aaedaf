#pragma once
// The arrangement screen: the state of a department, of every department or of one employee at a
// date, with cancelling abolitions, deleting vacancies and the choice of a position for the host.
#include <cstdint>

#include "common/compark.h"

namespace qz::arrangement {

// The entry of "QORLA030", "QORLA031", "QORLA032" and "QORLA030L": block is the 427-byte record
// that receives the chosen row in choice mode; kind 0 general, 1 specialists, 2 workers; date a
// TDateTime. The host's working date is put back by the caller.
int RunArrangement(compark& host, uint8_t* block, uint8_t kind, uint8_t editing, uint8_t rowFilter, uint8_t choice,
                   double date);

}  // namespace qz::arrangement
