#pragma once
// The display order of the positions of one department and list.
#include <cstdint>
#include <memory>

#include "common/screen_context.h"
#include "fam/work_file.h"
#include "forms/screen_form.h"

namespace Ui {
class TFHtrSrt;
}

namespace qz::staffing {

// Lets the user reorder the current positions without employee of department `owner` and list
// `kind`; "Записать" stores the new ordinals in NN.
void SortPositions(const ScreenContext& ctx, int32_t owner, int kind, QWidget* parent = nullptr);

// "Сортировка должностей": one grid row per position, ordered by NN and then NKD (NN 0 last). Up and
// down move a position while the new ordinals stay 1, 2, 3 ... top to bottom; "Записать" stores each
// row's new ordinal in NN of every OTZHTR row of its position. The work files "rhts" and "rht"
// live as long as the form.
class TFHtrSrt : public ScreenForm {
  Q_OBJECT

 public:
  // owner: the department's full code; kind: the list (PR). Fills the grid; database errors throw.
  TFHtrSrt(const ScreenContext& ctx, int32_t owner, int kind, QWidget* parent = nullptr);
  ~TFHtrSrt() override;

 private slots:
  void btSaveClick();
  void btCancelClick();
  void btUpClick();
  void btDownClick();

 private:
  void FillGrid();

  std::unique_ptr<Ui::TFHtrSrt> ui_;
  ScreenContext ctx_;
  int32_t owner_;
  int kind_;
  fam::WorkFile rhts_;
  fam::WorkFile rht_;
  int count_ = 0;
};

}  // namespace qz::staffing
