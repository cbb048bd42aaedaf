#include "arrangement/parental_leave_note.h"

namespace qz::arrangement {

int EditParentalLeaveNote(const ScreenContext&, const ArrangementKey&, QWidget*) {
  return -1;
}

}  // namespace qz::arrangement
