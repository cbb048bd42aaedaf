/*
 * A dialog that edits one arrangement line's parental-leave note. The constructor reads the stored
 * note in its own read and fills the radio pair and dates from it. The chooser and the clear paths
 * change only `code_` and `name_` and then refresh the controls through showNote. OK checks the
 * dates, asks before replacing a different stored note, and hands the new note (none when cleared)
 * and the stored one to writeParentalLeaveNote. A `code_` of 0 means "no note" throughout.
 */
#include "arrangement/parental_leave_note.h"

#include <QButtonGroup>
#include <QKeyEvent>
#include <QRadioButton>
#include <QToolButton>
#include <cstring>
#include <stdexcept>

#include "arrangement/form_opening.h"
#include "common/failure.h"
#include "common/module_protocol.h"
#include "data/connection.h"
#include "forms/chooser_keys.h"
#include "forms/date_field.h"
#include "forms/guarded_slot.h"
#include "messages/messages.h"
#include "text/win1251.h"
#include "ui_parental_leave_note.h"

namespace qz::arrangement {
namespace {

constexpr char kReplace[] = "Заменить примечание к должности?";

}  // namespace

// Throws std::runtime_error when the line is not found, so no dialog exists for a missing line.
TfmQORLA03p::TfmQORLA03p(const ScreenContext& ctx, const ArrangementKey& line, QWidget* parent)
    : TfmEdit(parent), ui_(std::make_unique<Ui::TfmQORLA03p>()), ctx_(ctx), line_(line) {
  setObjectName(QStringLiteral("fmQORLA03p"));
  ui_->setupUi(clientArea());
  setWindowTitle(QStringLiteral("Примечание к должности для отпуска по уходу"));
  // A stored scale outside kMinScale..kMaxScale is ignored and the dialog keeps its default scale.
  if (ctx->formScale >= kMinScale && ctx->formScale <= kMaxScale) setDefaultScale(ctx->formScale);
  resize(520, 260);

  // The button ids 0 and 1 are the PRPS values the radios stand for; the group makes the pair
  // exclusive.
  auto* group = new QButtonGroup(this);
  group->addButton(ui_->rbPRDL0, 0);
  group->addButton(ui_->rbPRDL1, 1);

  const auto read =
      readIn(ctx_.payroll(), [&](db::Attachment& att, db::Transaction& tx) { return readLineNote(att, tx, line_); });
  if (!read) throw std::runtime_error("Строка расстановки не найдена");
  stored_ = read->note;
  // Only a stored note fills `code_` and `name_`; without one `code_` stays 0 and every control
  // but the chooser starts disabled.
  if (stored_) {
    code_ = stored_->code;
    name_ = read->name;
  }
  (stored_ && stored_->prps == 1 ? ui_->rbPRDL1 : ui_->rbPRDL0)->setChecked(true);
  if (stored_ && stored_->start) ui_->dtOtpN->setDate(qdateOf(*stored_->start));
  if (stored_ && stored_->end) ui_->dtOtpK->setDate(qdateOf(*stored_->end));
  showNote();

  ui_->dtOtpN->setFieldName(ui_->lbOtpN->text());
  ui_->dtOtpK->setFieldName(ui_->lbOtpK->text());
  openChooserOn(
      ui_->edPRDL, [this] { choose(); }, ui_->btPRDL);
  connectGuarded(ui_->btClearPRDL, &QToolButton::clicked, this, &TfmQORLA03p::clearNote);
  // Only rbPRDL0 is connected, but in an exclusive pair every switch toggles it, so enableFields
  // runs for both directions.
  connect(ui_->rbPRDL0, &QRadioButton::toggled, this, &TfmQORLA03p::enableFields);
}

TfmQORLA03p::~TfmQORLA03p() = default;

// Dates are taken only for a counted note (PRPS 1), so an uncounted note carries none even if the
// fields still show dates.
std::optional<ParentalLeaveNote> TfmQORLA03p::note() const {
  if (code_ == 0) return std::nullopt;
  ParentalLeaveNote n;
  n.code = code_;
  n.prps = ui_->rbPRDL1->isChecked() ? 1 : 0;
  if (n.prps == 1) {
    // A blank or unreadable field is no date.
    if (const QDate start = ui_->dtOtpN->date(); start.isValid()) n.start = dbDateOf(start);
    if (const QDate end = ui_->dtOtpK->date(); end.isValid()) n.end = dbDateOf(end);
  }
  return n;
}

bool TfmQORLA03p::checkDates() {
  // Nothing to check without a note or for an uncounted one; `date` only receives the parsed value
  // and is discarded.
  if (code_ == 0 || !ui_->rbPRDL1->isChecked()) return true;
  // The start is checked for its presence with the note's other faults, on its field.
  QDate date;
  return ui_->dtOtpN->check(date, false) && ui_->dtOtpK->check(date, false);
}

void TfmQORLA03p::showNote() {
  ui_->edPRDL->setText(QString::fromStdString(name_));
  enableFields();
}

void TfmQORLA03p::enableFields() {
  const bool noted = code_ != 0;
  ui_->rgPRDL->setEnabled(noted);
  ui_->btClearPRDL->setEnabled(noted);
  // Date fields open only for a counted note; clearing the note disables them along with the radio
  // group.
  const bool dated = noted && ui_->rbPRDL1->isChecked();
  for (DateField* d : {ui_->dtOtpN, ui_->dtOtpK}) d->setEnabled(dated);
}

void TfmQORLA03p::choose() {
  siblings::CodeChoice choice{};
  choice.code = code_;
  // The current code goes in so the chooser can start on it; any result other than kChosen leaves
  // the note unchanged.
  if (ctx_->l_call("TILMA", "PRDL", {reinterpret_cast<intptr_t>(&choice)}) != siblings::kChosen) return;
  code_ = choice.code;
  // The chosen name is a fixed Windows-1251 buffer that may lack a terminator, so strnlen bounds
  // it to the buffer before converting to UTF-8.
  name_ = text::win1251ToUtf8(std::string(choice.name, strnlen(choice.name, sizeof choice.name)));
  showNote();
  ui_->edPRDL->setFocus();
}

void TfmQORLA03p::clearNote() {
  code_ = 0;
  name_.clear();
  showNote();
  ui_->edPRDL->setFocus();
}

bool TfmQORLA03p::previewKey(QWidget* target, QKeyEvent* event) {
  // Delete empties the note; the chooser keys are the field's own.
  if (target == ui_->edPRDL && event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier) {
    // Release and auto-repeat events are swallowed too, so Delete never reaches the field, and
    // only the first press clears the note.
    if (event->type() == QEvent::KeyPress && !event->isAutoRepeat()) runGuarded([this] { clearNote(); });
    return true;
  }
  return TfmEdit::previewKey(target, event);
}

void TfmQORLA03p::bbOkClick() {
  if (!checkDates()) return;
  const std::optional<ParentalLeaveNote> n = note();
  if (n) {
    if (const auto fault = parentalLeaveNoteFault(*n)) {
      // An End fault is shown on the end date; every other fault lands on the start field.
      refuseField(fault->field == NoteFault::End ? ui_->dtOtpK : ui_->dtOtpN, QString::fromStdString(fault->text));
      return;
    }
    // The question is asked only when a stored note is replaced by one with another code; a
    // cleared note is written without asking.
    if (stored_ && stored_->code != n->code && ShowBox(-1, nullptr, kReplace) != 0) return;
  }
  if (runGuarded([&] { writeParentalLeaveNote(ctx_.payroll(), line_, n, stored_); })) accept();
}

int EditParentalLeaveNote(const ScreenContext& ctx, const ArrangementKey& line, QWidget* parent) {
  // Stays -1 unless the dialog ran and was accepted.
  int result = -1;
  openGuarded([&] {
    TfmQORLA03p dialog(ctx, line, parent);
    result = dialog.exec() == QDialog::Accepted ? 0 : -1;
  });
  return result;
}

}  // namespace qz::arrangement
