#pragma once
// The journal of changes of one place of the staffing table.
#include <QWidget>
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

namespace Ui {
class TFhtrji;
}

namespace qz {
struct CellDraw;
}  // namespace qz

namespace qz::staffing {

// Shows every version of the place of `entry` (OWNER `owner` in full, PR, NKD, NS); after each row
// selection `entry` holds the selected version. 1 when the screen ended with its success flag set,
// else -1.
int ShowJournal(const ScreenContext& ctx, Position& entry, int32_t owner, QWidget* parent = nullptr);

// Every version (all Z and FD) of one place in a grid over the work file "rhtrj", ordered by Z and
// date; new versions and corrections go through the correction form, versions are sent to the
// archive here.
class TFhtrji : public ScreenForm {
  Q_OBJECT

 public:
  // entry: a version of the place; owner: its OWNER in full (the record keeps only 16 bits).
  // The column set follows the entry: employee columns for an occupied place, the job title for a
  // vacant one. Fills the journal; throws db::Error when it cannot be read.
  TFhtrji(const ScreenContext& ctx, const Position& entry, int32_t owner, QWidget* parent = nullptr);
  ~TFhtrji() override;

  // Rereads the place into the work file and reloads the grid with `current` (its key) current.
  void FillJournal(const Position& current);

  // The selected version (the entry as given until a row is selected).
  const Position& entry() const { return entry_; }
  // 1 once anything was written (a correction saved, a version archived), else 0.
  int success() const { return success_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private slots:
  void btNewClick();
  void btKorrClick();
  void btDelClick();
  void btExitClick();

 private:
  struct Employee {
    std::string shortName;
    int64_t tn = 0;
  };

  void SGSelectCell(int col, int row, bool& canSelect);
  void SGKeyDown(int& key, Qt::KeyboardModifiers shift);
  void formatRow(int row, unsigned char* record, int state);
  void paintCell(int col, int row, const unsigned char* record, CellDraw& cell);

  void openDictionaries();
  // FillJournal with a failure shown instead of thrown.
  void refill(const Position& current);
  // Reloads the grid from the first version with `current` (its key) current.
  void showFrom(const Position& current);
  // Makes the loaded row of the record's key current; false when the window does not hold it.
  bool selectLoaded(const uint8_t* record);
  void setButtons(const Position& p);
  void correct(int m1, int m2);

  std::unique_ptr<Ui::TFhtrji> ui_;
  ScreenContext ctx_;
  Position entry_;
  int32_t owner_;
  fam::WorkFile file_;
  std::array<uint8_t, kPackedSize> rec_{};
  std::unique_ptr<RecordGrid> sg_;

  codes::ScreenCodeBooks books_;
  std::unordered_map<int, std::string> jobs_;    // KD -> job title, of the last fill
  std::unordered_map<int, Employee> employees_;  // KP -> employee, of the last fill
  int success_ = 0;
};

}  // namespace qz::staffing
