#pragma once
// The payroll account of an employee (ZPLS, one row per KP and month FD) and the tables keyed by
// an account and a month: every statement on them lives here. Every call runs in the caller's
// transaction.
#include <cstdint>
#include <optional>

#include "db/database.h"

namespace qz::payroll {

// The employee's payroll account of the latest month not after `date`, with that month's
// pay-period row (ZPLSPRO).
struct PayrollAccount {
  int32_t position = 0;    // DOL
  double okl = 0;          // OKL
  int32_t department = 0;  // ZPLSPRO.PERI1
  double stv = 0;          // ZPLSPRO.SUM1
  int32_t opl = 0, kat = 0;
};
std::optional<PayrollAccount> payrollAccount(db::Attachment& att, db::Transaction& tx, int32_t employee, db::Date date);

}  // namespace qz::payroll
