#include "indexation/row_control.h"

#include "common/compark.h"
#include "db/database.h"
#include "indexation/index_apply.h"
#include "indexation/row_states.h"
#include "payroll/payroll_account.h"

namespace qz::indexation {

namespace {

const std::string kSelectPlaceVersions =
    "select h.Z, h.FD, coalesce(h.ARH, 0), coalesce(h.KP, 0), h.OKL from OTZHTR h where h.OWNER = :OWNER "
    "and h.PR = :PR and h.NKD = :NKD and h.NS = :NS order by h.OWNER, h.PR, h.NKD, h.NS, h.Z, h.FD";

constexpr int32_t kTariffPay = 2;

int32_t intOf(const db::Value& v) {
  return static_cast<int32_t>(v.toInt());
}

bool sameMoney(double a, double b) {
  return compark::dzero(a - b) == 0;
}

// The records in force and after it, as the apply changes them: the rate of the record's pay system.
void readHistories(db::Attachment& att, db::Transaction& tx, const IndexListRow& row, db::Date date, db::Date till,
                   PayrollHistory& account, PayrollHistory& detail) {
  const payroll::RecordsFromDate records = payroll::recordsFromDate(att, tx, row.kp, date, till, row.opl);
  const auto fill = [date](const std::vector<payroll::DatedRecord>& from, PayrollHistory& h) {
    for (const payroll::DatedRecord& d : from) {
      PayrollRecord r;
      r.fd = d.fd;
      r.dol = d.dol;
      r.tariff = d.opl == kTariffPay;
      r.rate = r.tariff ? d.tar : d.okl;
      if (r.fd <= date)
        h.inForce = r;
      else
        h.later.push_back(r);
    }
  };
  fill(records.account, account);
  fill(records.detail, detail);
}

}  // namespace

std::vector<PlaceVersion> readPlaceVersions(db::Attachment& att, db::Transaction& tx, int32_t owner, int32_t pr,
                                            int32_t nkd, int32_t ns) {
  std::vector<PlaceVersion> versions;
  auto& st = att.prepare(kSelectPlaceVersions);
  st.setAll({{"OWNER", owner}, {"PR", pr}, {"NKD", nkd}, {"NS", ns}});
  for (auto c = st.open(tx); c.next();)
    versions.push_back({intOf(c[0]), c[1].toDate(), intOf(c[2]), intOf(c[3]), c[4].isNull() ? 0.0 : c[4].toDouble()});
  return versions;
}

int32_t placeStateAtDate(const std::vector<PlaceVersion>& versions, const PlaceVersion& key, int32_t kp,
                         db::Date date) {
  if (key.fd <= date) return stOk;
  const PlaceVersion* upToDate = nullptr;
  for (const PlaceVersion& v : versions) {
    if (v.z == key.z && v.fd <= date && (!upToDate || v.fd > upToDate->fd)) upToDate = &v;
  }
  if (!upToDate) return stNoVersionAtDate;
  return upToDate->kp == kp ? stOk : stPlaceHeldByOther;
}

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
                          const IndexListRow& row, db::Date actualDate, StaffingSide* side) {
  ControlFinding finding;
  const bool needsVersion = row.cbkor[kMarkStaffing] != 0;
  const bool needsPayroll = row.cbkor[kMarkPayroll] != 0 && row.isEmployee();
  if (!needsVersion && !needsPayroll) return finding;
  const db::Date date = indexationDate(header);
  bool versionFound = false;
  if (needsVersion && side) {
    const VersionFound v = side->find(att, tx, header, row);
    versionFound = v == VersionFound::yes;
    finding.movedAfter = v == VersionFound::movedAfter;
  } else if (needsVersion) {
    finding.placeVersions = readPlaceVersions(att, tx, row.owner, row.pr, row.nkd, row.ns);
    for (const PlaceVersion& v : finding.placeVersions) {
      if (v.arh == 0 && v.kp == row.kp) {
        finding.version = v;
        finding.versionKey = staffing::PositionKey{row.owner, row.pr, row.nkd, row.ns, v.z, v.fd};
        finding.placeState = placeStateAtDate(finding.placeVersions, v, row.kp, date);
        break;
      }
    }
    versionFound = finding.version.has_value();
  }
  if (needsPayroll) {
    readHistories(att, tx, row, date, payrollTill(actualDate), finding.account, finding.detail);
    finding.payrollChangedAfter = finding.account.changedAfter(row.nokl) || finding.detail.changedAfter(row.nokl);
  }
  finding.found = (!needsVersion || versionFound) && (!needsPayroll || finding.account.inForce);
  return finding;
}

ControlFinding controlInto(db::Attachment& att, db::Transaction& tx, const IndexDocHeader& header, IndexListRow& row,
                           db::Date actualDate, bool& changed, StaffingSide* side) {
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
  // The grid's rate below the old one is written only once the clerk has confirmed it.
  if (marked && row.kerr == stOk && lowersPay(row)) {
    row.cbkor = {0, 0};
    row.kerr = stRateCut;
    changed = true;
    return {};
  }
  ControlFinding finding = controlRow(att, tx, header, row, actualDate, side);
  if (finding.placeState != stOk) {
    row.cbkor = {0, 0};
    row.kerr = finding.placeState;
    changed = true;
    finding.found = false;
  } else if (finding.movedAfter) {
    row.cbkor = {0, 0};
    row.kerr = stMovedAfter;
    changed = true;
    finding.found = false;
  } else if (finding.found && finding.payrollChangedAfter) {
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
                db::Date actualDate, const Progress& progress, StaffingSide* side) {
  int changed = 0;
  for (IndexListRow& row : rows) {
    if (row.isDepartment()) continue;
    if (progress) progress(row);
    bool rowChanged = false;
    controlInto(att, tx, header, row, actualDate, rowChanged, side);
    if (rowChanged) ++changed;
  }
  return changed;
}

}  // namespace qz::indexation
