/*
 * Adds, edits, abolishes or deletes one arrangement row in a small dialog. The constructor reads
 * the received row and every shown name in one read and decides by mode which fields and choosers
 * take input. Each coded field keeps its code in a "tag" property and shows only the name. The
 * choosers and prefillEmployee rewrite the tag and the name together. readFields turns the fields
 * into DialogValues under the mode's rules, and save passes them to deleteLevel, abolishRow,
 * editRow or addRows inside runGuarded. received_, shown_ and loadedDtok_ come from the
 * constructor's read, and saved_ carries the result key to RunArrangementDialog.
 */
#include "arrangement/arrangement_dialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <cstring>
#include <string>
#include <vector>

#include "arrangement/form_opening.h"
#include "arrangement/reference_store.h"
#include "codes/code_choosers.h"
#include "common/failure.h"
#include "common/module_protocol.h"
#include "data/connection.h"
#include "db/database.h"
#include "forms/amount_field.h"
#include "forms/chooser_keys.h"
#include "forms/date_field.h"
#include "messages/messages.h"
#include "text/win1251.h"
#include "ui_arrangement_dialog.h"

namespace qz::arrangement {

// ---- The dialog -----------------------------------------------------------------------------------

namespace {

// A code of 0 returns an empty name without touching the book; any other code is looked up through
// the given attachment and transaction.
QString nameOf(db::Attachment& att, db::Transaction& tx, ReferenceBook book, int32_t code) {
  if (code == 0) return {};
  return QString::fromStdString(bookName(att, tx, book, code));
}

QString nodeOf(db::Attachment& att, db::Transaction& tx, int32_t kp) {
  return QString::fromStdString(nodeName(att, tx, kp));
}

// Reads back the code that showCode stored; a field never given a tag reads as 0, which
// prefillEmployee treats as nothing chosen yet.
int32_t tagOf(const QLineEdit* field) {
  return field->property("tag").toInt();
}

QString rateText(double v) {
  return amountFieldText(v, kStaffUnitsRule);
}

QString salaryText(double v) {
  return amountFieldText(v, kSalaryRule);
}

// strnlen keeps the read inside the fixed buffer even when the name fills it without a terminator,
// then the bytes are converted to UTF-8.
QString win1251Name(const char* name, std::size_t size) {
  return QString::fromStdString(text::win1251ToUtf8(std::string(name, strnlen(name, size))));
}

}  // namespace

// Reads the received row, the position's rate and salary and all five names in one read, then sets
// dates, captions and which fields and choosers take input by mode.
TfmQORLA03e::TfmQORLA03e(const ScreenContext& ctx, const EditRequest& request, QWidget* parent)
    : TfmEdit(parent), ui_(std::make_unique<Ui::TfmQORLA03e>()), ctx_(ctx), request_(request) {
  setObjectName("fmQORLA03e");
  ui_->setupUi(clientArea());
  resize(660, 300);

  const ArrangementKey& key = request_.key;
  std::optional<ArrangementRow> row;
  double positionStv = 0, positionOkl = 0;
  readIn(ctx_.payroll(), [&](db::Attachment& att, db::Transaction& tx) {
    const ReceivedRow received = readReceivedRow(att, tx, key);
    row = received.row;
    positionStv = received.positionStv;
    positionOkl = received.positionOkl;
    // Without a received row the category and pay system come from the request, so a new row opens
    // with the defaults it was asked for.
    const int32_t kat = row ? row->kat : request_.kat;
    const int32_t opl = row ? row->opl : request_.opl;
    showCode(ui_->eKpn, key.owner, nodeOf(att, tx, key.owner));
    showCode(ui_->eDol, key.kd, nameOf(att, tx, ReferenceBook::Positions, key.kd));
    showCode(ui_->eKp, key.kp, nodeOf(att, tx, key.kp));
    showCode(ui_->eKat, kat, nameOf(att, tx, ReferenceBook::Categories, kat));
    showCode(ui_->eOpl, opl, nameOf(att, tx, ReferenceBook::PaySystems, opl));
    return 0;
  });
  received_ = row.has_value();
  ui_->eDolStv->setText(rateText(positionStv));
  ui_->eDolOkl->setText(salaryText(positionOkl));
  // The employee's rate and salary show only when the received row is an occupation; any other
  // case starts both fields at 0.
  ui_->eKpStv->setText(rateText(row && row->isOccupation() ? row->stv : 0));
  ui_->eKpOkl->setText(salaryText(row && row->isOccupation() ? row->okl : 0));
  ui_->dtp1->setFieldName(ui_->lbDate->text().trimmed());
  ui_->dtpk->setFieldName(ui_->lbDatek->text().trimmed());

  const int mode = request_.mode;
  // A new row starts on the view date; the screen's "latest state" is no date to write.
  const db::Date start = entryDate(ctx_->workDate, dbDateOf(QDate::currentDate()));
  // New mode, or a row that could not be read, starts on the entry date; edit and abolish modes
  // show the row's own start date.
  ui_->dtp1->setDate(mode == emNew || !row ? qdateOf(start) : qdateOf(row->dto));
  // Kept apart from the field so save can tell whether the end date was changed, set versus empty
  // included.
  loadedDtok_ = row ? row->dtok : std::nullopt;
  shown_ = row;
  ui_->dtpk->setDate(loadedDtok_ ? qdateOf(*loadedDtok_) : QDate());

  if (mode == emAbolish) {
    setWindowTitle("Упразднение / Удаление  ...");
    bbOk->setText("Упразднение");
  } else {
    setWindowTitle(mode == emNew ? "Добавить новое ..." : "Редактирование ...");
  }
  ui_->cbDel->setVisible(mode == emAbolish);
  // Deleting needs a row that was read: without one the box shows in abolish mode but stays
  // disabled.
  ui_->cbDel->setEnabled(mode == emAbolish && received_);
  ui_->lbDatek->setVisible(mode != emNew);
  ui_->dtpk->setVisible(mode != emNew);
  ui_->dtp1->setEnabled(mode != emAbolish);
  // Only a new row takes another department, position or employee; amounts are not abolished.
  for (QLineEdit* amount : {ui_->eDolStv, ui_->eDolOkl, ui_->eKpStv, ui_->eKpOkl})
    amount->setEnabled(mode != emAbolish);
  // Only a new row takes another department, position or employee; category and pay system are
  // not abolished.
  const std::pair<QLineEdit*, Chooser> choosers[] = {{ui_->eKpn, Chooser::Department},
                                                     {ui_->eDol, Chooser::Position},
                                                     {ui_->eKp, Chooser::Employee},
                                                     {ui_->eKat, Chooser::Category},
                                                     {ui_->eOpl, Chooser::PaySystem}};
  for (const auto& [field, which] : choosers) {
    // Category and pay system choose in new and edit mode; department, position and employee only
    // in new mode. The flag is captured by value, so the handler stays attached but does nothing
    // when it is false.
    const bool chooses = which == Chooser::Category || which == Chooser::PaySystem ? mode != emAbolish : mode == emNew;
    openChooserOn(field, [this, which = which, chooses] {
      if (chooses) choose(which);
    });
  }
}

TfmQORLA03e::~TfmQORLA03e() = default;

// The code goes into the "tag" property and only the name into the text; readFields and the
// choosers read the code back from the tag.
void TfmQORLA03e::showCode(QLineEdit* field, int32_t code, const QString& name) {
  field->setProperty("tag", code);
  field->setText(name);
}

std::optional<DialogValues> TfmQORLA03e::readFields() {
  DialogValues v;
  const int mode = request_.mode;
  QDate date;
  // Abolish mode leaves the start date unread, since its field is disabled there.
  if (mode != emAbolish) {
    if (!ui_->dtp1->check(date, true)) return std::nullopt;
    v.date = dbDateOf(date);
  }
  // The end date field is hidden in new mode, so it is read only when editing or abolishing; an
  // empty date leaves v.dtok unset.
  if (ui_->dtpk->isVisibleTo(this)) {
    // An abolition needs its date; a delete of the level does not.
    const bool needed = mode == emAbolish && !ui_->cbDel->isChecked();
    QDate dtok;
    if (!ui_->dtpk->check(dtok, needed)) return std::nullopt;
    if (dtok.isValid()) v.dtok = dbDateOf(dtok);
  }
  v.department = tagOf(ui_->eKpn);
  v.position = tagOf(ui_->eDol);
  v.employee = tagOf(ui_->eKp);
  v.kat = tagOf(ui_->eKat);
  v.opl = tagOf(ui_->eOpl);
  if (mode == emNew) {
    // A fault on the department, position or date is refused on that field; any other fault goes
    // to a message box. Either way nothing is returned.
    if (const auto fault = newRowsFault(request_, v)) {
      QWidget* field = fault->field == NewRowsFault::Department ? static_cast<QWidget*>(ui_->eKpn)
                       : fault->field == NewRowsFault::Position ? static_cast<QWidget*>(ui_->eDol)
                       : fault->field == NewRowsFault::Date     ? static_cast<QWidget*>(ui_->dtp1)
                                                                : nullptr;
      if (field)
        refuseField(field, QString::fromStdString(fault->text));
      else
        ShowBox(1, nullptr, fault->text);
      return std::nullopt;
    }
  }
  if (mode == emAbolish) return v;  // amounts are not abolished
  // A new position and a new employee's arrival need their rates, as the position editor's new
  // header does; a salary may stay empty there too.
  const bool newPosition = mode == emNew && addsPosition(request_, v);
  const bool newEmployee = mode == emNew && addsEmployee(request_, v);
  const struct {
    QLineEdit* field;
    AmountRule rule;
    const char* name;
    double* out;
  } amounts[] = {
      {ui_->eDolStv, newPosition ? kStaffUnitsRule : kOptionalStaffUnitsRule, "Ставка должности", &v.positionStv},
      {ui_->eDolOkl, kOptionalSalaryRule, "Оклад/Тариф должности", &v.positionOkl},
      {ui_->eKpStv, newEmployee ? kStaffUnitsRule : kOptionalStaffUnitsRule, "Ставка сотрудника", &v.employeeStv},
      {ui_->eKpOkl, kOptionalSalaryRule, "Оклад/Тариф сотрудника", &v.employeeOkl},
  };
  // Stops at the first amount its rule refuses, so later fields are not checked.
  for (const auto& a : amounts)
    if (!checkAmount(a.field, a.rule, QString::fromUtf8(a.name), *a.out)) return std::nullopt;
  return v;
}

void TfmQORLA03e::choose(Chooser which) {
  // Sibling module calls take their arguments as integer slots holding addresses; the chosen code
  // and name are read back from the same variables after the call.
  const auto slot = [](const void* p) { return reinterpret_cast<intptr_t>(p); };
  if (which == Chooser::Department || which == Chooser::Employee) {
    QLineEdit* field = which == Chooser::Department ? ui_->eKpn : ui_->eKp;
    int32_t code = tagOf(field);
    siblings::KpnPerson person{};
    // Department and employee share one chooser; any result other than kChosen leaves the field as
    // it was.
    if (ctx_->l_call("NORVA", "KPN2", {slot(&code), slot(&person)}) != siblings::kChosen) return;
    // The chosen person's tn tells the two apart, tn > 0 being an employee. Example: choosing for
    // Employee and getting tn 0 shows "Выберите сотрудника" and keeps the old code.
    if ((which == Chooser::Employee) != (person.tn > 0)) {
      ShowBox(1, nullptr, which == Chooser::Employee ? "Выберите сотрудника" : "Выберите подразделение");
      return;
    }
    showCode(field, code, win1251Name(person.name, sizeof person.name));
    // Choosing an employee fills their payroll data at once, using the start date now shown.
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
    // The pay system goes through the codes helper rather than a direct sibling call.
    result = codes::choosePaySystem(ctx_, choice);
  }
  if (result != siblings::kChosen) return;
  showCode(field, choice.code, win1251Name(choice.name, sizeof choice.name));
}

// The employee's position, salary, department, rate, pay system and category as payroll has them
// in the latest month not after the date; a department or position already chosen stays.
void TfmQORLA03e::prefillEmployee() {
  // An empty start date falls back to today.
  const QDate shown = ui_->dtp1->date();
  const db::Date date = dbDateOf(shown.isValid() ? shown : QDate::currentDate());
  readIn(ctx_.payroll(), [&](db::Attachment& att, db::Transaction& tx) {
    const auto account = payroll::payrollAccount(att, tx, tagOf(ui_->eKp), date);
    // No payroll account on that date leaves every field as it was.
    if (!account) return 0;
    ui_->eKpStv->setText(rateText(account->stv));
    ui_->eKpOkl->setText(salaryText(account->okl));
    if (tagOf(ui_->eKpn) == 0 && account->department != 0)
      showCode(ui_->eKpn, account->department, nodeOf(att, tx, account->department));
    if (tagOf(ui_->eDol) == 0 && account->position != 0)
      showCode(ui_->eDol, account->position, nameOf(att, tx, ReferenceBook::Positions, account->position));
    // Category and pay system are always replaced by the account's, unlike department and
    // position.
    showCode(ui_->eKat, account->kat, nameOf(att, tx, ReferenceBook::Categories, account->kat));
    showCode(ui_->eOpl, account->opl, nameOf(att, tx, ReferenceBook::PaySystems, account->opl));
    return 0;
  });
}

void TfmQORLA03e::bbOkClick() {
  save();
}

void TfmQORLA03e::save() {
  const std::optional<DialogValues> read = readFields();
  if (!read) return;
  const DialogValues& v = *read;
  const bool deleting = request_.mode == emAbolish && ui_->cbDel->isChecked();
  // A delete needs a received row and a confirming answer; ShowBox returning anything but 0
  // cancels before any write.
  if (deleting && (!received_ || ShowBox(-1, nullptr, "Вы уверены?") != 0)) return;
  // A failed save shows its reason and leaves the dialog open with what was typed.
  const bool saved = runGuarded([&] {
    switch (request_.mode) {
      case emAbolish:
        saved_ = deleting ? deleteLevel(ctx_.payroll(), request_.key)
                          : abolishRow(ctx_.payroll(), request_.key, v.dtok, shown_);
        break;
      case emEdit:
        // The end date counts as changed only when it differs from the one loaded, so an edit that
        // leaves it alone passes false.
        saved_ = editRow(ctx_.payroll(), request_.key, v, v.dtok != loadedDtok_, shown_);
        break;
      default:
        saved_ = addRows(ctx_.payroll(), request_, v);
        break;
    }
  });
  // Only a save that runGuarded reports as done closes the dialog; saved_ then holds the key the
  // caller reads.
  if (saved) accept();
}

int RunArrangementDialog(const ScreenContext& ctx, EditRequest& request, QWidget* parent) {
  int result = -1;
  // Construction runs inside openGuarded, as the constructor throws when the received row cannot
  // be read; every path that does not reach an accepted exec leaves result at -1.
  openGuarded([&] {
    TfmQORLA03e dialog(ctx, request, parent);
    if (dialog.exec() != QDialog::Accepted) return;
    request.key = dialog.savedKey();
    result = 0;
  });
  return result;
}

}  // namespace qz::arrangement
