#pragma once
// Module-wide pointers, taken over from the host context block on every call of the entry.
#include "common/compark.h"

namespace qz {

class Tdm;
class TDMK;

extern compark* host;
extern Tdm* dm;
extern TDMK* DMK;  // null when the personnel database is not connected

// The context's data module; throws std::logic_error when the context has none.
Tdm& dataModuleOf(const compark& context);

// Takes over the block: host := block, dm and DMK resolved through its registry.
void takeOverHost(compark* block);

}  // namespace qz
