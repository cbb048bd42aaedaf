#pragma once
// Module-wide pointers, taken over from the host context block on every call of the entry.
#include "common/compark.h"

namespace qz {

class Tdm;
class TDMK;

extern compark* host;
extern Tdm* dm;
extern TDMK* DMK;  // null when the personnel database is not connected

// Takes over the block: host := block, dm and DMK resolved through its registry.
void takeOverHost(compark* block);

}  // namespace qz
