#pragma once
// The payroll account of an employee (ZPLS, one row per KP and month FD) and the tables keyed by
// an account and a month: every statement on them lives here. Every call runs in the caller's
// transaction.
#include <cstdint>

#include "db/database.h"

namespace qz::payroll {}  // namespace qz::payroll
