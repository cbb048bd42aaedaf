#pragma once
// The order of the positions of one department and list in the arrangement: NN of KDHTRO.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "arrangement/arrangement_records.h"
#include "arrangement/line_edits.h"
#include "arrangement/line_store.h"
#include "common/screen_context.h"
#include "fam/work_file.h"
#include "forms/screen_form.h"

namespace Ui {
class TFHtrSrto;
}

namespace qz::arrangement {

// The positions' order is read by line_store.h's readSortablePositions and written by
// line_edits.h's renumberPositions.

// "Сортировка должностей": one grid row per position with its new number (1, 2, 3 ... top to
// bottom), its old NN, its code and its name. Up and down (or Ctrl+Up, Ctrl+Down)
// exchange the current row with its neighbour; "Записать" writes the new numbers that differ
// from the old ones. The work file "rhto" keeps each row's position for the life of the form.
class TFHtrSrto : public ScreenForm {
  Q_OBJECT

 public:
  // Fills the grid; database errors throw.
  TFHtrSrto(const ScreenContext& ctx, int32_t owner, int32_t listType, QWidget* parent = nullptr);
  ~TFHtrSrto() override;

 private slots:
  void btSaveClick();
  void btCancelClick();
  void btUpClick();
  void btDownClick();

 private:
  void FillGrid();

  std::unique_ptr<Ui::TFHtrSrto> ui_;
  ScreenContext ctx_;
  int32_t owner_;
  int32_t listType_;
  fam::WorkFile rhto_;
  int count_ = 0;
};

// The sorting of department `owner`, list `listType`: displayMode 0 modal, 1 shown without waiting
// with the grid focused (the form deletes itself when closed).
void SortArrangementPositions(const ScreenContext& ctx, int32_t owner, int32_t listType, int displayMode,
                              QWidget* parent = nullptr);

}  // namespace qz::arrangement
