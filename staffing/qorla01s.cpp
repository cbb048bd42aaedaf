#include "staffing/qorla01s.h"

namespace qz::staffing {
int RunStaffingTable(uint8_t*, uint8_t, uint8_t, uint8_t) { return 0; }
}  // namespace qz::staffing
