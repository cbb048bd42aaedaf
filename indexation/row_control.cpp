/*
 * Checks the rows of an indexation list against the staffing table and the payroll accounts before
 * their new rates are written. controlRows first applies checkAlone to each row, which reads no
 * data. It then stages the remaining rows in IXCHECK and reads their place versions and payroll
 * records through readFindings, so the number of selects does not depend on the number of rows.
 * Finally, settle turns each finding into the row's state, clearing the marks of rows that cannot
 * be changed. controlPass runs this over every non-department row, and controlRow only reads one
 * row's finding; a StaffingSide, when given, replaces the OTZHTR versions.
 */
#include "indexation/row_control.h"

#include "common/compark.h"
#include "data/unit_of_work.h"
#include "db/database.h"
#include "indexation/index_apply.h"
#include "indexation/row_states.h"
#include "payroll/index_stage.h"
#include "payroll/payroll_account.h"

namespace qz::indexation {

namespace {

const std::string kSelectPlaceVersions =
    "select h.Z, h.FD, coalesce(h.ARH, 0), coalesce(h.KP, 0), h.OKL from OTZHTR h where h.OWNER = :OWNER "
    "and h.PR = :PR and h.NKD = :NKD and h.NS = :NS order by h.OWNER, h.PR, h.NKD, h.NS, h.Z, h.FD";

// The stage drives (a left join keeps it first), and each place is reached along OTZHTR's key.
const std::string kSelectStagedPlaceVersions =
    "select c.I, h.Z, h.FD, coalesce(h.ARH, 0), coalesce(h.KP, 0), h.OKL from IXCHECK c left join OTZHTR h on "
    "h.OWNER = c.OWNER and h.PR = c.PR and h.NKD = c.NKD and h.NS = c.NS where c.STAFF = 1 and h.OWNER is not null "
    "order by c.I, h.Z, h.FD";

// Under this pay system the rate is the tariff TAR; under any other it is OKL.
constexpr int32_t kTariffPay = 2;

int32_t intOf(const db::Value& v) {
  return static_cast<int32_t>(v.toInt());
}

// A version from the columns Z, FD, ARH, KP, OKL starting at `first`.
PlaceVersion placeVersionOf(const db::Cursor& c, std::size_t first) {
  // A null OKL is read as 0.
  return {intOf(c[first]), c[first + 1].toDate(), intOf(c[first + 2]), intOf(c[first + 3]),
          c[first + 4].isNull() ? 0.0 : c[first + 4].toDouble()};
}

bool sameMoney(double a, double b) {
  return compark::dzero(a - b) == 0;
}

// The records in force and after it, as the apply changes them: the rate of the record's pay system.
void fillHistories(const payroll::RecordsFromDate& records, db::Date date, PayrollHistory& account,
                   PayrollHistory& detail) {
  // Each record dated up to the date overwrites inForce, so the last such record in the given
  // order is kept; later records are appended to `later` in order.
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

bool needsVersion(const IndexListRow& row) {
  return row.cbkor[kMarkStaffing] != 0;
}
// Only an employee row has an account, so a payroll mark on any other row is ignored.
bool needsPayroll(const IndexListRow& row) {
  return row.cbkor[kMarkPayroll] != 0 && row.isEmployee();
}

// The findings of the rows `which`, their data read at once (staged in IXCHECK).
std::vector<ControlFinding> readFindings(db::Attachment& att, db::Transaction& tx, const IndexDocHeader& header,
                                         const std::vector<IndexListRow>& rows, const std::vector<std::size_t>& which,
                                         db::Date actualDate, StaffingSide* side, bool holdPayroll) {
  const db::Date date = indexationDate(header);
  std::vector<payroll::CheckedRow> staged;
  staged.reserve(which.size());
  for (const std::size_t i : which) {
    const IndexListRow& r = rows[i];
    if (!needsVersion(r) && !needsPayroll(r)) continue;
    staged.push_back(
        {static_cast<int32_t>(i), r.owner, r.pr, r.nkd, r.ns, r.kp, r.kd, r.opl, needsVersion(r), needsPayroll(r)});
  }
  payroll::stageChecked(att, tx, staged);
  // With holdPayroll, the staged records in force are locked before they are read; a failure there
  // is reported as a ZPLS save error.
  if (holdPayroll) step("Ошибка сохранения данных в ZPLS.", [&] { payroll::lockStagedRecordsInForce(att, tx, date); });
  std::unordered_map<int32_t, std::vector<PlaceVersion>> versions;
  std::unordered_map<int32_t, VersionFound> sideFound;
  // With a side, versions come from it and OTZHTR is not read, so finding.version stays empty and
  // only found and movedAfter are set.
  if (side)
    sideFound = side->find(att, tx, header, rows);
  else
    versions = stagedPlaceVersions(att, tx);
  // Payroll records are read up to payrollTill(actualDate), the first day of the month after the
  // actuality date.
  const auto records = payroll::stagedRecordsFromDate(att, tx, date, payrollTill(actualDate));

  // Findings follow the positions in `which`, and unstaged rows keep a default finding.
  std::vector<ControlFinding> findings(which.size());
  for (std::size_t k = 0; k < which.size(); ++k) {
    const auto i = static_cast<int32_t>(which[k]);
    const IndexListRow& row = rows[which[k]];
    ControlFinding& finding = findings[k];
    if (!needsVersion(row) && !needsPayroll(row)) continue;
    bool versionFound = false;
    if (needsVersion(row) && side) {
      const auto v = sideFound.find(i);
      const VersionFound found = v == sideFound.end() ? VersionFound::no : v->second;
      versionFound = found == VersionFound::yes;
      finding.movedAfter = found == VersionFound::movedAfter;
    } else if (needsVersion(row)) {
      if (auto v = versions.find(i); v != versions.end()) finding.placeVersions = std::move(v->second);
      for (const PlaceVersion& v : finding.placeVersions) {
        // The first version in Z, FD order that is not archived and is held by the row's KP is
        // taken.
        if (v.arh == 0 && v.kp == row.kp) {
          finding.version = v;
          finding.versionKey = staffing::PositionKey{row.owner, row.pr, row.nkd, row.ns, v.z, v.fd};
          finding.placeState = placeStateAtDate(finding.placeVersions, v, row.kp, date);
          break;
        }
      }
      versionFound = finding.version.has_value();
    }
    if (needsPayroll(row)) {
      if (const auto r = records.find(i); r != records.end())
        fillHistories(r->second, date, finding.account, finding.detail);
      finding.payrollChangedAfter = finding.account.changedAfter(row.nokl) || finding.detail.changedAfter(row.nokl);
    }
    // A row counts as found when each check it asks for has data: a version for the staffing mark
    // and a record in force for the payroll mark.
    finding.found = (!needsVersion(row) || versionFound) && (!needsPayroll(row) || finding.account.inForce);
  }
  return findings;
}

// The checks of the row alone; whether it needs its data read.
bool checkAlone(IndexListRow& row, bool& changed) {
  // Returns whether the row still needs its data read; `changed` tells whether its marks or state
  // were altered here.
  changed = false;
  const bool marked = row.cbkor[kMarkStaffing] != 0 || row.cbkor[kMarkPayroll] != 0;
  // An unmarked row that already has an error state is left as it is.
  if (row.kerr != stOk && !marked) return false;
  // A marked row needs a new rate to write (a list stored before the rate was checked may lack one).
  if (marked && row.nokl <= 0) {
    row.cbkor = {0, 0};
    // An existing error state is kept while the marks are cleared; only an OK row becomes
    // stNoNewRate.
    if (plainState(row.kerr) == stOk) row.kerr = stNoNewRate;
    changed = true;
    return false;
  }
  // The grid's rate below the old one is written only once the clerk has confirmed it.
  if (marked && row.kerr == stOk && lowersPay(row)) {
    row.cbkor = {0, 0};
    row.kerr = stRateCut;
    changed = true;
    return false;
  }
  return true;
}

// The state the finding leaves the row in.
void settle(IndexListRow& row, ControlFinding& finding, bool& changed) {
  // The first matching case wins: place state, then a move after the date, then a payroll change
  // after it, then nothing found. Each case clears the marks; the first three also reset `found`,
  // and the last one replaces only an OK state.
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
}

}  // namespace

std::vector<PlaceVersion> readPlaceVersions(db::Attachment& att, db::Transaction& tx, int32_t owner, int32_t pr,
                                            int32_t nkd, int32_t ns) {
  std::vector<PlaceVersion> versions;
  auto& st = att.prepare(kSelectPlaceVersions);
  st.setAll({{"OWNER", owner}, {"PR", pr}, {"NKD", nkd}, {"NS", ns}});
  for (auto c = st.open(tx); c.next();) versions.push_back(placeVersionOf(c, 0));
  return versions;
}

std::unordered_map<int32_t, std::vector<PlaceVersion>> stagedPlaceVersions(db::Attachment& att, db::Transaction& tx) {
  std::unordered_map<int32_t, std::vector<PlaceVersion>> versions;
  for (auto c = att.prepare(kSelectStagedPlaceVersions).open(tx); c.next();)
    versions[intOf(c[0])].push_back(placeVersionOf(c, 1));
  return versions;
}

int32_t placeStateAtDate(const std::vector<PlaceVersion>& versions, const PlaceVersion& key, int32_t kp,
                         db::Date date) {
  // A version starting on or before the date is in force there. Otherwise the latest version of
  // the same Z up to the date decides: none gives stNoVersionAtDate, and one held by a different
  // KP gives stPlaceHeldByOther.
  if (key.fd <= date) return stOk;
  const PlaceVersion* upToDate = nullptr;
  for (const PlaceVersion& v : versions) {
    if (v.z == key.z && v.fd <= date && (!upToDate || v.fd > upToDate->fd)) upToDate = &v;
  }
  if (!upToDate) return stNoVersionAtDate;
  return upToDate->kp == kp ? stOk : stPlaceHeldByOther;
}

// Without a record in force nothing counts as changed. A later record counts as a change when its
// position or pay kind differs, or when its rate is neither the old rate nor the new one: with
// 10000 in force and 11000 new, a later 11000 passes but a later 10500 does not.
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
  // December rolls over to the first of January of the next year; any other month gives the first
  // of the following month.
  return m == 12 ? db::Date::fromYmd(y + 1, 1, 1) : db::Date::fromYmd(y, m + 1, 1);
}

ControlFinding controlRow(db::Attachment& att, db::Transaction& tx, const IndexDocHeader& header,
                          const IndexListRow& row, db::Date actualDate, StaffingSide* side) {
  // The row is neither checked alone nor settled, and nothing is held, so it stays unchanged.
  return readFindings(att, tx, header, {row}, {0}, actualDate, side, false).front();
}

int controlRows(db::Attachment& att, db::Transaction& tx, const IndexDocHeader& header, std::vector<IndexListRow>& rows,
                const std::vector<std::size_t>& which, db::Date actualDate, StaffingSide* side, bool holdPayroll,
                std::vector<ControlFinding>* findings, const Progress& progress) {
  int changed = 0;
  std::vector<std::size_t> reading;
  reading.reserve(which.size());
  for (const std::size_t i : which) {
    if (progress) progress(rows[i]);
    bool rowChanged = false;
    if (checkAlone(rows[i], rowChanged)) reading.push_back(i);
    if (rowChanged) ++changed;
  }
  // Only rows that passed checkAlone are read.
  std::vector<ControlFinding> read = readFindings(att, tx, header, rows, reading, actualDate, side, holdPayroll);
  if (findings) findings->assign(which.size(), {});
  // `reading` is a subsequence of `which` in the same order, so w only moves forward to its match,
  // and rows dropped by checkAlone keep a default finding.
  for (std::size_t k = 0, w = 0; k < reading.size(); ++k) {
    bool rowChanged = false;
    settle(rows[reading[k]], read[k], rowChanged);
    if (rowChanged) ++changed;
    if (!findings) continue;
    while (which[w] != reading[k]) ++w;
    (*findings)[w] = std::move(read[k]);
  }
  return changed;
}

int controlPass(db::Attachment& att, db::Transaction& tx, const IndexDocHeader& header, std::vector<IndexListRow>& rows,
                db::Date actualDate, const Progress& progress, StaffingSide* side,
                std::vector<ControlFinding>* findings) {
  // Department headings are never controlled; the findings are returned by row index, with a
  // default finding for each heading.
  std::vector<std::size_t> which;
  which.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (!rows[i].isDepartment()) which.push_back(i);
  std::vector<ControlFinding> found;
  const int changed =
      controlRows(att, tx, header, rows, which, actualDate, side, false, findings ? &found : nullptr, progress);
  if (findings) {
    findings->assign(rows.size(), {});
    for (std::size_t k = 0; k < which.size(); ++k) (*findings)[which[k]] = std::move(found[k]);
  }
  return changed;
}

}  // namespace qz::indexation
