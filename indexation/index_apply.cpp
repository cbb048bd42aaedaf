#include "indexation/index_apply.h"

#include <optional>
#include <string>

#include "common/compark.h"
#include "data/connection.h"
#include "data/unit_of_work.h"
#include "db/database.h"
#include "indexation/document_store.h"
#include "indexation/row_control.h"
#include "indexation/row_states.h"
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

class Applier {
 public:
  Applier(db::Attachment& att, db::Transaction& tx, const IndexDocHeader& header, const ApplyOptions& options,
          StaffingSide* side)
      : att_(att),
        tx_(tx),
        header_(header),
        options_(options),
        side_(side),
        date_(indexationDate(header)),
        till_(payrollTill(options.actualDate)) {}

  void row(IndexListRow& row, ApplyCounts& counts) {
    // The payroll records in force are held before the control reads them: what it finds and the
    // apply copies is what is committed, and another user's change stops the apply at once.
    if (row.cbkor[kMarkPayroll] && row.isEmployee() && row.nokl > 0)
      step("Ошибка сохранения данных в ZPLS.", [&] { qz::payroll::lockRecordsInForce(att_, tx_, row.kp, date_); });
    bool changed = false;
    const ControlFinding finding = step("Ошибка сохранения документа.", [&] {
      return controlInto(att_, tx_, header_, row, options_.actualDate, changed, side_);
    });
    if (!finding.found) {
      if (changed) ++counts.stopped;
      return;
    }
    if (row.cbkor[kMarkStaffing]) {
      if (side_)
        side_->write(att_, tx_, header_, row, counts);
      else
        staffing(row, finding, counts);
    }
    if (row.cbkor[kMarkPayroll] && row.isEmployee()) {
      if (options_.surcharges && !side_) surcharge(row, counts);
      payroll(row, finding, counts);
    }
    ++counts.applied;
  }

  void handOver(const std::vector<IndexListRow>& rows, const std::vector<bool>& applied, const Progress& progress,
                ApplyCounts& counts) {
    step("Ошибка удаления данных OTIZKDR.", [&] { deleteHandOver(att_, tx_, header_.und); });
    step("Ошибка сохранения данных OTIZKDR.", [&] {
      for (std::size_t i = 0; i < rows.size(); ++i) {
        const IndexListRow& r = rows[i];
        if (!applied[i] || !r.isEmployee() || !r.cbkor[kMarkPayroll] || r.nokl <= 0) continue;
        if (progress) progress(r);
        counts.handOver += insertHandOver(att_, tx_, header_.und, date_, r);
      }
    });
  }

 private:
  void staffing(const IndexListRow& row, const ControlFinding& f, ApplyCounts& counts) {
    const qz::staffing::PositionKey& key = *f.versionKey;
    const qz::staffing::VersionRate rate{row.nokl, row.rz, kIndexationKind, std::nullopt};
    // The versions of the same replacement Z: one dated D, the latest up to D.
    const PlaceVersion* atDate = nullptr;
    const PlaceVersion* upToDate = nullptr;
    for (const PlaceVersion& v : f.placeVersions) {
      if (v.z != key.z || v.fd > date_) continue;
      upToDate = &v;
      if (v.fd == date_) atDate = &v;
    }
    const auto dated = [&key](db::Date fd) {
      qz::staffing::PositionKey k = key;
      k.fd = fd;
      return k;
    };
    // The version at D as a copy of the one dated `source`; a version already dated D is replaced.
    const auto copy = [&](db::Date source, int arh) {
      qz::staffing::VersionRate r = rate;
      r.arh = arh;
      return qz::staffing::copyVersion(att_, tx_, dated(source), date_, r, atDate != nullptr);
    };
    step("Ошибка сохранения KDRHTR.", [&] {
      if (key.fd == date_) {
        qz::staffing::VersionRate r = rate;
        r.arh = 0;
        counts.staffing += qz::staffing::setRate(att_, tx_, dated(date_), r);
      } else if (key.fd < date_) {
        counts.staffing += qz::staffing::setArh(att_, tx_, key, kSuperseded);
        counts.staffing += copy(key.fd, 0);
      } else {
        // A later version: the indexation's own version goes in before it.
        if (atDate)
          counts.staffing += qz::staffing::setRate(att_, tx_, dated(date_), rate);
        else
          counts.staffing += copy(upToDate ? upToDate->fd : key.fd, kBeforeLater);
        counts.staffing += qz::staffing::setRate(att_, tx_, key, {row.nokl, row.rz, std::nullopt, std::nullopt});
      }
    });
    if (row.isEmployee()) {
      step("Ошибка сохранения данных KDRKPHT.",
           [&] { counts.links += qz::staffing::linkVersion(att_, tx_, dated(date_), row.kp); });
    }
  }

