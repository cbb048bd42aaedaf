#pragma once
// The service data module of the staffing-table links of employees (OTZKPHT), created and
// freed by the indexation screens.
#include <cstdint>

#include "data/connection.h"
#include "db/value.h"

namespace qz {

class Tdm;

class TdtUOSRV020 {
 public:
  explicit TdtUOSRV020(Tdm& dm);

  // Versions of one place (PKPHT = 1) or the rows of one account (PKPKP = 1), oldest first.
  static constexpr const char* kHtrSrhSql =
      "select k.*\nfrom OTZHTR k\nwhere \n(1=:PKPHT and k.owner=:POWNER and k.pr=:PPR and k.nkd=:PNKD and "
      "k.ns=:PNS and k.z=:PZ)  \nor\n(1=:PKPKP and k.KP=:PKP) \norder by k.FD";

  // Rewrites the OTZKPHT links of a place (kp = 0) or of an account (kp != 0) from the
  // OTZHTR rows, renewing the archive flags unless keepFlags. With ownTransaction = 1 the
  // work is committed here; otherwise it runs in the caller's transaction on the payroll
  // connection. Returns 0; database errors are thrown for the caller to roll back and show
  // "Ошибка записи данных.".
  int RelinkPositions(int32_t owner, int16_t pr, int16_t nkd, int16_t ns, int16_t z, int32_t kp, int keepFlags,
                      int ownTransaction);

  Query qryHtrSrh;
  Query qryTmpHS;
  db::Value variants[10];

 private:
  void relink(db::Transaction& tx, int32_t owner, int16_t pr, int16_t nkd, int16_t ns, int16_t z, int32_t kp,
              bool keepFlags);
  Tdm* dm_;
};

// The single instance, alive from CreateStaffService to FreeStaffService.
extern TdtUOSRV020* dtUOSRV020;
TdtUOSRV020& CreateStaffService(Tdm& dm);
void FreeStaffService();

}  // namespace qz
