#pragma once
// "Сравнить с датой…" of the arrangement screen: the staffing of the shown department between the
// view date and another date the clerk types.
#include <QWidget>
#include <cstdint>

#include "common/screen_context.h"
#include "db/value.h"

namespace qz::arrangement {

// `department`: the shown department (0 the whole enterprise); `date`: the view date
// (kLatestState for the latest state).
void openStaffingDiff(const ScreenContext& ctx, int32_t department, db::Date date, QWidget* parent);

}  // namespace qz::arrangement
