#pragma once
// The personnel database (KDRKPN, KDRT2DVG, KDRHTR, KDRT2OB, KDRKPHT ...): every statement on its
// tables lives here. Every call runs in the caller's transaction on the personnel attachment.
#include <cstdint>

#include "db/database.h"

namespace qz::personnel {}  // namespace qz::personnel
