#include "arrangement/position_save.h"

#include <algorithm>
#include <string>
#include <utility>

#include "arrangement/line_edits.h"
#include "arrangement/line_store.h"
#include "arrangement/order_journal.h"
#include "data/connection.h"
#include "data/number_draw.h"
#include "data/unit_of_work.h"
#include "db/database.h"
#include "payroll/payroll_account.h"

namespace qz::arrangement {
namespace {

constexpr const char* kRowGone = "Запись не найдена: ее изменил или удалил другой пользователь";

db::Date firstOfMonth(db::Date d) {
  int y = 0, m = 0, day = 0;
  d.toYmd(y, m, day);
  return db::Date::fromYmd(y, m, 1);
}

// A date the clerk must give; none, or one past the last date the module takes, is refused.
db::Date required(const std::optional<db::Date>& d, const char* missing) {
  if (!d) throw Failure(missing);
  if (*d > kLastEntryDate) throw Failure(kDateTooLate);
  return *d;
}
void notTooLate(const std::optional<db::Date>& d) {
  if (d && *d > kLastEntryDate) throw Failure(kDateTooLate);
}

// Runs one save in a unit of work of its own: committed whole, or undone with the reason shown.
// A save that meets another user at a department's numbering turn (a new number, a missing
// department header) runs again until it has the turn; once the patience is spent, it is refused.
template <class Work>
ArrangementKey inOneUnit(Connection& payroll, Work&& work) {
  try {
    return redrawing([&] { return unitOfWork(payroll, kSaveFailed, work); });
  } catch (const NumberTaken& e) { throw Failure(kSaveFailed, "OTZKPN", e.what()); }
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
  const auto order = orderOfLine(att, tx, unsd);
  if (!order) return;
  notTooLate(edit.orderDate);
  if (!edit.orderDate) throw Failure("Ошибка даты приказа");
  if (order->dtv == edit.orderDate && order->nd == edit.orderNumber) return;
  if (order->lines != 1) throw Failure(kSharedOrder);
  updateOrder(att, tx, order->und, edit.orderDate, edit.orderNumber);
}

}  // namespace

ArrangementKey saveNewHeader(Connection& payroll, const PositionEdit& edit) {
  // Two users adding positions to one department take turns at its numbering: the unit that met
  // the other's draw runs again.
  return inOneUnit(payroll, [&](db::Attachment& att, db::Transaction& tx) {
    const db::Date changeDate = required(edit.changeDate, "Ошибка даты изменения данных должности");
    const db::Date orderDate = required(edit.orderDate, "Ошибка даты приказа");
    if (edit.values.kd <= 0) throw Failure("Не заполнены поля :\n(ДОЛЖНОСТЬ)");
    if (edit.values.stv == 0) throw Failure("Нет количества шт.ед. у должности");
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
    insertDrawn([&] { insertRow(att, tx, r); }, kNkdTaken);
    insertOrder(att, tx, r.unsd, ktdNewPosition, newOrder(att, tx), 0, changeDate, orderDate, edit.orderNumber);
    syncAllowances(att, tx, r.key(), edit.allowances);
    return r.key();
  });
}

ArrangementKey saveCorrection(Connection& payroll, const PositionEdit& edit) {
  return inOneUnit(payroll, [&](db::Attachment& att, db::Transaction& tx) {
    notTooLate(edit.values.dtok);
    const auto stored = lockRow(att, tx, edit.key);
    if (!stored) throw Failure(kRowGone);
    if (edit.shown && *stored != *edit.shown) throw Failure(kChangedMeanwhile);
    if (edit.orderEnabled) correctOrder(att, tx, stored->unsd, edit);
    writeDepartmentHeaders(att, tx, stored->owner, edit.changeDate.value_or(stored->dto), {0, false});

    ArrangementRow r = *stored;
    takeControls(r, edit.values);
    // A closing date is the closing row's; only a date the clerk changed replaces it.
    if (edit.values.dtok != stored->dtok) r.dtok = edit.values.dtok;
    if (updateRow(att, tx, edit.key, r) != 1) throw Failure(kRowGone);
    if (r.isOccupation()) writePayrollExtension(att, tx, r, edit.actualDate);
    syncAllowances(att, tx, r.key(), edit.allowances);
    return r.key();
  });
}

ArrangementKey saveAbolition(Connection& payroll, const PositionEdit& edit) {
  return inOneUnit(payroll, [&](db::Attachment& att, db::Transaction& tx) {
    if (edit.key.kp != 0) throw Failure(kEmployeeRowRefused);
    const db::Date date = required(edit.abolitionDate, "Ошибка даты упразнения данных должности");
    const auto stored = lockRow(att, tx, edit.key);
    if (!stored) throw Failure(kRowGone);
    if (edit.shown && *stored != *edit.shown) throw Failure(kChangedMeanwhile);
    if (!stored->isPositionHeader()) throw Failure("Упразднить можно только заголовок должности");
    // Only the open state of the position is closed: a closed row or one with a later header
    // would break the chain that cancelling follows back.
    if (!stored->isOpen() || stored->ktd == ktdPositionAbolished ||
        laterHeaderCount(att, tx, stored->owner, stored->kd, stored->nkd, stored->dto) > 0)
      throw Failure("Упразднить можно только последнее открытое состояние должности");
    const auto last = lastRowDate(att, tx, stored->owner, stored->kd, stored->nkd);
    if (last && date <= *last) throw Failure(abolitionTooEarly(date, *last));

    const int32_t unsd = newOrderLine(att, tx);
    ArrangementRow closed = *stored;
    closed.dtok = date;
    closed.ktdk = ktdPositionAbolished;
    closed.unsdk = unsd;
    if (updateRow(att, tx, edit.key, closed) != 1) throw Failure(kRowGone);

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
  const auto next = nextLineRowDate(att, tx, row.key());
  // The months of the next row are that row's.
  const std::optional<db::Date> until = next ? std::optional(firstOfMonth(*next)) : std::nullopt;
  if (until && *until <= from) return 0;
  return payroll::setActivityAndGrade(att, tx, row.kp, row.vd, row.ts, from, until);
}

std::vector<staffing::Allowance> lineAllowances(db::Attachment& att, db::Transaction& tx, const ArrangementKey& line) {
  return staffing::lineAllowances(att, tx, allowanceKeyOf(line));
}

void syncAllowances(db::Attachment& att, db::Transaction& tx, const ArrangementKey& line,
                    const std::vector<staffing::Allowance>& allowances) {
  const auto kept = [&](const staffing::Allowance& a) {
    return std::any_of(allowances.begin(), allowances.end(),
                       [&](const staffing::Allowance& w) { return !w.deleted && w.kod == a.kod && w.knu == a.knu; });
  };
  const staffing::LineAllowanceKey key = allowanceKeyOf(line);
  for (const staffing::Allowance& a : staffing::lineAllowances(att, tx, key)) {
    if (kept(a)) continue;
    staffing::removeLineAllowance(att, tx, key, a.kod, a.knu);
  }
  for (const staffing::Allowance& a : allowances) {
    if (a.deleted) continue;
    staffing::putLineAllowance(att, tx, key, a);
  }
}

Exclusion exclusionOf(const ArrangementKey& row) {
  if (row.ktd < 0) return Exclusion::Include;
  const bool kind = row.ktd == 21 || row.ktd == 121 || row.ktd == 22 || row.ktd == 122;
  return kind && row.dto < db::Date::fromYmd(2007, 1, 1) ? Exclusion::Exclude : Exclusion::None;
}

ArrangementKey flipExclusion(Connection& payroll, const ArrangementKey& row) {
  return inOneUnit(payroll, [&](db::Attachment& att, db::Transaction& tx) {
    if (exclusionOf(row) == Exclusion::None) throw Failure("Запись не исключается из расчета");
    if (flipExclusionRows(att, tx, row) != 1) throw Failure(kRowGone);
    ArrangementKey flipped = row;
    flipped.ktd = -row.ktd;
    return flipped;
  });
}

}  // namespace qz::arrangement
