#include "arrangement/completeness_dialog.h"

namespace qz::arrangement {

void openCompleteness(const ScreenContext& ctx, int32_t department, db::Date date, QWidget* parent) {}

}  // namespace qz::arrangement
