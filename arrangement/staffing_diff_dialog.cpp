#include "arrangement/staffing_diff_dialog.h"

namespace qz::arrangement {

void openStaffingDiff(const ScreenContext& ctx, int32_t department, db::Date date, QWidget* parent) {}

}  // namespace qz::arrangement
