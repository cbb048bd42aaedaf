#pragma once
// The staffing table screen of one department and one kind of list.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "codes/code_books.h"
#include "common/screen_context.h"
#include "fam/work_file.h"
#include "forms/screen_form.h"
#include "grid/record_grid.h"
#include "staffing/position_record.h"
#include "staffing/staffing_list.h"

class QButtonGroup;

namespace Ui {
class TKdrhtr;
}

namespace qz {
struct CellDraw;
}  // namespace qz

namespace qz::staffing {

// block: the 150-byte packed position record (its OWNER is the department); kind 1 staffing table,
// 2 workers' list, 3 let the user choose first; access 2 sets htrMode to 2 and then works as 0;
// option: the index of the filter radio group. 1 when a row was chosen with "ВЫБОР" (its packed
// record is then copied over the block), else 0.
int RunStaffingTable(compark& host, uint8_t* block, uint8_t kind, uint8_t access, uint8_t option);

// The list of the context's department (deptCode) in a grid over the work file "rhtrx", with the
// details of the selected row. The context's personnel database, when connected, checks the
// employees.
class TKdrhtr : public ScreenForm {
  Q_OBJECT

 public:
  // kind: 1 or 2 (PR); deleteMode: D of the caller (2 puts the host into selection mode);
  // filterIndex: the item of "Показать должности ..." to start with. Fills the list.
  TKdrhtr(const ScreenContext& ctx, int kind, int deleteMode, int filterIndex, QWidget* parent = nullptr);
  ~TKdrhtr() override;

  // Rereads the department of the context's deptCode into the work file and reloads the grid, keeping the
  // current record where it still is.
  void FillList();

  // Set by "ВЫБОР".
  bool chosen() const { return chosen_; }
  // The current list record (kListRecordSize bytes); its packed position starts at kListPackedOffset.
  const uint8_t* currentRecord() const { return rec_.data(); }
  const StaffingList& list() const { return list_; }

 private slots:
  void btAddClick();
  void btKorrClick();
  void btHistClick();
  void btDelClick();
  void btSortClick();
  void btVbrClick();
  void btExitClick();
  void btPodrClick();
  void btPrnClick();
  void filterClick();

 private:
  void SGSelectCell(int col, int row, bool& canSelect);
  void SGKeyDown(int& key, Qt::KeyboardModifiers shift);
  void formatRow(int row, unsigned char* record, int state);
  void paintCell(int col, int row, const unsigned char* record, CellDraw& cell);

  void openDictionaries();
  void fillOrReport();
  void showRow(const ListRecord& r);
  // The journal of changes of the current row; fixKind gives a record without list kind this screen's.
  void openJournal(bool fixKind);
  void clearDetails();
  double allowances(const Position& p);
  // Makes the first list record of position nkd current.
  void selectPosition(uint8_t nkd);
  PositionKey keyOf(const Position& p) const;

  std::unique_ptr<Ui::TKdrhtr> ui_;
  ScreenContext ctx_;
  int kind_;
  int deleteMode_;
  fam::WorkFile file_;
  std::array<uint8_t, kListRecordSize> rec_{};
  std::unique_ptr<RecordGrid> sg_;
  StaffingList list_;
  int32_t listOwner_ = 0;  // the department of the last fill
  QButtonGroup* rgPok_ = nullptr;
  QButtonGroup* rgSort_ = nullptr;

  double norm_ = 0;  // yearly hours norm of the working year
  codes::ScreenCodeBooks books_;
  int deleteAction_ = 0;  // 1 abolish the position, 2 clear the rate
  bool chosen_ = false;
};

}  // namespace qz::staffing
