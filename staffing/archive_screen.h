#pragma once
// The archive transfer screen: asks, then moves long-unused positions into OTZHTRZ with a progress bar.
#include <memory>

#include "common/screen_context.h"
#include "forms/screen_form.h"

namespace Ui {
class TfmQORLA01z;
}

namespace qz::staffing {

// The archive transfer of positions unused for two years (QORLA01Z), with its progress.
class TfmQORLA01z : public ScreenForm {
  Q_OBJECT

 public:
  explicit TfmQORLA01z(const ScreenContext& ctx, QWidget* parent = nullptr);
  ~TfmQORLA01z() override;

  // 0 after a completed run (with or without data) or when cancelled, -1 when an error stopped it.
  int result16() const { return result_; }
  // Positions moved by the run.
  int movedPositions() const { return moved_; }

 private slots:
  void btContinueClick();

 private:
  void transfer();

  std::unique_ptr<Ui::TfmQORLA01z> ui_;
  ScreenContext ctx_;
  int result_ = 0;
  int moved_ = 0;
};

// "QORLA01Z": the transfer screen on the host context; its result code.
int RunArchiveTransfer(compark& host);

}  // namespace qz::staffing
