#include "indexation/index_list_screen.h"

namespace qz::indexation {

int RunIndexList(const ScreenContext&, IndexDocHeader&, bool, bool, QWidget*) {
  return -1;
}

}  // namespace qz::indexation
