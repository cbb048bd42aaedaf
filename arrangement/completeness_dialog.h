#pragma once
// "Укомплектованность" of the arrangement screen: staff units in the table, filled and vacant, at a
// date, with the leaves that hold vacant rates.
#include <QWidget>
#include <cstdint>

#include "common/screen_context.h"
#include "db/value.h"

namespace qz::arrangement {

// `department`: the shown department (0 the whole enterprise); `date`: the view date
// (kLatestState for the latest state).
void openCompleteness(const ScreenContext& ctx, int32_t department, db::Date date, QWidget* parent);

}  // namespace qz::arrangement
