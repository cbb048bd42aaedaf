#pragma once
// The staffing table screen of one department and one kind of list.
#include <cstdint>

namespace qz::staffing {

// block: the 150-byte packed position record (its OWNER is the department); kind 1 staffing table,
// 2 workers' list, 3 let the user choose first; access 2 sets htrMode to 2 and then works as 0;
// option: the index of the filter radio group. 1 when a row was chosen with "ВЫБОР" (its packed
// record is then copied over the block), else 0.
int RunStaffingTable(uint8_t* block, uint8_t kind, uint8_t access, uint8_t option);

}  // namespace qz::staffing
