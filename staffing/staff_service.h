#pragma once
// The service data module of the staffing-table links of employees (OTZKPHT), created and
// freed by the indexation screens.
#include <cstdint>

#include "db/value.h"

namespace qz {

class Tdm;

class TdtUOSRV020 {
 public:
  explicit TdtUOSRV020(Tdm& dm) : dm_(&dm) {}

  // Rewrites the OTZKPHT links of a place (kp = 0) or of an account (kp != 0) from the
  // OTZHTR rows, renewing the archive flags unless keepFlags. The work runs in the payroll
  // connection's open transaction, or in one of its own that is committed here (ownTransaction
  // asks for that; a transaction the caller holds is joined, never ended here). Returns 0;
  // database errors are thrown for the caller to roll back and show "Ошибка записи данных.".
  int RelinkPositions(int32_t owner, int16_t pr, int16_t nkd, int16_t ns, int16_t z, int32_t kp, int keepFlags,
                      int ownTransaction);

  db::Value variants[10];

 private:
  Tdm* dm_;
};

// The single instance, alive from CreateStaffService to FreeStaffService.
extern TdtUOSRV020* dtUOSRV020;
TdtUOSRV020& CreateStaffService(Tdm& dm);
void FreeStaffService();

}  // namespace qz
