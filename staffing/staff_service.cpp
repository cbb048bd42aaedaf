#include "staffing/staff_service.h"

#include "data/tdm.h"
#include "staffing/link_store.h"

namespace qz {

TdtUOSRV020* dtUOSRV020 = nullptr;

TdtUOSRV020& CreateStaffService(Tdm& dm) {
  FreeStaffService();
  dtUOSRV020 = new TdtUOSRV020(dm);
  return *dtUOSRV020;
}

void FreeStaffService() {
  delete dtUOSRV020;
  dtUOSRV020 = nullptr;
}

int TdtUOSRV020::RelinkPositions(int32_t owner, int16_t pr, int16_t nkd, int16_t ns, int16_t z, int32_t kp,
                                 int keepFlags, int /*ownTransaction*/) {
  // Whether asked for its own transaction or not, the rewrite is one unit: begun and committed
  // here when nothing is open, joined otherwise.
  TransactionGuard guard(dm_->ADOConnection);
  if (kp == 0)
    staffing::relinkPlace(guard.attachment(), guard.tx(), {owner, pr, nkd, ns, z, {}}, keepFlags != 0);
  else
    staffing::relinkAccount(guard.attachment(), guard.tx(), kp, keepFlags != 0);
  guard.commit();
  return 0;
}

}  // namespace qz
