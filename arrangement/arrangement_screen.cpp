#include "arrangement/arrangement_screen.h"

namespace qz::arrangement {

int RunArrangement(compark&, uint8_t*, uint8_t, uint8_t, uint8_t, uint8_t, double) {
  return 0;
}

}  // namespace qz::arrangement
