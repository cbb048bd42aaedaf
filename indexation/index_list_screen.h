#pragma once
// The list screen of one indexation document: its header, the working list of positions and
// employees with their old and new rates, forming, manual add and remove, the row dialog, and
// saving.
#include <QWidget>

#include "common/screen_context.h"
#include "indexation/index_header.h"

namespace qz::indexation {

// Edits the document of `header` (a new one when `existing` is false; `viewOnly`: nothing can be
// changed or applied). When the constant "OTZKDRS" is 0 the arrangement variant is meant, which
// this build does not have: a message says so and nothing opens. 1 when closed with OK (the
// header then holds what was saved), otherwise -1.
int RunIndexList(const ScreenContext& ctx, IndexDocHeader& header, bool viewOnly, bool existing,
                 QWidget* parent = nullptr);

}  // namespace qz::indexation
