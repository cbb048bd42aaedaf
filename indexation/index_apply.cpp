#include "indexation/index_apply.h"

#include <array>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <unordered_set>

#include "common/compark.h"
#include "data/connection.h"
#include "data/unit_of_work.h"
#include "db/database.h"
#include "indexation/document_store.h"
#include "indexation/row_control.h"
#include "indexation/row_states.h"
#include "payroll/index_stage.h"
#include "payroll/payroll_account.h"
#include "staffing/link_store.h"
#include "staffing/position_store.h"

namespace qz::indexation {

namespace {

constexpr int kSuperseded = 11;     // ARH of a version followed by the indexation's one
constexpr int kBeforeLater = 12;    // ARH of the indexation's version before a later one
constexpr int kIndexationKind = 5;  // VID of a version written by an indexation

bool yearMonthBefore(db::Date a, db::Date b) {
  int ya = 0, ma = 0, da = 0, yb = 0, mb = 0, db_ = 0;
  a.toYmd(ya, ma, da);
  b.toYmd(yb, mb, db_);
  return ya < yb || (ya == yb && ma < mb);
}

db::Date firstOfMonth(db::Date d) {
  int y = 0, m = 0, day = 0;
  d.toYmd(y, m, day);
  return db::Date::fromYmd(y, m, 1);
}

// The staffing table's writes of an applied row (see applyDocument): which version takes the rate,
// which is closed and which is copied to the date.
void planVersion(const IndexListRow& row, const ControlFinding& f, db::Date date, qz::payroll::AppliedRow& a) {
  const qz::staffing::PositionKey& key = *f.versionKey;
  // The versions of the same replacement Z: one dated D, the latest up to D.
  const PlaceVersion* atDate = nullptr;
  const PlaceVersion* upToDate = nullptr;
  for (const PlaceVersion& v : f.placeVersions) {
    if (v.z != key.z || v.fd > date) continue;
    upToDate = &v;
    if (v.fd == date) atDate = &v;
  }
  a.z = key.z;
  a.versionFd = key.fd;
  a.link = row.isEmployee();
  if (key.fd == date) {
    a.setAtDate = true;
    a.setAtDateArh = 0;
  } else if (key.fd < date) {
    a.closeArh = kSuperseded;
    a.copy = true;
    a.copySource = key.fd;
    a.copyArh = 0;
    a.replace = atDate != nullptr;
  } else {
    // A later version: the indexation's own version goes in before it.
    if (atDate) {
      a.setAtDate = true;
    } else {
      a.copy = true;
      a.copySource = upToDate ? upToDate->fd : key.fd;
      a.copyArh = kBeforeLater;
    }
    a.setVersion = true;
  }
}

// The writes of one payroll table: the record at D from `source` (a record of ZPLS when
// `fromAccount`), and the table's later records.
qz::payroll::StagedPayroll planPayroll(const PayrollHistory& history, const PayrollRecord& source, bool fromAccount,
                                       db::Date date) {
  qz::payroll::StagedPayroll p;
  p.tariff = source.tariff;
  p.dol = source.dol;
  p.later = !history.later.empty();
  if (history.inForce && history.inForce->fd == date) {
    p.change = 1;
  } else {
    p.change = 2;
    p.source = source.fd;
    p.fromAccount = fromAccount;
  }
  return p;
}

qz::payroll::AppliedRow stagedRow(std::size_t i, int round, const IndexListRow& r) {
  qz::payroll::AppliedRow a;
  a.i = static_cast<int32_t>(i);
  a.round = round;
  a.owner = r.owner;
  a.pr = r.pr;
  a.nkd = r.nkd;
  a.ns = r.ns;
  a.kp = r.kp;
  a.kd = r.kd;
  a.nokl = r.nokl;
  a.kerr = r.kerr;
  a.nn = r.nn;
  a.sokl = r.sokl;
  a.tn = r.tn;
  a.ur = r.ur;
  a.stv = r.stv;
  a.vd = r.vd;
  a.opl = r.opl;
  a.rz = r.rz;
  a.cbkor = flagText(r.cbkor);
  a.dopzp = r.dopzp;
  return a;
}

// The rows of a round at most: what the apply holds in memory does not grow with the list.
constexpr std::size_t kRoundRows = 5000;

// The rows of the next round: the first ones of the list still pending, each account (of a payroll
// row) and each place (of a staffing row) once; the rest wait in `pending`, in list order.
std::vector<std::size_t> nextRound(const std::vector<IndexListRow>& rows, std::vector<std::size_t>& pending) {
  std::set<int32_t> accounts;
  std::set<std::tuple<int32_t, int32_t, int32_t, int32_t, int32_t>> places;
  std::vector<std::size_t> now, later;
  for (const std::size_t i : pending) {
    const IndexListRow& r = rows[i];
    const bool pay = r.cbkor[kMarkPayroll] && r.isEmployee();
    const bool staff = r.cbkor[kMarkStaffing] != 0;
    const auto place = std::make_tuple(r.owner, r.pr, r.nkd, r.ns, r.kd);
    if (now.size() == kRoundRows || (pay && accounts.contains(r.kp)) || (staff && places.contains(place))) {
      later.push_back(i);
      continue;
    }
    if (pay) accounts.insert(r.kp);
    if (staff) places.insert(place);
    now.push_back(i);
  }
  pending = std::move(later);
  return now;
}

}  // namespace

std::optional<double> closedMonthsSurcharge(const IndexListRow& row, const ControlFinding& finding, db::Date date,
                                            db::Date actualDate) {
  if (!(row.sokl > 0 && compark::dzero(row.nokl - row.sokl) > 0)) return std::nullopt;
  // The account's first month from D's month: the record in force when it lies in that month, else
  // the first later one (records from the month after the actuality month on are never before it).
  const db::Date from = firstOfMonth(date);
  std::optional<db::Date> first;
  if (finding.account.inForce && finding.account.inForce->fd >= from)
    first = finding.account.inForce->fd;
  else if (!finding.account.later.empty())
    first = finding.account.later.front().fd;
  if (!first || !yearMonthBefore(*first, actualDate)) return std::nullopt;
  return 1.0 - row.sokl / row.nokl;
}

std::optional<std::string> surchargeRefusal(db::Attachment& att, db::Transaction& tx, const IndexListRow& row,
                                            int32_t und, const std::unordered_set<int32_t>& surcharged) {
  if (!surcharged.contains(row.kp)) return std::nullopt;
  const std::string by = surchargeDocument(att, tx, row.kp, und).value_or("другим документом");
  return "Доплата за закрытые месяцы сотруднику " + row.employeeName + " (таб. № " + std::to_string(row.tn) +
         ") в этом месяце уже сформирована " + by + ".\nИндексация не проведена, ничего не записано.";
}

ApplyCounts applyDocument(Connection& payroll, IndexDocHeader& header, std::vector<IndexListRow>& rows,
                          const ApplyOptions& options, const Progress& changing, const Progress& handingOver,
                          StaffingSide* side) {
  if (header.und == 0) throw Failure("Документ не записан. Запишите его перед обработкой.");
  IndexDocHeader done = header;
  // The rows are worked on in place; their states as they came are what a failed apply gives back
  // (a copy of the whole list would grow with it).
  struct RowState {
    int32_t kerr, dopzp;
    std::array<uint8_t, 2> cbkor;
  };
  std::vector<RowState> states;
  states.reserve(rows.size());
  for (const IndexListRow& r : rows) states.push_back({r.kerr, r.dopzp, r.cbkor});
  std::vector<IndexListRow>& list = rows;
  ApplyCounts counts;
  counts.arrangement = side != nullptr;

  try {
    underApplyHeading([&] {
      unitOfWork(payroll, kApplyFailed, [&](db::Attachment& att, db::Transaction& tx) {
        // The document's settings row held for the whole apply: a second apply of it waits for nothing and fails.
        step("Ошибка сохранения данных OTIZTRZU.", [&] {
          const auto mark = lockDocument(att, tx, header.und);
          if (!mark) throw Failure("Документ не найден: его удалил другой пользователь.");
          // Possibly by this very clerk: an apply whose answer never came (a lost connection) committed.
          if (*mark != 0)
            throw Failure(
                "Документ уже обработан (ранее, в этом или другом сеансе). Повторная обработка не выполняется, "
                "изменения не записаны.");
          checkApplied(att, tx, header, list);
        });

        const db::Date date = indexationDate(header);
        const db::Date till = payrollTill(options.actualDate);
        if (side) side->begin(att, tx, header, counts);
        std::vector<std::size_t> pending;
        for (std::size_t i = 0; i < list.size(); ++i)
          if (!list[i].isDepartment()) pending.push_back(i);
        const bool surcharges = options.surcharges && !side;
        step("Ошибка удаления данных OTIZKDR.", [&] { deleteHandOver(att, tx, header.und); });
        // The accounts with a surcharge in the actuality month, this apply's own added as they are written.
        std::unordered_set<int32_t> surcharged =
            surcharges ? qz::payroll::surchargedAccounts(att, tx, options.actualDate) : std::unordered_set<int32_t>{};
        for (int round = 1; !pending.empty(); ++round) {
          const std::vector<std::size_t> now = nextRound(list, pending);
          std::vector<ControlFinding> findings;
          counts.stopped += step("Ошибка сохранения документа.", [&] {
            return controlRows(att, tx, header, list, now, options.actualDate, side, true, &findings, changing);
          });
          // Every row of the round is staged, as it is stored with the document; the applied ones with
          // what the apply writes for them.
          std::vector<qz::payroll::AppliedRow> staged;
          staged.reserve(now.size());
          for (std::size_t k = 0; k < now.size(); ++k) {
            const ControlFinding& f = findings[k];
            IndexListRow& row = list[now[k]];
            if (!f.found) {
              staged.push_back(stagedRow(now[k], round, row));
              continue;
            }
            qz::payroll::AppliedRow a = stagedRow(now[k], round, row);
            if (row.cbkor[kMarkStaffing]) {
              if (side)
                side->describe(a.i, a);
              else
                planVersion(row, f, date, a);
            }
            if (row.cbkor[kMarkPayroll] && row.isEmployee()) {
              if (surcharges) {
                if (const auto kof = closedMonthsSurcharge(row, f, date, options.actualDate)) {
                  if (const auto refusal = surchargeRefusal(att, tx, row, header.und, surcharged))
                    throw Failure(*refusal);
                  a.kof = kof;
                  row.dopzp = a.dopzp = 1;
                }
              }
              const PayrollRecord& account = *f.account.inForce;
              a.account = planPayroll(f.account, account, false, date);
              a.detail = f.detail.inForce ? planPayroll(f.detail, *f.detail.inForce, false, date)
                                          : planPayroll(f.detail, account, true, date);
              a.handOver = row.nokl > 0;
            }
            staged.push_back(std::move(a));
            ++counts.applied;
          }
          step("Ошибка сохранения документа.", [&] { qz::payroll::stageApplied(att, tx, staged); });
          if (!side) {
            step("Ошибка сохранения KDRHTR.", [&] {
              counts.staffing += qz::staffing::writeStagedVersions(att, tx, round, date, kIndexationKind, staged);
            });
            step("Ошибка сохранения данных KDRKPHT.",
                 [&] { counts.links += qz::staffing::linkStagedVersions(att, tx, round, date); });
          }
          if (surcharges) {
            step("Ошибка сохранения данных в ZPINDOZ.", [&] {
              counts.surcharges += qz::payroll::insertStagedSurcharges(att, tx, round, options.actualDate, date);
            });
            for (const qz::payroll::AppliedRow& a : staged)
              if (a.kof) surcharged.insert(a.kp);
          }
          step("Ошибка сохранения данных в ZPLS.", [&] {
            const auto written = qz::payroll::writeStagedRates(att, tx, round, date, till, staged);
            counts.accounts += written.accounts;
            counts.details += written.details;
          });
          step("Ошибка сохранения данных OTIZKDR.", [&] {
            if (handingOver)
              for (const qz::payroll::AppliedRow& a : staged)
                if (a.handOver) handingOver(list[static_cast<std::size_t>(a.i)]);
            counts.handOver += insertStagedHandOver(att, tx, header.und, round, date);
          });
        }
        if (side) side->write(att, tx, header, counts);

        done.flzotz = 1;
        writeApplied(att, tx, done);
        for (const IndexListRow& r : list) counts.documentRows += r.isDepartment() ? 0 : 1;
      });
    });
  } catch (...) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
      rows[i].kerr = states[i].kerr;
      rows[i].dopzp = states[i].dopzp;
      rows[i].cbkor = states[i].cbkor;
    }
    throw;
  }
  header = done;
  return counts;
}

