#pragma once
// "Печать" (F5) of the arrangement screen: the staffing arrangement's printed form, the unified
// form Т-3 with the holders' names and tab numbers, for the shown department and date.
#include <QWidget>

#include "arrangement/arrangement_records.h"
#include "common/screen_context.h"
#include "db/database.h"
#include "staffing/t3_form.h"

namespace qz::arrangement {

// The form of the arrangement as the screen shows it with `shown` (its department and view date;
// headers and employees whatever its filters): a line per position with its header's rate, salary
// and allowances, its holders (name, tab number, rate) under it.
staffing::T3Form readArrangementT3(db::Attachment& att, db::Transaction& tx, const ListParams& shown, db::Date date);

// `params`: what the screen shows (its department and view date).
void printArrangement(const ScreenContext& ctx, const ListParams& params, QWidget* parent);

}  // namespace qz::arrangement
