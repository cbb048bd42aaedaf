#include "arrangement/arrangement_print.h"

namespace qz::arrangement {

void printArrangement(const ScreenContext& ctx, const ListParams& params, QWidget* parent) {}

}  // namespace qz::arrangement
