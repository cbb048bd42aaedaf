#include "personnel/personnel_store.h"

namespace qz::personnel {}  // namespace qz::personnel
