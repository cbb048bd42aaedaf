#include "arrangement/arrangement_dialog.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <cstring>
#include <string>
#include <vector>

#include "common/failure.h"
#include "common/module_protocol.h"
#include "data/connection.h"
#include "db/database.h"
#include "forms/date_field.h"
#include "messages/messages.h"
#include "staffing/code_choosers.h"
#include "text/win1251.h"
#include "ui_arrangement_dialog.h"

namespace qz::arrangement {

namespace {

constexpr const char* kWriteFailed = "Ошибка записи : ";

// The department and the departments up to three levels below it listed in OTZNKP. The received
// department alone is asked for: a code 0 must never widen the list to the whole enterprise.
constexpr const char* kDepartmentsBelowSql =
    "select h.KP from OTZKPN h "
    "left join OTZKPN h1 on h1.KP = h.OWNER and h1.TN = 0 and h1.KP <> h.KP "
    "left join OTZKPN h2 on h2.KP = h1.OWNER and h2.TN = 0 and h2.KP <> h1.KP "
    "left join OTZKPN h3 on h3.KP = h2.OWNER and h3.TN = 0 and h3.KP <> h2.KP "
    "where h.TN = 0 and exists (select 1 from OTZNKP n where n.KP = h.KP and n.KP <> 0) "
    "and (h.KP = :PKP or h1.KP = :PKP or h2.KP = :PKP or h3.KP = :PKP)";
constexpr const char* kDeleteDepartmentSql = "delete from KDHTRO where OWNER = :POWNER";
constexpr const char* kDeletePositionSql = "delete from KDHTRO where OWNER = :POWNER and KD = :PKD and NKD = :PNKD";
constexpr const char* kDeleteEmployeeSql =
    "delete from KDHTRO where OWNER = :POWNER and KD = :PKD and NKD = :PNKD and KP = :PKP";
constexpr const char* kEmployeeRowsSql =
    "select count(*) from KDHTRO where OWNER = :POWNER and KD = :PKD and NKD = :PNKD and KP > 0";
constexpr const char* kLatestHeaderSql =
    "select first 1 OWNER, KD, NKD, KP, DTO, KTD, UNSD, PPZ, STV, OKL from KDHTRO "
    "where OWNER = :POWNER and KD = :PKD and NKD = :PNKD and KP = 0 order by DTO desc, KTD desc, UNSD desc";
constexpr const char* kParentSql = "select OWNER from OTZKPN where KP = :PKP and TN = 0";
constexpr const char* kClosedByItSql =
    "select count(*) from KDHTRO where DTOK = :PDTO and KTDK = :PKTD and UNSDK = :PUNSD";
constexpr const char* kMoveAllowancesSql =
    "update OTZNAD set FD = :PNEW where OWNER = :PUNSD and PR = :PKP and NKD = :PNKD and NS = 0 and Z = :PKD "
    "and FD = :POLD";
// The arrival on a position: below 100, so that the arrangement counts its rate as occupied.
constexpr int32_t kArrival = 21;
constexpr int32_t kMainPosition = 1;

// Runs one save in a transaction of its own; a refusal passes as it is, a failure gets the heading.
template <class Work>
ArrangementKey inTransaction(Connection& payroll, Work&& work) {
  try {
    TransactionGuard guard(payroll);
    ArrangementKey key = work(guard.attachment(), guard.tx());
    guard.commit();
    return key;
  } catch (const ArrangementWriteError&) { throw; } catch (const std::exception& e) {
    throw ArrangementWriteError(kWriteFailed + failureText(e));
  }
}

[[noreturn]] void refuse(const char* why) {
  throw ArrangementWriteError(why);
}

void checkDate(const std::optional<db::Date>& date) {
  if (date && kLastEntryDate < *date) refuse("Дата позже 31.12.2037 не принимается");
}

db::Statement::Params positionParams(int32_t owner, int32_t kd, int32_t nkd) {
  return {{"POWNER", owner}, {"PKD", kd}, {"PNKD", nkd}};
}

int64_t count(db::Attachment& att, db::Transaction& tx, const char* sql, const db::Statement::Params& params) {
  const auto row = att.prepare(sql).setAll(params).fetchOne(tx);
  return row ? (*row)[0].toInt() : 0;
}

ArrangementKey keyOf(const std::vector<db::Value>& row) {
  return {static_cast<int32_t>(row[0].toInt()),
          static_cast<int32_t>(row[1].toInt()),
          static_cast<int32_t>(row[2].toInt()),
          static_cast<int32_t>(row[3].toInt()),
          row[4].toDate(),
          static_cast<int32_t>(row[5].toInt()),
          static_cast<int32_t>(row[6].toInt()),
          static_cast<int32_t>(row[7].toInt())};
}

// The latest header row of a position (KD, NKD > 0) or of a department (KD = NKD = 0); a key of
// the department alone when there is none.
ArrangementKey latestHeader(db::Attachment& att, db::Transaction& tx, int32_t owner, int32_t kd, int32_t nkd) {
  const auto row = att.prepare(kLatestHeaderSql).setAll(positionParams(owner, kd, nkd)).fetchOne(tx);
  if (row) return keyOf(*row);
  ArrangementKey department;
  department.owner = owner;
  return department;
}

}  // namespace

int rowLevel(const ArrangementKey& key) {
  if (key.owner == 0 || (key.kd == 0 && key.nkd == 0)) return 0;
  return key.kp != 0 ? 2 : 1;
}

ArrangementKey deleteLevel(Connection& payroll, const ArrangementKey& received) {
  if (received.owner == 0) refuse("Не выбрано подразделение, удалить нельзя");
  return inTransaction(payroll, [&](db::Attachment& att, db::Transaction& tx) {
    const int level = rowLevel(received);
    const auto position = positionParams(received.owner, received.kd, received.nkd);
    if (level == 0) {
      std::vector<int32_t> departments{received.owner};
      for (auto c = att.prepare(kDepartmentsBelowSql).setAll({{"PKP", received.owner}}).open(tx); c.next();) {
        const auto kp = static_cast<int32_t>(c[0].toInt());
        if (kp != received.owner && kp != 0) departments.push_back(kp);
      }
      for (int32_t kp : departments) att.prepare(kDeleteDepartmentSql).setAll({{"POWNER", kp}}).execute(tx);
      const auto parent = att.prepare(kParentSql).setAll({{"PKP", received.owner}}).fetchOne(tx);
      const auto up = static_cast<int32_t>(parent && !(*parent)[0].isNull() ? (*parent)[0].toInt() : 0);
      return up != 0 && up != received.owner ? latestHeader(att, tx, up, 0, 0) : ArrangementKey{};
    }
    if (level == 1) {
      if (count(att, tx, kEmployeeRowsSql, position) > 0)
        refuse("По должности есть движение сотрудников, удалить нельзя");
      att.prepare(kDeletePositionSql).setAll(position).execute(tx);
      return latestHeader(att, tx, received.owner, 0, 0);
    }
    auto employee = position;
    employee.emplace_back("PKP", received.kp);
    att.prepare(kDeleteEmployeeSql).setAll(employee).execute(tx);
    const ArrangementKey header = latestHeader(att, tx, received.owner, received.kd, received.nkd);
    return header.kd != 0 ? header : latestHeader(att, tx, received.owner, 0, 0);
  });
}

ArrangementKey abolishRow(Connection& payroll, const ArrangementKey& received, std::optional<db::Date> dtok,
                          const std::optional<ArrangementRow>& shown) {
  if (!dtok) refuse("Не указана дата упразднения");
  checkDate(dtok);
  return inTransaction(payroll, [&](db::Attachment& att, db::Transaction& tx) {
    std::optional<ArrangementRow> row = readRow(att, tx, received);
    if (!row) refuse("Запись не найдена");
    if (shown && *row != *shown) refuse(kChangedMeanwhile);
    if (!row->isOpen()) refuse("Запись уже закрыта, упразднить нельзя");
    if (*dtok < row->dto) refuse("Дата упразднения раньше даты записи");
    // Closed by no other row: nothing for a cancellation to find, and no abolition row.
    row->dtok = dtok;
    if (updateRow(att, tx, received, *row) != 1) refuse("Запись не найдена");
    return received;
  });
}

ArrangementKey editRow(Connection& payroll, const ArrangementKey& received, const DialogValues& values,
                       bool dtokChanged, const std::optional<ArrangementRow>& shown) {
  if (!values.date) refuse("Не указана дата изменения");
  checkDate(values.date);
  if (dtokChanged) checkDate(values.dtok);
  return inTransaction(payroll, [&](db::Attachment& att, db::Transaction& tx) {
    std::optional<ArrangementRow> row = readRow(att, tx, received);
    if (!row) refuse("Запись не найдена");
    if (shown && *row != *shown) refuse(kChangedMeanwhile);
    const db::Date dto = *values.date;
    const std::optional<db::Date> dtok = dtokChanged ? values.dtok : row->dtok;
    if (dtok && *dtok < dto) refuse("Дата упразднения раньше даты изменения");
    if (dto != row->dto || dtok != row->dtok) {
      // Cancelling an abolition finds the rows to reopen by these dates.
      if (row->ktdk || row->unsdk) refuse("Запись закрыта другой записью расстановки, её даты изменить нельзя");
      if (count(att, tx, kClosedByItSql, {{"PDTO", row->dto}, {"PKTD", row->ktd}, {"PUNSD", row->unsd}}) > 0)
        refuse("Запись закрывает другие записи расстановки, её даты изменить нельзя");
    }
    const db::Date oldDto = row->dto;
    row->dto = dto;
    row->dtok = dtok;
    if (row->isPositionHeader()) {
      row->stv = values.positionStv;
      row->okl = values.positionOkl;
    } else if (row->isOccupation()) {
      row->stv = values.employeeStv;
      row->okl = values.employeeOkl;
    }
    if (!row->isDepartment()) {
      row->kat = values.kat;
      row->opl = values.opl;
    }
    if (updateRow(att, tx, received, *row) != 1) refuse("Запись не найдена");
    // The allowances of an employee row are keyed by its DTO.
    if (row->isOccupation() && dto != oldDto)
      att.prepare(kMoveAllowancesSql)
          .setAll({{"PNEW", dto},
                   {"POLD", oldDto},
                   {"PUNSD", row->unsd},
                   {"PKP", row->kp},
                   {"PNKD", row->nkd},
                   {"PKD", row->kd}})
          .execute(tx);
    return row->key();
  });
}

ArrangementKey addRows(Connection& payroll, const EditRequest& request, const DialogValues& values) {
  if (request.listType <= 0) refuse("Ошибка не указан тип штатного расписания");
  if (values.department == 0) refuse("Не указано подразделение");
  if (!values.date) refuse("Не указана дата изменения");
  checkDate(values.date);
  const bool newPosition =
      values.position > 0 && (values.position != request.key.kd || values.department != request.key.owner);
  int32_t kd = 0, nkd = 0;
  if (newPosition) {
    kd = values.position;
  } else if (request.key.kd > 0 && values.department == request.key.owner) {
    kd = request.key.kd;
    nkd = request.key.nkd;
  }
  const bool newEmployee = values.employee > 0 && (values.employee != request.key.kp || newPosition);
  if (newEmployee && kd == 0) refuse("Не указана должность");
  return inTransaction(payroll, [&](db::Attachment& att, db::Transaction& tx) {
    const db::Date date = *values.date;
    writeDepartmentHeaders(att, tx, values.department, date, {request.listType, true});
    ArrangementRow row;
    row.owner = values.department;
    row.kd = kd;
    row.dto = date;
    row.ktht = request.listType;
    row.ktpd = kMainPosition;
    row.kat = values.kat;
    row.opl = values.opl;
    ArrangementKey saved = latestHeader(att, tx, values.department, 0, 0);
    if (newPosition) {
      nkd = nextNkd(att, tx, values.department, kd);
      row.nkd = nkd;
      row.ktd = ktdNewPosition;
      row.unsd = newOrderLine(att, tx);
      row.stv = values.positionStv;
      row.okl = values.positionOkl;
      insertRow(att, tx, row);
      saved = row.key();
    }
    if (newEmployee) {
      row.nkd = nkd;
      row.kp = values.employee;
      row.ktd = kArrival;
      row.unsd = newOrderLine(att, tx);
      row.stv = values.employeeStv;
      row.okl = values.employeeOkl;
      insertRow(att, tx, row);
      saved = row.key();
    }
    return saved;
  });
}

// ---- The dialog -----------------------------------------------------------------------------------

namespace {

constexpr const char* kNodeNameSql = "select SNAME from OTZKPN where KP = :K";
constexpr const char* kPositionNameSql = "select N from ZPKD where D = :K";
constexpr const char* kCategoryNameSql = "select N from ZPKAT where K = :K";
constexpr const char* kPaySystemNameSql = "select N from ZPKOP where K = :K";

QString nameOf(db::Attachment& att, db::Transaction& tx, const char* sql, int32_t code) {
  if (code == 0) return {};
  const auto row = att.prepare(sql).setAll({{"K", code}}).fetchOne(tx);
  return row && !(*row)[0].isNull() ? QString::fromStdString((*row)[0].toText()) : QString();
}

int32_t tagOf(const QLineEdit* field) {
  return field->property("tag").toInt();
}

double amountOf(const QLineEdit* field) {
  QString t = field->text().trimmed();
  t.replace(',', '.');
  t.remove(' ');
  return t.toDouble();
}

QString amountText(double v) {
  return QString::number(v, 'f', 2);
}

QString win1251Name(const char* name, std::size_t size) {
  return QString::fromStdString(text::win1251ToUtf8(std::string(name, strnlen(name, size))));
}

}  // namespace

TfmQORLA03e::TfmQORLA03e(const ScreenContext& ctx, const EditRequest& request, QWidget* parent)
    : TfmEdit(parent), ui_(std::make_unique<Ui::TfmQORLA03e>()), ctx_(ctx), request_(request) {
  setObjectName("fmQORLA03e");
  ui_->setupUi(clientArea());
  resize(660, 300);

  const ArrangementKey& key = request_.key;
  std::optional<ArrangementRow> row;
  double positionStv = 0, positionOkl = 0;
  {
    TransactionGuard reading(ctx_.payroll());
    auto& att = reading.attachment();
    auto& tx = reading.tx();
    if (key.owner != 0) row = readRow(att, tx, key);
    if (row && row->isPositionHeader()) {
      positionStv = row->stv;
      positionOkl = row->okl;
    } else if (key.kd != 0 || key.nkd != 0) {
      const auto header = att.prepare(kLatestHeaderSql).setAll(positionParams(key.owner, key.kd, key.nkd)).fetchOne(tx);
      if (header) {
        positionStv = (*header)[8].toDouble();
        positionOkl = (*header)[9].toDouble();
      }
    }
    const int32_t kat = row ? row->kat : request_.kat;
    const int32_t opl = row ? row->opl : request_.opl;
    showCode(ui_->eKpn, key.owner, nameOf(att, tx, kNodeNameSql, key.owner));
    showCode(ui_->eDol, key.kd, nameOf(att, tx, kPositionNameSql, key.kd));
    showCode(ui_->eKp, key.kp, nameOf(att, tx, kNodeNameSql, key.kp));
    showCode(ui_->eKat, kat, nameOf(att, tx, kCategoryNameSql, kat));
    showCode(ui_->eOpl, opl, nameOf(att, tx, kPaySystemNameSql, opl));
    reading.commit();
  }
  received_ = row.has_value();
  ui_->eDolStv->setText(amountText(positionStv));
  ui_->eDolOkl->setText(amountText(positionOkl));
  ui_->eKpStv->setText(amountText(row && row->isOccupation() ? row->stv : 0));
  ui_->eKpOkl->setText(amountText(row && row->isOccupation() ? row->okl : 0));

  const int mode = request_.mode;
  // A new row starts on the view date; the screen's "latest state" is no date to write.
  const db::Date start = entryDate(ctx_->workDate, dbDateOf(QDate::currentDate()));
  ui_->dtp1->setDateOrEmpty(mode == emNew || !row ? qdateOf(start) : qdateOf(row->dto));
  loadedDtok_ = row ? row->dtok : std::nullopt;
  shown_ = row;
  ui_->dtpk->setDateOrEmpty(loadedDtok_ ? qdateOf(*loadedDtok_) : QDate());

  if (mode == emAbolish) {
    setWindowTitle("Упразднение / Удаление  ...");
    bbOk->setText("Упразднение");
  } else {
    setWindowTitle(mode == emNew ? "Добавить новое ..." : "Редактирование ...");
  }
  ui_->cbDel->setVisible(mode == emAbolish);
  ui_->cbDel->setEnabled(mode == emAbolish && received_);
  ui_->lbDatek->setVisible(mode != emNew);
  ui_->dtpk->setVisible(mode != emNew);
  ui_->dtp1->setEnabled(mode != emAbolish);
  // Only a new row takes another department, position or employee; amounts are not abolished.
  for (QLineEdit* amount : {ui_->eDolStv, ui_->eDolOkl, ui_->eKpStv, ui_->eKpOkl})
    amount->setEnabled(mode != emAbolish);
  for (QLineEdit* name : {ui_->eKpn, ui_->eDol, ui_->eKp, ui_->eKat, ui_->eOpl}) name->installEventFilter(this);
}

TfmQORLA03e::~TfmQORLA03e() = default;

void TfmQORLA03e::showCode(QLineEdit* field, int32_t code, const QString& name) {
  field->setProperty("tag", code);
  field->setText(name);
}

DialogValues TfmQORLA03e::values() const {
  DialogValues v;
  const QDate date = ui_->dtp1->dateOrNull();
  if (date.isValid()) v.date = dbDateOf(date);
  const QDate dtok = ui_->dtpk->dateOrNull();
  if (dtok.isValid() && ui_->dtpk->isVisibleTo(this)) v.dtok = dbDateOf(dtok);
  v.department = tagOf(ui_->eKpn);
  v.position = tagOf(ui_->eDol);
  v.positionStv = amountOf(ui_->eDolStv);
  v.positionOkl = amountOf(ui_->eDolOkl);
  v.employee = tagOf(ui_->eKp);
  v.employeeStv = amountOf(ui_->eKpStv);
  v.employeeOkl = amountOf(ui_->eKpOkl);
  v.kat = tagOf(ui_->eKat);
  v.opl = tagOf(ui_->eOpl);
  return v;
}

bool TfmQORLA03e::eventFilter(QObject* watched, QEvent* event) {
  const bool blank = event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space;
  if (blank || event->type() == QEvent::MouseButtonDblClick) {
    const bool adding = request_.mode == emNew;
    const bool editing = request_.mode != emAbolish;
    std::optional<Chooser> which;
    if (watched == ui_->eKpn && adding) which = Chooser::Department;
    if (watched == ui_->eDol && adding) which = Chooser::Position;
    if (watched == ui_->eKp && adding) which = Chooser::Employee;
    if (watched == ui_->eKat && editing) which = Chooser::Category;
    if (watched == ui_->eOpl && editing) which = Chooser::PaySystem;
    if (which) {
      runGuarded([&] { choose(*which); });
      return true;
    }
  }
  return TfmEdit::eventFilter(watched, event);
}

void TfmQORLA03e::choose(Chooser which) {
  const auto slot = [](const void* p) { return reinterpret_cast<intptr_t>(p); };
  if (which == Chooser::Department || which == Chooser::Employee) {
    QLineEdit* field = which == Chooser::Department ? ui_->eKpn : ui_->eKp;
    int32_t code = tagOf(field);
    siblings::KpnPerson person{};
    if (ctx_->l_call("NORVA", "KPN2", {slot(&code), slot(&person)}) != siblings::kChosen) return;
    if ((which == Chooser::Employee) != (person.tn > 0)) {
      ShowBox(1, nullptr, which == Chooser::Employee ? "Выберите сотрудника" : "Выберите подразделение");
      return;
    }
    showCode(field, code, win1251Name(person.name, sizeof person.name));
    if (which == Chooser::Employee) prefillEmployee();
    return;
  }
  siblings::CodeChoice choice{};
  QLineEdit* field = nullptr;
  int result = siblings::kCancelled;
  if (which == Chooser::Position) {
    field = ui_->eDol;
    choice.code = tagOf(field);
    result = ctx_->l_call("TILMA", "DOL", {slot(&choice)});
  } else if (which == Chooser::Category) {
    field = ui_->eKat;
    choice.code = tagOf(field);
    result = ctx_->l_call("NORVA", "KAT", {slot(&choice)});
  } else {
    field = ui_->eOpl;
    choice.code = tagOf(field);
    result = staffing::choosePaySystem(ctx_, choice);
  }
  if (result != siblings::kChosen) return;
  showCode(field, choice.code, win1251Name(choice.name, sizeof choice.name));
}

// The employee's position, salary, department, rate, pay system and category as payroll has them
// in the latest month not after the date; a department or position already chosen stays.
void TfmQORLA03e::prefillEmployee() {
  const QDate shown = ui_->dtp1->dateOrNull();
  const db::Date date = dbDateOf(shown.isValid() ? shown : QDate::currentDate());
  TransactionGuard reading(ctx_.payroll());
  auto& att = reading.attachment();
  auto& tx = reading.tx();
  const auto account = payroll::payrollAccount(att, tx, tagOf(ui_->eKp), date);
  if (account) {
    ui_->eKpStv->setText(amountText(account->stv));
    ui_->eKpOkl->setText(amountText(account->okl));
    if (tagOf(ui_->eKpn) == 0 && account->department != 0)
      showCode(ui_->eKpn, account->department, nameOf(att, tx, kNodeNameSql, account->department));
    if (tagOf(ui_->eDol) == 0 && account->position != 0)
      showCode(ui_->eDol, account->position, nameOf(att, tx, kPositionNameSql, account->position));
    showCode(ui_->eKat, account->kat, nameOf(att, tx, kCategoryNameSql, account->kat));
    showCode(ui_->eOpl, account->opl, nameOf(att, tx, kPaySystemNameSql, account->opl));
  }
  reading.commit();
}

void TfmQORLA03e::bbOkClick() {
  save();
}

void TfmQORLA03e::save() {
  const DialogValues v = values();
  try {
    switch (request_.mode) {
      case emAbolish:
        if (ui_->cbDel->isChecked()) {
          if (!received_) return;
          if (ShowBox(-1, nullptr, "Вы уверены?") != 0) return;
          saved_ = deleteLevel(ctx_.payroll(), request_.key);
        } else {
          saved_ = abolishRow(ctx_.payroll(), request_.key, v.dtok, shown_);
        }
        break;
      case emEdit:
        saved_ = editRow(ctx_.payroll(), request_.key, v, v.dtok != loadedDtok_, shown_);
        break;
      default:
        saved_ = addRows(ctx_.payroll(), request_, v);
        break;
    }
  } catch (const ArrangementWriteError& e) {
    ShowBox(1, nullptr, e.what());
    return;
  }
  accept();
}

int RunArrangementDialog(const ScreenContext& ctx, EditRequest& request, QWidget* parent) {
  try {
    TfmQORLA03e dialog(ctx, request, parent);
    if (dialog.exec() != QDialog::Accepted) return -1;
    request.key = dialog.savedKey();
    return 0;
  } catch (const std::exception& e) {
    ShowBox(1, nullptr, std::string("Ошибка чтения штатной расстановки\n") + failureText(e));
    return -1;
  }
}

}  // namespace qz::arrangement
