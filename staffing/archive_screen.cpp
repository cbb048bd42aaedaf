/*
 * Shows the archive transfer question and, once confirmed, moves staffing-table positions unused
 * since the cut-off into the archive one at a time while a progress bar advances. The constructor
 * builds the question from archiveCutOff of the context's actual date. Continue runs transfer()
 * and then accepts the dialog. transfer() makes sure the archive table exists, lists the
 * candidates and passes each one to movePosition, counting moved positions and collecting busy
 * ones into one message for the end. result_ stays -1 until a run completes, so RunArchiveTransfer
 * returns -1 for a stopped run and 0 otherwise.
 */
#include "staffing/archive_screen.h"

#include <QCoreApplication>
#include <string>

#include "common/failure.h"
#include "data/tdm.h"
#include "forms/guarded_slot.h"
#include "messages/messages.h"
#include "staffing/archive_store.h"
#include "ui_archive_screen.h"

namespace qz::staffing {
namespace {

// Zero-padded day, month and year, e.g. 1 January 2022 gives "01.01.2022".
QString dateText(db::Date date) {
  int y = 0, m = 0, d = 0;
  date.toYmd(y, m, d);
  return QString::asprintf("%.2d.%.2d.%.4d", d, m, y);
}

}  // namespace

TfmQORLA01z::TfmQORLA01z(const ScreenContext& ctx, QWidget* parent)
    : ScreenForm(parent, ctx->formScale), ui_(std::make_unique<Ui::TfmQORLA01z>()), ctx_(ctx) {
  ui_->setupUi(this);
  ui_->lbQuestion->setText("Перенести данные, неиспользуемые после " + dateText(archiveCutOff(ctx->actualDate)) +
                           " года, из ШТР в накопительный архив для освобождения номеров заголовков должностей?");
  connectGuarded(ui_->btContinue, &QPushButton::clicked, this, &TfmQORLA01z::btContinueClick);
  connect(ui_->btCancel, &QPushButton::clicked, this, &QDialog::reject);
  ui_->btContinue->setFocus();
}

TfmQORLA01z::~TfmQORLA01z() = default;

void TfmQORLA01z::btContinueClick() {
  // Both buttons go disabled before the run, which keeps processing events for the progress bar;
  // the dialog is accepted whatever transfer() leaves in result_.
  ui_->btContinue->setEnabled(false);
  ui_->btCancel->setEnabled(false);
  transfer();
  accept();
}

void TfmQORLA01z::transfer() {
  result_ = 0;
  // The archive table and its statements are Firebird's.
  if (ctx_->oracleMode == 1) return;
  Tdm* dm = ctx_->dataModule();
  if (!dm) {
    result_ = -1;
    return;
  }
  db::Attachment& att = dm->ADOConnection.attachment();
  // Held at -1 through the run so that every return after a Failure reports -1; only the
  // empty-candidate path and the normal end set 0.
  result_ = -1;
  const db::Date cutOff = archiveCutOff(ctx_->actualDate);
  std::vector<ArchivePosition> candidates;
  try {
    // A Failure from creating the table or reading the candidates is reported and ends the run
    // with nothing moved.
    candidates = step("Ошибка переноса данных в архив", [&] {
      ensureArchiveTable(att);
      return archiveCandidates(att, cutOff);
    });
  } catch (const Failure&) {
    reportCurrentFailure();
    return;
  }
  if (candidates.empty()) {
    ShowBox(1, nullptr, "Данных для переноса нет !!!!!");
    result_ = 0;
    return;
  }
  // One step per candidate: a position listed twice, once per archived header, is found gone on
  // its second move (NoLongerCandidate) and still advances the bar.
  ui_->pbProgress->setMaximum(static_cast<int>(candidates.size()));
  std::string busy;  // positions another user held: named once the run is over
  for (const ArchivePosition& p : candidates) {
    try {
      const std::string failed = "Ошибка переноса должности " + std::to_string(p.nkd) + " подразделения " +
                                 std::to_string(p.owner) + " в архив";
      switch (step(failed, [&] { return movePosition(att, p, cutOff); }).result) {
        case MoveResult::Moved:
          ++moved_;
          break;
        case MoveResult::Busy:
          busy += (busy.empty() ? "" : "\n") + std::string("Должность ") + std::to_string(p.nkd) + " подразделения " +
                  std::to_string(p.owner) + " занята другим пользователем, не перенесена";
          break;
        case MoveResult::NoLongerCandidate:
          break;
      }
    } catch (const Failure&) {
      // The failed position is rolled back whole; those before it stay moved.
      reportCurrentFailure();
      return;
    }
    ui_->pbProgress->setValue(ui_->pbProgress->value() + 1);
    // Repaints the bar while the loop holds the thread; user input is left queued so the clerk
    // cannot act mid-run.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  }
  if (!busy.empty()) ShowBox(1, nullptr, busy);
  result_ = 0;
}

int RunArchiveTransfer(compark& host) {
  TfmQORLA01z form{ScreenContext(host)};
  form.exec();
  return form.result16();
}

}  // namespace qz::staffing
