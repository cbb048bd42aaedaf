#include "arrangement/parental_leave_note.h"

#include <QButtonGroup>
#include <QKeyEvent>
#include <QRadioButton>
#include <QToolButton>
#include <cstring>
#include <stdexcept>

#include "common/failure.h"
#include "common/module_protocol.h"
#include "data/connection.h"
#include "db/database.h"
#include "forms/date_field.h"
#include "forms/guarded_slot.h"
#include "messages/messages.h"
#include "text/win1251.h"
#include "ui_parental_leave_note.h"

namespace qz::arrangement {
namespace {

// By the key only: exactly the one line gets the note.
constexpr const char* kWriteNoteSql =
    "update KDHTRO set KODPR = :PKODPR, PRPS = :PPRPS, FDPSK = :PFDPSK, DTPS = :PDTPS where OWNER = :POWNER and "
    "KD = :PKD and NKD = :PNKD and KP = :PKP and DTO = :PDTO and KTD = :PKTD and UNSD = :PUNSD and PPZ = :PPPZ";
constexpr const char* kNoteNameSql = "select N from OTZPRDL where KOD = :PKOD";

constexpr char kWriteFailed[] = "Ошибка записи : ";
constexpr char kNoLine[] = "Строка расстановки не найдена: примечание не записано";
constexpr char kReplace[] = "Заменить примечание к должности?";

db::Value optionalValue(const std::optional<db::Date>& d) {
  return d ? db::Value(*d) : db::Value();
}

}  // namespace

std::optional<NoteFault> parentalLeaveNoteFault(const ParentalLeaveNote& note) {
  if (note.prps != 1) return std::nullopt;
  if (!note.start) return NoteFault{NoteFault::Start, "Не указана дата начала отпуска"};
  if (*note.start > kLastEntryDate) return NoteFault{NoteFault::Start, "Дата начала отпуска позже 31.12.2037"};
  if (note.end && *note.end > kLastEntryDate)
    return NoteFault{NoteFault::End, "Дата окончания отпуска позже 31.12.2037"};
  if (note.end && *note.end < *note.start)
    return NoteFault{NoteFault::End, "Дата окончания отпуска раньше даты начала"};
  return std::nullopt;
}

std::optional<ParentalLeaveNote> noteOf(const ArrangementRow& row) {
  if (row.kodpr == 0) return std::nullopt;
  return ParentalLeaveNote{row.kodpr, row.prps == 1 ? 1 : 0, row.dtps, row.fdpsk};
}

void writeParentalLeaveNote(Connection& payroll, const ArrangementKey& line,
                            const std::optional<ParentalLeaveNote>& note,
                            const std::optional<ParentalLeaveNote>& shown) {
  if (note)
    if (const auto fault = parentalLeaveNoteFault(*note)) throw ArrangementWriteError(fault->text);
  db::Statement::Params params = {{"POWNER", line.owner}, {"PKD", line.kd},   {"PNKD", line.nkd},   {"PKP", line.kp},
                                  {"PDTO", line.dto},     {"PKTD", line.ktd}, {"PUNSD", line.unsd}, {"PPPZ", line.ppz}};
  // Left out, the four parameters stay null: no note, or no dates of an uncounted position.
  if (note) {
    params.push_back({"PKODPR", note->code});
    params.push_back({"PPRPS", note->prps});
    if (note->prps == 1) {
      params.push_back({"PDTPS", optionalValue(note->start)});
      params.push_back({"PFDPSK", optionalValue(note->end)});
    }
  }
  try {
    TransactionGuard guard(payroll);
    const auto row = readRow(guard.attachment(), guard.tx(), line);
    if (!row) throw ArrangementWriteError(kNoLine);
    if (noteOf(*row) != shown) throw ArrangementWriteError(kChangedMeanwhile);
    if (guard.attachment().prepare(kWriteNoteSql).setAll(params).execute(guard.tx()) != 1)
      throw ArrangementWriteError(kNoLine);
    guard.commit();
  } catch (const ArrangementWriteError&) { throw; } catch (const std::exception& e) {
    throw ArrangementWriteError(kWriteFailed + failureText(e));
  }
}

TfmQORLA03p::TfmQORLA03p(const ScreenContext& ctx, const ArrangementKey& line, QWidget* parent)
    : TfmEdit(parent), ui_(std::make_unique<Ui::TfmQORLA03p>()), ctx_(ctx), line_(line) {
  setObjectName(QStringLiteral("fmQORLA03p"));
  ui_->setupUi(clientArea());
  setWindowTitle(QStringLiteral("Примечание к должности для отпуска по уходу"));
  if (ctx->formScale >= kMinScale && ctx->formScale <= kMaxScale) setDefaultScale(ctx->formScale);
  resize(520, 260);

  auto* group = new QButtonGroup(this);
  group->addButton(ui_->rbPRDL0, 0);
  group->addButton(ui_->rbPRDL1, 1);

  {
    TransactionGuard reading(ctx_.payroll());
    const auto row = readRow(reading.attachment(), reading.tx(), line_);
    if (!row) throw std::runtime_error("Строка расстановки не найдена");
    stored_ = noteOf(*row);
    if (stored_) {
      code_ = row->kodpr;
      if (const auto name = reading.attachment().prepare(kNoteNameSql).setAll({{"PKOD", code_}}).fetchOne(reading.tx()))
        name_ = (*name)[0].isNull() ? std::string() : (*name)[0].toText();
    }
    reading.commit();
  }
  (stored_ && stored_->prps == 1 ? ui_->rbPRDL1 : ui_->rbPRDL0)->setChecked(true);
  if (stored_ && stored_->start) ui_->dtOtpN->setDate(qdateOf(*stored_->start));
  if (stored_ && stored_->end) ui_->dtOtpK->setDate(qdateOf(*stored_->end));
  showNote();

  connectGuarded(ui_->btPRDL, &QToolButton::clicked, this, &TfmQORLA03p::choose);
  connectGuarded(ui_->btClearPRDL, &QToolButton::clicked, this, &TfmQORLA03p::clearNote);
  connect(ui_->rbPRDL0, &QRadioButton::toggled, this, &TfmQORLA03p::enableFields);
  ui_->edPRDL->setFocus();
}

TfmQORLA03p::~TfmQORLA03p() = default;

std::optional<ParentalLeaveNote> TfmQORLA03p::note() const {
  if (code_ == 0) return std::nullopt;
  ParentalLeaveNote n;
  n.code = code_;
  n.prps = ui_->rbPRDL1->isChecked() ? 1 : 0;
  if (n.prps == 1) {
    // A blank field is no date: the editor's own minimum never reaches the database.
    if (!ui_->dtOtpN->isEmpty()) n.start = dbDateOf(ui_->dtOtpN->date());
    if (!ui_->dtOtpK->isEmpty()) n.end = dbDateOf(ui_->dtOtpK->date());
  }
  return n;
}

void TfmQORLA03p::showNote() {
  ui_->edPRDL->setText(QString::fromStdString(name_));
  enableFields();
}

void TfmQORLA03p::enableFields() {
  const bool noted = code_ != 0;
  ui_->rgPRDL->setEnabled(noted);
  ui_->btClearPRDL->setEnabled(noted);
  const bool dated = noted && ui_->rbPRDL1->isChecked();
  for (DateField* d : {ui_->dtOtpN, ui_->dtOtpK}) d->setEnabled(dated);
}

void TfmQORLA03p::choose() {
  siblings::CodeChoice choice{};
  choice.code = code_;
  if (ctx_->l_call("TILMA", "PRDL", {reinterpret_cast<intptr_t>(&choice)}) != siblings::kChosen) return;
  code_ = choice.code;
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
  if (target == ui_->edPRDL) {
    const int key = event->key();
    if (key == Qt::Key_Delete || key == Qt::Key_F3 || key == Qt::Key_Space) {
      if (event->type() == QEvent::KeyPress && !event->isAutoRepeat())
        runGuarded([&] { key == Qt::Key_Delete ? clearNote() : choose(); });
      return true;
    }
  }
  return TfmEdit::previewKey(target, event);
}

bool TfmQORLA03p::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ui_->edPRDL && event->type() == QEvent::MouseButtonDblClick) {
    runGuarded([this] { choose(); });
    return true;
  }
  return TfmEdit::eventFilter(watched, event);
}

void TfmQORLA03p::bbOkClick() {
  const std::optional<ParentalLeaveNote> n = note();
  if (n) {
    if (const auto fault = parentalLeaveNoteFault(*n)) {
      ShowBox(1, nullptr, fault->text);
      (fault->field == NoteFault::End ? ui_->dtOtpK : ui_->dtOtpN)->setFocus();
      return;
    }
    if (stored_ && stored_->code != n->code && ShowBox(-1, nullptr, kReplace) != 0) return;
  }
  try {
    writeParentalLeaveNote(ctx_.payroll(), line_, n, stored_);
  } catch (const ArrangementWriteError& e) {
    ShowBox(1, nullptr, e.what());
    return;
  }
  accept();
}

int EditParentalLeaveNote(const ScreenContext& ctx, const ArrangementKey& line, QWidget* parent) {
  try {
    TfmQORLA03p dialog(ctx, line, parent);
    return dialog.exec() == QDialog::Accepted ? 0 : -1;
  } catch (const std::exception& e) {
    ShowBox(1, nullptr, std::string("Ошибка чтения штатной расстановки\n") + failureText(e));
    return -1;
  }
}

}  // namespace qz::arrangement
