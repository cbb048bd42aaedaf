#pragma once
// The parental-leave note of an arrangement line.
#include <QWidget>

#include "arrangement/arrangement_records.h"
#include "common/screen_context.h"

namespace qz::arrangement {

// Opens the note of the saved line `line`: 0 when a note was written or cleared, -1 otherwise.
int EditParentalLeaveNote(const ScreenContext& ctx, const ArrangementKey& line, QWidget* parent = nullptr);

}  // namespace qz::arrangement