std::string applySummary(const ApplyCounts& c) {
  std::string s = "Изменение оклада/тарифа проведено.\nИзменено строк списка: " + std::to_string(c.applied);
  if (c.stopped > 0) s += ", не изменено по ошибке контроля: " + std::to_string(c.stopped);
  using Tables = std::vector<std::pair<const char*, int64_t>>;
  const Tables tables =
      c.arrangement ? Tables{{"KDSDJZ", c.orders},     {"KDSDJS", c.orderLines},    {"KDHTRO", c.versions},
                             {"OTZNAD", c.allowances}, {"KDT2IIIDVG", c.movements}, {"ZPLS", c.accounts},
                             {"ZPLSDT", c.details},    {"OTIZKDR", c.handOver},     {"OTIZTRSS", c.documentRows}}
                    : Tables{{"OTZHTR", c.staffing},      {"OTZKPHT", c.links},      {"ZPLS", c.accounts},
                             {"ZPLSDT", c.details},       {"ZPINDOZ", c.surcharges}, {"OTIZKDR", c.handOver},
                             {"OTIZTRSS", c.documentRows}};
  s += "\nЗаписано строк:";
  for (const auto& [table, n] : tables) s += std::string(" ") + table + " " + std::to_string(n) + ",";
  s.pop_back();
  return s;
}

}  // namespace qz::indexation