  void surcharge(IndexListRow& row, ApplyCounts& counts) {
    step("Ошибка сохранения данных в ZPINDOZ.", [&] {
      const auto kof = closedMonthsSurcharge(att_, tx_, row, date_, options_.actualDate);
      if (!kof) return;
      if (const auto refusal = surchargeRefusal(att_, tx_, row, header_.und, options_.actualDate))
        throw Failure(*refusal);
      counts.surcharges += qz::payroll::insertSurcharge(att_, tx_, row.kp, options_.actualDate, date_, *kof);
      row.dopzp = 1;
    });
  }

  // The dated record at D of one payroll table, from `source` (a record of `sourceTable`), and the
  // table's later records.
  int64_t payrollTable(qz::payroll::Table table, const PayrollHistory& history, const PayrollRecord& source,
                       qz::payroll::Table sourceTable, const IndexListRow& row) {
    int64_t n = 0;
    if (history.inForce && history.inForce->fd == date_)
      n += qz::payroll::setRate(att_, tx_, table, row.kp, date_, source.tariff, row.nokl);
    else
      n += qz::payroll::copyRecord(att_, tx_, table, sourceTable, row.kp, source.fd, date_, source.tariff, row.nokl);
    if (!history.later.empty())
      n += qz::payroll::setLaterRates(att_, tx_, table, row.kp, date_, till_, source.dol, source.tariff, row.nokl);
    return n;
  }

  void payroll(const IndexListRow& row, const ControlFinding& f, ApplyCounts& counts) {
    step("Ошибка сохранения данных в ZPLS.", [&] {
      using qz::payroll::Table;
      const PayrollRecord& account = *f.account.inForce;
      counts.accounts += payrollTable(Table::account, f.account, account, Table::account, row);
      if (f.detail.inForce)
        counts.details += payrollTable(Table::detail, f.detail, *f.detail.inForce, Table::detail, row);
      else
        counts.details += payrollTable(Table::detail, f.detail, account, Table::account, row);
    });
  }

  db::Attachment& att_;
  db::Transaction& tx_;
  const IndexDocHeader& header_;
  const ApplyOptions& options_;
  StaffingSide* side_;
  const db::Date date_;
  const db::Date till_;
};

}  // namespace

std::optional<double> closedMonthsSurcharge(db::Attachment& att, db::Transaction& tx, const IndexListRow& row,
                                            db::Date date, db::Date actualDate) {
  if (!(row.sokl > 0 && compark::dzero(row.nokl - row.sokl) > 0)) return std::nullopt;
  const auto first = qz::payroll::firstMonthFrom(att, tx, row.kp, firstOfMonth(date));
  if (!first || !yearMonthBefore(*first, actualDate)) return std::nullopt;
  return 1.0 - row.sokl / row.nokl;
}

std::optional<std::string> surchargeRefusal(db::Attachment& att, db::Transaction& tx, const IndexListRow& row,
                                            int32_t und, db::Date actualDate) {
  if (!qz::payroll::hasSurcharge(att, tx, row.kp, actualDate)) return std::nullopt;
  const std::string by = surchargeDocument(att, tx, row.kp, und).value_or("другим документом");
  return "Доплата за закрытые месяцы сотруднику " + row.employeeName + " (таб. № " + std::to_string(row.tn) +
         ") в этом месяце уже сформирована " + by + ".\nИндексация не проведена, ничего не записано.";
}

ApplyCounts applyDocument(Connection& payroll, IndexDocHeader& header, std::vector<IndexListRow>& rows,
                          const ApplyOptions& options, const Progress& changing, const Progress& handingOver,
                          StaffingSide* side) {
  if (header.und == 0) throw Failure("Документ не записан. Запишите его перед обработкой.");
  IndexDocHeader done = header;
  std::vector<IndexListRow> list = rows;
  ApplyCounts counts;
  counts.arrangement = side != nullptr;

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

      if (side) side->begin(att, tx, header, counts);
      Applier applier(att, tx, header, options, side);
      std::vector<bool> applied(list.size(), false);
      for (std::size_t i = 0; i < list.size(); ++i) {
        IndexListRow& row = list[i];
        if (row.isDepartment()) continue;
        if (changing) changing(row);
        const int before = counts.applied;
        applier.row(row, counts);
        applied[i] = counts.applied != before;
      }
      applier.handOver(list, applied, handingOver, counts);

      done.flzotz = 1;
      writeApplied(att, tx, done, list);
      for (const IndexListRow& r : list) counts.documentRows += r.isDepartment() ? 0 : 1;
    });
  });
  header = done;
  rows = std::move(list);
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
