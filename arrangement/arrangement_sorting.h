#pragma once
// The order of the positions of one department and list in the arrangement: NN of KDHTRO.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "arrangement/arrangement_records.h"
#include "common/screen_context.h"
#include "fam/work_file.h"
#include "forms/screen_form.h"

namespace Ui {
class TFHtrSrto;
}

namespace qz::arrangement {

// An open position header of the list, as the sorting shows it.
struct SortablePosition {
  int32_t kd = 0, nkd = 0;
  db::Date dto;  // the header's DTO: the order holds from it on
  int32_t nn = 0;
  std::string name;  // ZPKD.N, UTF-8
};

// The open position headers (KP 0, UNSDK null) of department `owner` in list `listType` (KTHT), one
// per position (its first open header), by NN, KD, NKD, DTO.
std::vector<SortablePosition> readSortablePositions(db::Attachment& att, db::Transaction& tx, int32_t owner,
                                                    int32_t listType);

// The new NN of a position, from the header's DTO on.
struct PositionNumber {
  int32_t kd = 0, nkd = 0;
  db::Date dto;
  int32_t nn = 0;
};

// Writes each NN on every row of its position that is in force at or after the header's DTO (dated
// from it, or open, or closed on it or later), in one transaction. Failures (a row held by another
// user among them): ArrangementWriteError "Ошибка записи : " and the reason; nothing is written.
void renumberPositions(Connection& payroll, int32_t owner, const std::vector<PositionNumber>& numbers);

// "Сортировка должностей": one grid row per position with its new number (1, 2, 3 ... top to
// bottom), its old NN, its code and its name. Up and down (or Ctrl+Up, Ctrl+Down in the grid)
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
  void SGKeyDown(int& key, Qt::KeyboardModifiers shift);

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
