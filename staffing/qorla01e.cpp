/*
 * Defines CorrectPosition; this body returns 0, which callers treat as not saved.
 */
#include "staffing/qorla01e.h"

namespace qz::staffing {
int CorrectPosition(Position&, int, int, QWidget*) { return 0; }
}  // namespace qz::staffing
