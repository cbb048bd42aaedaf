#include "payroll/payroll_account.h"

namespace qz::payroll {
namespace {

constexpr const char* kPayrollAccountSql =
    "select first 1 z.DOL, z.OKL, p.PERI1, p.SUM1, z.OPL, z.KAT from ZPLS z "
    "join ZPLSPRO p on p.KP = z.KP and p.FD = z.FD where z.KP = :PKP and z.FD <= :PFD order by z.FD desc";

}  // namespace

std::optional<PayrollAccount> payrollAccount(db::Attachment& att, db::Transaction& tx, int32_t employee,
                                             db::Date date) {
  const auto row = att.prepare(kPayrollAccountSql).setAll({{"PKP", employee}, {"PFD", date}}).fetchOne(tx);
  if (!row) return std::nullopt;
  const auto& r = *row;
  return PayrollAccount{static_cast<int32_t>(r[0].toInt()), r[1].toDouble(),
                        static_cast<int32_t>(r[2].toInt()), r[3].toDouble(),
                        static_cast<int32_t>(r[4].toInt()), static_cast<int32_t>(r[5].toInt())};
}

}  // namespace qz::payroll
