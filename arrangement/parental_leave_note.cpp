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
#include "forms/date_field.h"
#include "forms/guarded_slot.h"
#include "messages/messages.h"
#include "text/win1251.h"
#include "ui_parental_leave_note.h"

namespace qz::arrangement {
namespace {

constexpr char kReplace[] = "Заменить примечание к должности?";

}  // namespace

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

  const auto read =
      readIn(ctx_.payroll(), [&](db::Attachment& att, db::Transaction& tx) { return readLineNote(att, tx, line_); });
  if (!read) throw std::runtime_error("Строка расстановки не найдена");
  stored_ = read->note;
  if (stored_) {
    code_ = stored_->code;
    name_ = read->name;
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
  if (runGuarded([&] { writeParentalLeaveNote(ctx_.payroll(), line_, n, stored_); })) accept();
}

int EditParentalLeaveNote(const ScreenContext& ctx, const ArrangementKey& line, QWidget* parent) {
  int result = -1;
  openGuarded([&] {
    TfmQORLA03p dialog(ctx, line, parent);
    result = dialog.exec() == QDialog::Accepted ? 0 : -1;
  });
  return result;
}

}  // namespace qz::arrangement
