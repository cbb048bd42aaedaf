#include "indexation/index_apply.h"

#include <initializer_list>
#include <string>
#include <string_view>

#include "common/compark.h"
#include "data/connection.h"
#include "db/database.h"
#include "indexation/document_store.h"
#include "indexation/row_control.h"
#include "indexation/row_states.h"

namespace qz::indexation {

namespace {

constexpr int kSuperseded = 11;     // ARH of a version followed by the indexation's one
constexpr int kBeforeLater = 12;    // ARH of the indexation's version before a later one
constexpr int kIndexationKind = 5;  // VID of a version written by an indexation

constexpr const char* kStaffingColumns[] = {
    "OWNER", "PR",   "NKD",      "NS",   "Z",    "FD",  "KD",  "KAT", "STV",  "OKL",  "OKL1", "UT",  "RR",
    "VD",    "IFF",  "FDV",      "FDU",  "RZ",   "KP",  "HR",  "ARH", "VID",  "YY",   "NP",   "VR",  "KSD",
    "NN",    "KDHT", "COMMENTS", "COTZ", "KPVZ", "CHZ", "VZZ", "OPL", "SVHT", "UTCH", "PRIM", "KZU", "KURC"};
constexpr const char* kPayrollColumns[] = {"KP",    "FD",   "DOL",   "KAT",   "OKL",  "TAR",  "AW",   "PR",
                                           "KNP",   "NGR",  "NTAB",  "OTP",   "UW",   "TN",   "OPL",  "BSDS",
                                           "BSDSS", "BSKS", "BSKSS", "PERI1", "SUM1", "FDK",  "FDO",  "FDT",
                                           "FDZ",   "COTZ", "CHZ",   "KPVZ",  "VZZ",  "BSDK", "BSKK", "EZZ"};

constexpr char kPlace[] = "OWNER = :OWNER and PR = :PR and NKD = :NKD and NS = :NS and Z = :Z";

template <std::size_t N>
std::string joined(const char* const (&columns)[N]) {
  std::string s;
  for (std::size_t i = 0; i < N; ++i) s += (i ? ", " : "") + std::string(columns[i]);
  return s;
}

// The columns as a select list, some of them replaced by expressions.
template <std::size_t N>
std::string selectList(const char* const (&columns)[N],
                       std::initializer_list<std::pair<std::string_view, const char*>> replaced) {
  std::string s;
  for (std::size_t i = 0; i < N; ++i) {
    std::string item = columns[i];
    for (const auto& [name, expression] : replaced)
      if (name == columns[i]) item = expression;
    s += (i ? ", " : "") + item;
  }
  return s;
}

// The version dated :SRC copied to :FD with the new rate, grade, kind and ARH.
const std::string kInsertVersion = "insert into OTZHTR (" + joined(kStaffingColumns) + ") select " +
                                   selectList(kStaffingColumns, {{"FD", "cast(:FD as date)"},
                                                                 {"OKL", "cast(:OKL as double precision)"},
                                                                 {"RZ", "cast(:RZ as smallint)"},
                                                                 {"VID", "cast(:VID as smallint)"},
                                                                 {"ARH", "cast(:ARH as smallint)"}}) +
                                   " from OTZHTR where " + kPlace + " and FD = :SRC";
const std::string kDeleteVersion = std::string("delete from OTZHTR where ") + kPlace + " and FD = :FD";
const std::string kRateInPlace =
    std::string("update OTZHTR set OKL = :OKL, RZ = :RZ, VID = :VID, ARH = 0 where ") + kPlace + " and FD = :FD";
const std::string kRateOnly =
    std::string("update OTZHTR set OKL = :OKL, RZ = :RZ, VID = :VID where ") + kPlace + " and FD = :FD";
const std::string kRateOfLater =
    std::string("update OTZHTR set OKL = :OKL, RZ = :RZ where ") + kPlace + " and FD = :FD";
const std::string kSupersede = std::string("update OTZHTR set ARH = :ARH where ") + kPlace + " and FD = :FD";
// Every column is the key: a link already there stays as it is.
constexpr char kInsertLink[] =
    "update or insert into OTZKPHT (KP, FD, OWNER, PR, NKD, NS, Z) values (:KP, :FD, :OWNER, :PR, :NKD, :NS, :Z) "
    "matching (KP, FD, OWNER, PR, NKD, NS, Z)";

constexpr char kFirstPayrollMonth[] = "select first 1 FD from ZPLS where KP = :KP and FD + 0 >= :FD order by KP, FD";
constexpr char kSelectSurcharge[] = "select FD1 from ZPINDOZ where FD = :FD and KP = :KP";
constexpr char kInsertSurcharge[] = "insert into ZPINDOZ (FD, KP, FD1, KOF) values (:FD, :KP, :FD1, :KOF)";
// The processed document whose surcharge the employee already has.
constexpr char kSurchargeDocument[] =
    "select first 1 u.NT, u.FD from OTIZTRSS s join OTIZTRZU u on u.UND = s.UND "
    "where s.KP = :KP and s.DOPZP = 1 and u.FLZOTZ = 1 and s.UND <> :UND order by u.FD desc, u.UND desc";

// The payroll record dated :SRC of `source` copied to `target` at :FD with the new rate.
std::string copyPayrollSql(const char* target, const char* source, const char* rate) {
  return std::string("insert into ") + target + " (" + joined(kPayrollColumns) + ") select " +
         selectList(kPayrollColumns, {{"FD", "cast(:FD as date)"}, {rate, "cast(:RATE as double precision)"}}) +
         " from " + source + " where KP = :KP and FD = :SRC";
}
std::string payrollRateSql(const char* table, const char* rate) {
  return std::string("update ") + table + " set " + rate + " = :RATE where KP = :KP and FD = :FD";
}
// The later records up to the actuality month, on the same position.
std::string payrollLaterSql(const char* table, const char* rate) {
  // FD + 0: the account's key, not the date index that spans every account.
  return std::string("update ") + table + " set " + rate +
         " = :RATE where KP = :KP and FD + 0 > :FD and FD + 0 < :TILL and DOL is not distinct from :DOL";
}

constexpr char kDeleteHandOver[] = "delete from OTIZKDR where UND = :UND";
constexpr char kInsertHandOver[] =
    "insert into OTIZKDR (FD, UND, OWNER, PR, NKD, NS, KP, NOKL, KERR, NN, SOKL, TN, UR, STV, VD, OPL, RZ, KD, "
    "CBKOR) values (:FD, :UND, :OWNER, :PR, :NKD, :NS, :KP, :NOKL, :KERR, :NN, :SOKL, :TN, :UR, :STV, :VD, :OPL, "
    ":RZ, :KD, :CBKOR)";

constexpr char kLockDocument[] = "update OTIZTRZU set FLZOTZ = FLZOTZ where UND = :UND";
constexpr char kSelectMark[] = "select FLZOTZ from OTIZTRZU where UND = :UND";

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
    bool changed = false;
    const ControlFinding finding = writeStep("Ошибка сохранения документа.", [&] {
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
    writeStep("Ошибка удаления данных OTIZKDR.", [&] {
      att_.prepare(kDeleteHandOver).setAll({{"UND", header_.und}}).execute(tx_);
    });
    writeStep("Ошибка сохранения данных OTIZKDR.", [&] {
      auto& insert = att_.prepare(kInsertHandOver);
      for (std::size_t i = 0; i < rows.size(); ++i) {
        const IndexListRow& r = rows[i];
        if (!applied[i] || !r.isEmployee() || !r.cbkor[kMarkPayroll] || r.nokl <= 0) continue;
        if (progress) progress(r);
        db::Statement::Params values = rowValues(r);
        values.push_back({"FD", date_});
        values.push_back({"UND", header_.und});
        counts.handOver += insert.setAll(values).execute(tx_);
      }
    });
  }

 private:
  db::Statement::Params place(const staffing::PositionKey& k) const {
    return {{"OWNER", k.owner}, {"PR", k.pr}, {"NKD", k.nkd}, {"NS", k.ns}, {"Z", k.z}};
  }
  template <class... More>
  db::Statement::Params placeWith(const staffing::PositionKey& k, More&&... more) const {
    db::Statement::Params p = place(k);
    (p.push_back(std::forward<More>(more)), ...);
    return p;
  }
  int64_t exec(const std::string& sql, const db::Statement::Params& params) {
    return att_.prepare(sql).setAll(params).execute(tx_);
  }

  void staffing(const IndexListRow& row, const ControlFinding& f, ApplyCounts& counts) {
    const staffing::PositionKey& key = *f.versionKey;
    const db::Statement::Params rate{{"OKL", row.nokl}, {"RZ", row.rz}, {"VID", kIndexationKind}};
    // The versions of the same replacement Z: one dated D, the latest up to D.
    const PlaceVersion* atDate = nullptr;
    const PlaceVersion* upToDate = nullptr;
    for (const PlaceVersion& v : f.placeVersions) {
      if (v.z != key.z || v.fd > date_) continue;
      upToDate = &v;
      if (v.fd == date_) atDate = &v;
    }
    // The version at D as a copy of the one dated `source`; a version already dated D is replaced.
    const auto copy = [&](db::Date source, int arh) {
      if (atDate) exec(kDeleteVersion, placeWith(key, std::pair{"FD", date_}));
      return exec(kInsertVersion, placeWith(key, std::pair{"SRC", source}, std::pair{"FD", date_}, rate[0], rate[1],
                                            rate[2], std::pair{"ARH", arh}));
    };
    writeStep("Ошибка сохранения KDRHTR.", [&] {
      if (key.fd == date_) {
        counts.staffing += exec(kRateInPlace, placeWith(key, std::pair{"FD", date_}, rate[0], rate[1], rate[2]));
      } else if (key.fd < date_) {
        counts.staffing += exec(kSupersede, placeWith(key, std::pair{"FD", key.fd}, std::pair{"ARH", kSuperseded}));
        counts.staffing += copy(key.fd, 0);
      } else {
        // A later version: the indexation's own version goes in before it.
        if (atDate)
          counts.staffing += exec(kRateOnly, placeWith(key, std::pair{"FD", date_}, rate[0], rate[1], rate[2]));
        else
          counts.staffing += copy(upToDate ? upToDate->fd : key.fd, kBeforeLater);
        counts.staffing +=
            exec(kRateOfLater, placeWith(key, std::pair{"FD", key.fd}, std::pair{"OKL", row.nokl}, rate[1]));
      }
    });
    if (row.isEmployee()) {
      writeStep("Ошибка сохранения данных KDRKPHT.", [&] {
        counts.links += exec(kInsertLink, placeWith(key, std::pair{"KP", row.kp}, std::pair{"FD", date_}));
      });
    }
  }

  void surcharge(IndexListRow& row, ApplyCounts& counts) {
    if (!(row.sokl > 0 && compark::dzero(row.nokl - row.sokl) > 0)) return;
    writeStep("Ошибка сохранения данных в ZPINDOZ.", [&] {
      const auto first =
          att_.prepare(kFirstPayrollMonth).setAll({{"KP", row.kp}, {"FD", firstOfMonth(date_)}}).fetchOne(tx_);
      if (!first || first->at(0).isNull() || !yearMonthBefore(first->at(0).toDate(), options_.actualDate)) return;
      const db::Statement::Params key{{"FD", options_.actualDate}, {"KP", row.kp}};
      if (att_.prepare(kSelectSurcharge).setAll(key).fetchOne(tx_)) {
        const auto other =
            att_.prepare(kSurchargeDocument).setAll({{"KP", row.kp}, {"UND", header_.und}}).fetchOne(tx_);
        std::string by = "другим документом";
        if (other)
          by = "документом № " + std::to_string(other->at(0).toInt()) +
               (other->at(1).isNull() ? std::string() : " от " + other->at(1).toText());
        throw DocumentWriteError("Доплата за закрытые месяцы сотруднику " + row.employeeName + " (таб. № " +
                                 std::to_string(row.tn) + ") в этом месяце уже сформирована " + by +
                                 ".\nИндексация не проведена, ничего не записано.");
      }
      counts.surcharges +=
          att_.prepare(kInsertSurcharge)
              .setAll({{"FD", options_.actualDate}, {"KP", row.kp}, {"FD1", date_}, {"KOF", 1.0 - row.sokl / row.nokl}})
              .execute(tx_);
      row.dopzp = 1;
    });
  }

  // The dated record at D of one payroll table, from `source` (a record of `sourceTable`), and the
  // table's later records.
  int64_t payrollTable(const char* table, const PayrollHistory& history, const PayrollRecord& source,
                       const char* sourceTable, const IndexListRow& row) {
    const char* rate = source.tariff ? "TAR" : "OKL";
    int64_t n = 0;
    if (history.inForce && history.inForce->fd == date_) {
      n += exec(payrollRateSql(table, rate), {{"RATE", row.nokl}, {"KP", row.kp}, {"FD", date_}});
    } else {
      n += exec(copyPayrollSql(table, sourceTable, rate),
                {{"FD", date_}, {"RATE", row.nokl}, {"KP", row.kp}, {"SRC", source.fd}});
    }
    if (!history.later.empty()) {
      n += exec(payrollLaterSql(table, rate),
                {{"RATE", row.nokl}, {"KP", row.kp}, {"FD", date_}, {"TILL", till_}, {"DOL", source.dol}});
    }
    return n;
  }

  void payroll(const IndexListRow& row, const ControlFinding& f, ApplyCounts& counts) {
    writeStep("Ошибка сохранения данных в ZPLS.", [&] {
      const PayrollRecord& account = *f.account.inForce;
      counts.accounts += payrollTable("ZPLS", f.account, account, "ZPLS", row);
      if (f.detail.inForce)
        counts.details += payrollTable("ZPLSDT", f.detail, *f.detail.inForce, "ZPLSDT", row);
      else
        counts.details += payrollTable("ZPLSDT", f.detail, account, "ZPLS", row);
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

ApplyCounts applyDocument(Connection& payroll, IndexDocHeader& header, std::vector<IndexListRow>& rows,
                          const ApplyOptions& options, const Progress& changing, const Progress& handingOver,
                          StaffingSide* side) {
  if (header.und == 0) throw DocumentWriteError("Документ не записан. Запишите его перед обработкой.");
  IndexDocHeader done = header;
  std::vector<IndexListRow> list = rows;
  ApplyCounts counts;
  counts.arrangement = side != nullptr;

  TransactionGuard writing(payroll);
  db::Attachment& att = writing.attachment();
  db::Transaction& tx = writing.tx();
  // The document's settings row held for the whole apply: a second apply of it waits for nothing and fails.
  writeStep("Ошибка сохранения данных OTIZTRZU.", [&] {
    if (att.prepare(kLockDocument).setAll({{"UND", header.und}}).execute(tx) == 0)
      throw DocumentWriteError("Документ не найден: его удалил другой пользователь.");
    const auto mark = att.prepare(kSelectMark).setAll({{"UND", header.und}}).fetchOne(tx);
    if (mark && mark->at(0).toInt() != 0)
      throw DocumentWriteError("Документ уже обработан другим пользователем. Изменения не записаны.");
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
  saveDocument(payroll, done, list);
  for (const IndexListRow& r : list) counts.documentRows += r.isDepartment() ? 0 : 1;
  writeStep("Ошибка сохранения документа.", [&] { writing.commit(); });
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
