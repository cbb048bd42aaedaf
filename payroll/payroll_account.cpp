#include "payroll/payroll_account.h"

namespace qz::payroll {}  // namespace qz::payroll
