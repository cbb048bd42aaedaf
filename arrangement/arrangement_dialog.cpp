#include "arrangement/arrangement_dialog.h"

#include <QCheckBox>
#include <QKeyEvent>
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
#include "forms/date_field.h"
#include "messages/messages.h"
#include "text/win1251.h"
#include "ui_arrangement_dialog.h"

namespace qz::arrangement {

// ---- The dialog -----------------------------------------------------------------------------------

namespace {

QString nameOf(db::Attachment& att, db::Transaction& tx, ReferenceBook book, int32_t code) {
  if (code == 0) return {};
  return QString::fromStdString(bookName(att, tx, book, code));
}

QString nodeOf(db::Attachment& att, db::Transaction& tx, int32_t kp) {
  return QString::fromStdString(nodeName(att, tx, kp));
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
  readIn(ctx_.payroll(), [&](db::Attachment& att, db::Transaction& tx) {
    const ReceivedRow received = readReceivedRow(att, tx, key);
    row = received.row;
    positionStv = received.positionStv;
    positionOkl = received.positionOkl;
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
  ui_->eDolStv->setText(amountText(positionStv));
  ui_->eDolOkl->setText(amountText(positionOkl));
  ui_->eKpStv->setText(amountText(row && row->isOccupation() ? row->stv : 0));
  ui_->eKpOkl->setText(amountText(row && row->isOccupation() ? row->okl : 0));

  const int mode = request_.mode;
  // A new row starts on the view date; the screen's "latest state" is no date to write.
  const db::Date start = entryDate(ctx_->workDate, dbDateOf(QDate::currentDate()));
  ui_->dtp1->setDate(mode == emNew || !row ? qdateOf(start) : qdateOf(row->dto));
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
  const QDate date = ui_->dtp1->date();
  if (date.isValid()) v.date = dbDateOf(date);
  const QDate dtok = ui_->dtpk->date();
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
    result = codes::choosePaySystem(ctx_, choice);
  }
  if (result != siblings::kChosen) return;
  showCode(field, choice.code, win1251Name(choice.name, sizeof choice.name));
}

// The employee's position, salary, department, rate, pay system and category as payroll has them
// in the latest month not after the date; a department or position already chosen stays.
void TfmQORLA03e::prefillEmployee() {
  const QDate shown = ui_->dtp1->date();
  const db::Date date = dbDateOf(shown.isValid() ? shown : QDate::currentDate());
  readIn(ctx_.payroll(), [&](db::Attachment& att, db::Transaction& tx) {
    const auto account = payroll::payrollAccount(att, tx, tagOf(ui_->eKp), date);
    if (!account) return 0;
    ui_->eKpStv->setText(amountText(account->stv));
    ui_->eKpOkl->setText(amountText(account->okl));
    if (tagOf(ui_->eKpn) == 0 && account->department != 0)
      showCode(ui_->eKpn, account->department, nodeOf(att, tx, account->department));
    if (tagOf(ui_->eDol) == 0 && account->position != 0)
      showCode(ui_->eDol, account->position, nameOf(att, tx, ReferenceBook::Positions, account->position));
    showCode(ui_->eKat, account->kat, nameOf(att, tx, ReferenceBook::Categories, account->kat));
    showCode(ui_->eOpl, account->opl, nameOf(att, tx, ReferenceBook::PaySystems, account->opl));
    return 0;
  });
}

void TfmQORLA03e::bbOkClick() {
  save();
}

void TfmQORLA03e::save() {
  const DialogValues v = values();
  const bool deleting = request_.mode == emAbolish && ui_->cbDel->isChecked();
  if (deleting && (!received_ || ShowBox(-1, nullptr, "Вы уверены?") != 0)) return;
  // A failed save shows its reason and leaves the dialog open with what was typed.
  const bool saved = runGuarded([&] {
    switch (request_.mode) {
      case emAbolish:
        saved_ = deleting ? deleteLevel(ctx_.payroll(), request_.key)
                          : abolishRow(ctx_.payroll(), request_.key, v.dtok, shown_);
        break;
      case emEdit:
        saved_ = editRow(ctx_.payroll(), request_.key, v, v.dtok != loadedDtok_, shown_);
        break;
      default:
        saved_ = addRows(ctx_.payroll(), request_, v);
        break;
    }
  });
  if (saved) accept();
}

int RunArrangementDialog(const ScreenContext& ctx, EditRequest& request, QWidget* parent) {
  int result = -1;
  openGuarded([&] {
    TfmQORLA03e dialog(ctx, request, parent);
    if (dialog.exec() != QDialog::Accepted) return;
    request.key = dialog.savedKey();
    result = 0;
  });
  return result;
}

}  // namespace qz::arrangement
