#include "indexation/row_control.h"

#include "common/compark.h"
#include "db/database.h"
#include "indexation/row_states.h"

namespace qz::indexation {

namespace {

const std::string kSelectPlaceVersion =
    "select h.* from OTZHTR h where h.OWNER = :OWNER and h.PR = :PR and h.NKD = :NKD and h.NS = :NS "
    "and h.ARH = 0 and coalesce(h.KP, 0) = :KP order by h.OWNER, h.PR, h.NKD, h.NS, h.Z, h.FD";

// The record in force at :FD and the later ones before :TILL, oldest first.
std::string payrollHistorySql(const char* table) {
  return std::string("select FD, DOL, coalesce(OPL, :OPL), OKL, TAR from ") + table +
         " where KP = :KP and FD >= coalesce((select max(x.FD) from " + table +
         " x where x.KP = :KP and x.FD <= :FD), :FD) and FD < :TILL order by FD";
}
const std::string kSelectAccountHistory = payrollHistorySql("ZPLS");
const std::string kSelectDetailHistory = payrollHistorySql("ZPLSDT");

constexpr int32_t kTariffPay = 2;

int32_t intOf(const db::Value& v) {
  return static_cast<int32_t>(v.toInt());
}

bool sameMoney(double a, double b) {
  return compark::dzero(a - b) == 0;
}

PayrollHistory readHistory(db::Attachment& att, db::Transaction& tx, const std::string& sql, const IndexListRow& row,
                           db::Date date, db::Date till) {
  PayrollHistory h;
  auto& st = att.prepare(sql);
  st.setAll({{"KP", row.kp}, {"FD", date}, {"TILL", till}, {"OPL", row.opl}});
  for (auto c = st.open(tx); c.next();) {
    PayrollRecord r;
    r.fd = c[0].toDate();
    r.dol = intOf(c[1]);
    r.tariff = intOf(c[2]) == kTariffPay;
    r.rate = (r.tariff ? c[4] : c[3]).toDouble();
    if (r.fd <= date)
      h.inForce = r;
    else
      h.later.push_back(r);
  }
  return h;
}

}  // namespace

bool PayrollHistory::changedAfter(double newRate) const {
  if (!inForce) return false;
  for (const PayrollRecord& r : later) {
    if (r.dol != inForce->dol || r.tariff != inForce->tariff) return true;
    if (!sameMoney(r.rate, inForce->rate) && !sameMoney(r.rate, newRate)) return true;
  }
  return false;
}

db::Date payrollTill(db::Date actualDate) {
  int y = 0, m = 0, d = 0;
  actualDate.toYmd(y, m, d);
  return m == 12 ? db::Date::fromYmd(y + 1, 1, 1) : db::Date::fromYmd(y, m + 1, 1);
}

ControlFinding controlRow(db::Attachment& att, db::Transaction& tx, const IndexDocHeader& header,
                          const IndexListRow& row, db::Date actualDate) {
  ControlFinding finding;
  const bool needsVersion = row.cbkor[kMarkStaffing] != 0;
  const bool needsPayroll = row.cbkor[kMarkPayroll] != 0 && row.isEmployee();
  if (!needsVersion && !needsPayroll) return finding;
  const db::Date date = indexationDate(header);
  if (needsVersion) {
    auto& st = att.prepare(kSelectPlaceVersion);
    st.setAll({{"OWNER", row.owner}, {"PR", row.pr}, {"NKD", row.nkd}, {"NS", row.ns}, {"KP", row.kp}});
    auto c = st.open(tx);
    if (c.next()) {
      finding.version = staffing::PositionColumns(c).read(c);
      finding.versionKey = staffing::PositionKey{intOf(c["OWNER"]), intOf(c["PR"]), intOf(c["NKD"]),
                                                 intOf(c["NS"]),    intOf(c["Z"]),  c["FD"].toDate()};
    }
    c.close();
  }
  if (needsPayroll) {
    const db::Date till = payrollTill(actualDate);
    finding.account = readHistory(att, tx, kSelectAccountHistory, row, date, till);
    finding.detail = readHistory(att, tx, kSelectDetailHistory, row, date, till);
    finding.payrollChangedAfter = finding.account.changedAfter(row.nokl) || finding.detail.changedAfter(row.nokl);
  }
  finding.found = (!needsVersion || finding.version) && (!needsPayroll || finding.account.inForce);
  return finding;
}

ControlFinding controlInto(db::Attachment& att, db::Transaction& tx, const IndexDocHeader& header, IndexListRow& row,
                           db::Date actualDate, bool& changed) {
  changed = false;
  const bool marked = row.cbkor[kMarkStaffing] != 0 || row.cbkor[kMarkPayroll] != 0;
  if (row.kerr != stOk && !marked) return {};
  // A marked row needs a new rate to write (a list stored before the rate was checked may lack one).
  if (marked && row.nokl <= 0) {
    row.cbkor = {0, 0};
    if (plainState(row.kerr) == stOk) row.kerr = stNoNewRate;
    changed = true;
    return {};
  }
  ControlFinding finding = controlRow(att, tx, header, row, actualDate);
  if (finding.found && finding.payrollChangedAfter) {
    row.cbkor = {0, 0};
    row.kerr = stPayrollChangedAfter;
    changed = true;
    finding.found = false;
  } else if (!finding.found) {
    row.cbkor = {0, 0};
    if (row.kerr == stOk) row.kerr = stNothingToChange;
    changed = true;
  }
  return finding;
}

int controlPass(db::Attachment& att, db::Transaction& tx, const IndexDocHeader& header, std::vector<IndexListRow>& rows,
                db::Date actualDate, const Progress& progress) {
  int changed = 0;
  for (IndexListRow& row : rows) {
    if (row.isDepartment()) continue;
    if (progress) progress(row);
    bool rowChanged = false;
    controlInto(att, tx, header, row, actualDate, rowChanged);
    if (rowChanged) ++changed;
  }
  return changed;
}

}  // namespace qz::indexation
