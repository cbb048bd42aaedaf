#include "arrangement/position_save.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>

#include "common/failure.h"
#include "data/connection.h"
#include "db/database.h"

namespace qz::arrangement {
namespace {

constexpr const char* kRowGone = "Запись не найдена: ее изменил или удалил другой пользователь";

constexpr const char* kLineOrderSql =
    "select j.UND, z.DTV, z.ND, (select count(*) from KDSDJS o where o.UND = j.UND) "
    "from KDSDJS j join KDSDJZ z on z.UND = j.UND where j.UNSD = :PUNSD";
constexpr const char* kUpdateOrderSql = "update KDSDJZ set DTV = :PDTV, ND = :PND where UND = :PUND";
constexpr const char* kLaterHeaderSql =
    "select count(*) from KDHTRO where OWNER = :POWN and KD = :PKD and NKD = :PNKD and KP = 0 and DTO > :PDTO";
constexpr const char* kLastRowSql = "select max(DTO) from KDHTRO where OWNER = :POWN and KD = :PKD and NKD = :PNKD";
constexpr const char* kNextLineRowSql =
    "select min(DTO) from KDHTRO where OWNER = :POWN and KD = :PKD and NKD = :PNKD and KP = :PKP and DTO > :PDTO";
constexpr const char* kExtensionOpenSql =
    "update ZPLSPRO set PERC5 = :PVD, PERC3 = :PTS where KP = :PKP and FD >= :PFD";
constexpr const char* kExtensionUntilSql =
    "update ZPLSPRO set PERC5 = :PVD, PERC3 = :PTS where KP = :PKP and FD >= :PFD and FD < :PTO";
constexpr const char* kAllowancesSql =
    "select KOD, KNU, PRC, SUMMA from OTZNAD where OWNER = :PUNSD and PR = :PKP and NKD = :PNKD and NS = 0 "
    "and Z = :PKD and FD = :PDTO order by KOD, KNU";
constexpr const char* kDeleteAllowanceSql =
    "delete from OTZNAD where OWNER = :PUNSD and PR = :PKP and NKD = :PNKD and NS = 0 and Z = :PKD and FD = :PDTO "
    "and KOD = :PKOD and KNU = :PKNU";
constexpr const char* kPutAllowanceSql =
    "update or insert into OTZNAD (OWNER, PR, NKD, NS, Z, FD, KOD, KNU, PRC, SUMMA, PRH) "
    "values (:PUNSD, :PKP, :PNKD, 0, :PKD, :PDTO, :PKOD, :PKNU, :PPRC, :PSUMMA, 0) "
    "matching (OWNER, PR, NKD, NS, Z, FD, KOD, KNU)";
constexpr const char* kGridRowSql =
    "select max(NN) from OTZITRS where OPL = :OPL and VD = :VD and PRI = 2 and OKL01 > 1";
constexpr const char* kFlipSql =
    "update KDHTRO set KTD = :PNEW where OWNER = :POWNER and KD = :PKD and NKD = :PNKD and KP = :PKP and "
    "DTO = :PDTO and KTD = :PKTD and UNSD = :PUNSD and PPZ = :PPPZ";
constexpr const char* kFlipClosedSql =
    "update KDHTRO set KTDK = :PNEW where DTOK = :PDTO and KTDK = :PKTD and UNSDK = :PUNSD";

// The journal: the rows of the position with the employee's or the position's name, the type name
// (of the positive type for an excluded row) and the order line of the row (joined by date as well,
// except for KTD 122).
constexpr const char* kJournalSql =
    "select r.OWNER, r.KD, r.NKD, r.KP, r.DTO, r.KTD, r.UNSD, r.PPZ, r.STV, r.OKL, k.SNAME, k.FNAME, k.TN, "
    "d.N, s.NMS, j.UNSD, z.ND, z.DTV from KDHTRO r "
    "left join OTZKPN k on k.KP = r.KP and r.KP > 0 "
    "left join ZPKD d on d.D = r.KD "
    "left join KDSD s on s.KTD = abs(r.KTD) "
    "left join KDSDJS j on j.UNSD = r.UNSD and (abs(r.KTD) = 122 or j.DTO = r.DTO) "
    "left join KDSDJZ z on z.UND = j.UND "
    "where r.OWNER = :POWN and r.KD = :PKD and r.NKD = :PNKD and (:PKP0 = 0 or r.KP = :PKP1) "
    "and (:PIND = 1 or r.KTD <> 26 or j.UNSD is not null) and (:PISKL = 1 or r.KTD > 0) "
    "and (:PIZMD = 1 or r.KP > 0) "
    "order by r.DTO, r.KTD, r.UNSD";

// A save refused before or while writing: its text is shown alone, and what was written is undone.
struct Refusal {
  std::string text;
};

db::Date firstOfMonth(db::Date d) {
  int y = 0, m = 0, day = 0;
  d.toYmd(y, m, day);
  return db::Date::fromYmd(y, m, 1);
}

db::Value optionalValue(const std::optional<db::Date>& d) {
  return d ? db::Value(*d) : db::Value::null();
}

std::optional<db::Date> optionalDate(const db::Value& v) {
  return v.isNull() ? std::nullopt : std::optional<db::Date>(v.toDate());
}

db::Statement::Params keyParams(const ArrangementKey& k) {
  return {{"POWNER", k.owner}, {"PKD", k.kd},   {"PNKD", k.nkd},   {"PKP", k.kp},
          {"PDTO", k.dto},     {"PKTD", k.ktd}, {"PUNSD", k.unsd}, {"PPPZ", k.ppz}};
}

// A date the clerk must give; none, or one past the last date the module takes, is refused.
db::Date required(const std::optional<db::Date>& d, const char* missing) {
  if (!d) throw Refusal{missing};
  if (*d > kLastEntryDate) throw Refusal{kDateTooLate};
  return *d;
}
void notTooLate(const std::optional<db::Date>& d) {
  if (d && *d > kLastEntryDate) throw Refusal{kDateTooLate};
}

// Runs one save in a transaction of its own: committed whole, or undone with the reason shown.
template <class Work>
ArrangementKey inOneTransaction(Connection& payroll, Work&& work) {
  try {
    TransactionGuard guard(payroll);
    const ArrangementKey key = work(guard.attachment(), guard.tx());
    guard.commit();
    return key;
  } catch (const Refusal& r) { throw ArrangementWriteError(r.text); } catch (const std::exception& e) {
    throw ArrangementWriteError(std::string(kSaveFailed) + "\n" + failureText(e));
  }
}

// The values of the controls over a stored row: what the editor shows for editing.
void takeControls(ArrangementRow& r, const ArrangementRow& v) {
  r.stv = v.stv;
  r.okl = v.okl;
  r.rz = v.rz;
  r.kat = v.kat;
  r.opl = v.opl;
  r.kut = v.kut;
  r.krr = v.krr;
  r.vd = v.vd;
  r.iff = v.iff;
  r.cotz = v.cotz;
  r.kpvz = v.kpvz;
  r.chz = v.chz;
  r.vzz = v.vzz;
  r.kzu = v.kzu;
  r.kurc = v.kurc;
  r.ts = v.ts;
  r.mst = v.mst;
  r.ktpd = v.ktpd;
  r.nmdd = v.nmdd;
  r.primd = v.primd;
}

// Rewrites the order of the line when the clerk changed it and only this line has it.
void correctOrder(db::Attachment& att, db::Transaction& tx, int32_t unsd, const PositionEdit& edit) {
  const auto order = att.prepare(kLineOrderSql).setAll({{"PUNSD", unsd}}).fetchOne(tx);
  if (!order) return;
  const auto& o = *order;
  notTooLate(edit.orderDate);
  if (!edit.orderDate) throw Refusal{"Ошибка даты приказа"};
  if (optionalDate(o[1]) == edit.orderDate && o[2].toText() == edit.orderNumber) return;
  if (o[3].toInt() != 1) throw Refusal{kSharedOrder};
  att.prepare(kUpdateOrderSql)
      .setAll({{"PDTV", optionalValue(edit.orderDate)}, {"PND", edit.orderNumber}, {"PUND", o[0]}})
      .execute(tx);
}

}  // namespace

ArrangementKey saveNewHeader(Connection& payroll, const PositionEdit& edit) {
  return inOneTransaction(payroll, [&](db::Attachment& att, db::Transaction& tx) {
    const db::Date changeDate = required(edit.changeDate, "Ошибка даты изменения данных должности");
    const db::Date orderDate = required(edit.orderDate, "Ошибка даты приказа");
    if (edit.values.kd <= 0) throw Refusal{"Не заполнены поля :\n(ДОЛЖНОСТЬ)"};
    if (edit.values.stv == 0) throw Refusal{"Нет количества шт.ед. у должности"};
    const int32_t owner = edit.key.owner;
    writeDepartmentHeaders(att, tx, owner, changeDate, {0, false});

    ArrangementRow r;
    takeControls(r, edit.values);
    r.owner = owner;
    r.kd = edit.values.kd;
    r.nkd = nextNkd(att, tx, owner, r.kd);
    r.dto = changeDate;
    r.ktd = ktdNewPosition;
    r.unsd = newOrderLine(att, tx);
    r.ktht = edit.listType;
    insertRow(att, tx, r);
    insertOrder(att, tx, r.unsd, ktdNewPosition, newOrder(att, tx), 0, changeDate, orderDate, edit.orderNumber);
    syncAllowances(att, tx, r.key(), edit.allowances);
    return r.key();
  });
}

ArrangementKey saveCorrection(Connection& payroll, const PositionEdit& edit) {
  return inOneTransaction(payroll, [&](db::Attachment& att, db::Transaction& tx) {
    notTooLate(edit.values.dtok);
    const auto stored = readRow(att, tx, edit.key);
    if (!stored) throw Refusal{kRowGone};
    if (edit.shown && *stored != *edit.shown) throw Refusal{kChangedMeanwhile};
    if (edit.orderEnabled) correctOrder(att, tx, stored->unsd, edit);
    writeDepartmentHeaders(att, tx, stored->owner, edit.changeDate.value_or(stored->dto), {0, false});

    ArrangementRow r = *stored;
    takeControls(r, edit.values);
    // A closing date is the closing row's; only a date the clerk changed replaces it.
    if (edit.values.dtok != stored->dtok) r.dtok = edit.values.dtok;
    if (updateRow(att, tx, edit.key, r) != 1) throw Refusal{kRowGone};
    if (r.isOccupation()) writePayrollExtension(att, tx, r, edit.actualDate);
    syncAllowances(att, tx, r.key(), edit.allowances);
    return r.key();
  });
}

ArrangementKey saveAbolition(Connection& payroll, const PositionEdit& edit) {
  return inOneTransaction(payroll, [&](db::Attachment& att, db::Transaction& tx) {
    if (edit.key.kp != 0) throw Refusal{kEmployeeRowRefused};
    const db::Date date = required(edit.abolitionDate, "Ошибка даты упразнения данных должности");
    const auto stored = readRow(att, tx, edit.key);
    if (!stored) throw Refusal{kRowGone};
    if (edit.shown && *stored != *edit.shown) throw Refusal{kChangedMeanwhile};
    if (!stored->isPositionHeader()) throw Refusal{"Упразднить можно только заголовок должности"};
    const db::Statement::Params position = {
        {"POWN", stored->owner}, {"PKD", stored->kd}, {"PNKD", stored->nkd}, {"PDTO", stored->dto}};
    const auto later = att.prepare(kLaterHeaderSql).setAll(position).fetchOne(tx);
    // Only the open state of the position is closed: a closed row or one with a later header
    // would break the chain that cancelling follows back.
    if (!stored->isOpen() || stored->ktd == ktdPositionAbolished || (later && (*later)[0].toInt() > 0))
      throw Refusal{"Упразднить можно только последнее открытое состояние должности"};
    const auto last = att.prepare(kLastRowSql)
                          .setAll({{"POWN", stored->owner}, {"PKD", stored->kd}, {"PNKD", stored->nkd}})
                          .fetchOne(tx);
    if (last && !(*last)[0].isNull() && date <= (*last)[0].toDate()) throw Refusal{kAbolitionTooEarly};

    const int32_t unsd = newOrderLine(att, tx);
    ArrangementRow closed = *stored;
    closed.dtok = date;
    closed.ktdk = ktdPositionAbolished;
    closed.unsdk = unsd;
    if (updateRow(att, tx, edit.key, closed) != 1) throw Refusal{kRowGone};

    ArrangementRow abolition = *stored;
    abolition.dto = date;
    abolition.ktd = ktdPositionAbolished;
    abolition.unsd = unsd;
    abolition.ppz = 0;
    abolition.dtok = date;
    abolition.ktdk = ktdPositionAbolished;
    abolition.unsdk = unsd;
    insertRow(att, tx, abolition);
    insertOrder(att, tx, unsd, ktdPositionAbolished, newOrder(att, tx), 0, date, edit.today, "DEL");
    return abolition.key();
  });
}

int64_t writePayrollExtension(db::Attachment& att, db::Transaction& tx, const ArrangementRow& row,
                              db::Date actualDate) {
  const db::Date from = std::max(firstOfMonth(row.dto), firstOfMonth(actualDate));
  const auto next =
      att.prepare(kNextLineRowSql)
          .setAll({{"POWN", row.owner}, {"PKD", row.kd}, {"PNKD", row.nkd}, {"PKP", row.kp}, {"PDTO", row.dto}})
          .fetchOne(tx);
  db::Statement::Params values = {{"PVD", row.vd}, {"PTS", row.ts}, {"PKP", row.kp}, {"PFD", from}};
  if (next && !(*next)[0].isNull()) {
    // The months of the next row are that row's.
    const db::Date until = firstOfMonth((*next)[0].toDate());
    if (until <= from) return 0;
    values.emplace_back("PTO", until);
    return att.prepare(kExtensionUntilSql).setAll(values).execute(tx);
  }
  return att.prepare(kExtensionOpenSql).setAll(values).execute(tx);
}

std::vector<staffing::Allowance> lineAllowances(db::Attachment& att, db::Transaction& tx, const ArrangementKey& line) {
  std::vector<staffing::Allowance> items;
  auto c =
      att.prepare(kAllowancesSql)
          .setAll({{"PUNSD", line.unsd}, {"PKP", line.kp}, {"PNKD", line.nkd}, {"PKD", line.kd}, {"PDTO", line.dto}})
          .open(tx);
  while (c.next()) {
    staffing::Allowance a;
    a.kod = static_cast<uint8_t>(c[0].toInt());
    a.knu = static_cast<uint8_t>(c[1].toInt());
    a.kind = c[2].toInt() == 1 ? staffing::kAllowanceAmount : staffing::kAllowancePercent;
    a.value = c[3].toDouble();
    items.push_back(a);
  }
  return items;
}

void syncAllowances(db::Attachment& att, db::Transaction& tx, const ArrangementKey& line,
                    const std::vector<staffing::Allowance>& allowances) {
  const auto kept = [&](const staffing::Allowance& a) {
    return std::any_of(allowances.begin(), allowances.end(),
                       [&](const staffing::Allowance& w) { return !w.deleted && w.kod == a.kod && w.knu == a.knu; });
  };
  const db::Statement::Params lineParams = {
      {"PUNSD", line.unsd}, {"PKP", line.kp}, {"PNKD", line.nkd}, {"PKD", line.kd}, {"PDTO", line.dto}};
  for (const staffing::Allowance& a : lineAllowances(att, tx, line)) {
    if (kept(a)) continue;
    auto params = lineParams;
    params.insert(params.end(), {{"PKOD", int{a.kod}}, {"PKNU", int{a.knu}}});
    att.prepare(kDeleteAllowanceSql).setAll(params).execute(tx);
  }
  for (const staffing::Allowance& a : allowances) {
    if (a.deleted) continue;
    auto params = lineParams;
    params.insert(params.end(), {{"PKOD", int{a.kod}},
                                 {"PKNU", int{a.knu}},
                                 {"PPRC", a.kind == staffing::kAllowanceAmount ? 1 : 0},
                                 {"PSUMMA", a.value}});
    att.prepare(kPutAllowanceSql).setAll(params).execute(tx);
  }
}

std::optional<double> gridSalary(db::Attachment& att, db::Transaction& tx, int32_t opl, int32_t vd, int32_t rz) {
  if (opl == 0 || rz < 1 || rz > 20) return std::nullopt;
  const auto nn = att.prepare(kGridRowSql).setAll({{"OPL", opl}, {"VD", vd}}).fetchOne(tx);
  if (!nn || (*nn)[0].isNull()) return std::nullopt;
  char column[8];
  std::snprintf(column, sizeof column, "OKL%02d", static_cast<int>(rz));
  const auto value = att.prepare(std::string("select ") + column +
                                 " from OTZITRS where NN = :NN and OPL = :OPL and VD = :VD and PRI = 2")
                         .setAll({{"NN", (*nn)[0]}, {"OPL", opl}, {"VD", vd}})
                         .fetchOne(tx);
  if (!value || (*value)[0].isNull() || (*value)[0].toDouble() < 1) return std::nullopt;
  return (*value)[0].toDouble();
}

std::vector<JournalLine> positionJournal(db::Attachment& att, db::Transaction& tx, const JournalFilter& f) {
  std::vector<JournalLine> lines;
  auto c = att.prepare(kJournalSql)
               .setAll({{"POWN", f.owner},
                        {"PKD", f.kd},
                        {"PNKD", f.nkd},
                        {"PKP0", f.employee != 0 ? 1 : 0},
                        {"PKP1", f.employee},
                        {"PIND", f.indexations ? 1 : 0},
                        {"PISKL", f.excluded ? 1 : 0},
                        {"PIZMD", f.headerRows ? 1 : 0}})
               .open(tx);
  const auto i32 = [](const db::Value& v) { return static_cast<int32_t>(v.toInt()); };
  while (c.next()) {
    JournalLine l;
    l.key = {i32(c[0]), i32(c[1]), i32(c[2]), i32(c[3]), c[4].toDate(), i32(c[5]), i32(c[6]), i32(c[7])};
    l.stv = c[8].toDouble();
    l.okl = c[9].toDouble();
    if (l.key.kp > 0) {
      l.name = c[11].toText().empty() ? c[10].toText() : c[11].toText();
      l.tn = i32(c[12]);
    } else {
      l.name = c[13].toText();
    }
    const std::string type = c[14].toText();
    if (l.key.ktd == ktdIndexation && c[15].isNull())
      l.kind = "Индексация";
    else if (l.key.ktd <= 0)
      l.kind = "Исключенный " + type;
    else
      l.kind = type;
    l.orderNumber = c[16].toText();
    l.orderDate = optionalDate(c[17]);
    lines.push_back(std::move(l));
  }
  return lines;
}

Exclusion exclusionOf(const ArrangementKey& row) {
  if (row.ktd < 0) return Exclusion::Include;
  const bool kind = row.ktd == 21 || row.ktd == 121 || row.ktd == 22 || row.ktd == 122;
  return kind && row.dto < db::Date::fromYmd(2007, 1, 1) ? Exclusion::Exclude : Exclusion::None;
}

ArrangementKey flipExclusion(Connection& payroll, const ArrangementKey& row) {
  return inOneTransaction(payroll, [&](db::Attachment& att, db::Transaction& tx) {
    if (exclusionOf(row) == Exclusion::None) throw Refusal{"Запись не исключается из расчета"};
    auto params = keyParams(row);
    params.emplace_back("PNEW", -row.ktd);
    if (att.prepare(kFlipSql).setAll(params).execute(tx) != 1) throw Refusal{kRowGone};
    // The rows it closed keep pointing at it.
    att.prepare(kFlipClosedSql)
        .setAll({{"PNEW", -row.ktd}, {"PDTO", row.dto}, {"PKTD", row.ktd}, {"PUNSD", row.unsd}})
        .execute(tx);
    ArrangementKey flipped = row;
    flipped.ktd = -row.ktd;
    return flipped;
  });
}

}  // namespace qz::arrangement
