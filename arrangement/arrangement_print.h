#pragma once
// "Печать" (F5) of the arrangement screen: the staffing arrangement's printed form, the unified
// form Т-3 with the holders' names and tab numbers, for the shown department and date.
#include <QWidget>

#include "arrangement/arrangement_records.h"
#include "common/screen_context.h"

namespace qz::arrangement {

// `params`: what the screen shows (its department and view date).
void printArrangement(const ScreenContext& ctx, const ListParams& params, QWidget* parent);

}  // namespace qz::arrangement
