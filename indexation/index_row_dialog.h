#pragma once
// The row dialog of an indexation list: the state of the row, its old and new rate and grade, and
// what the change may touch. Confirming it marks the row corrected. The arrangement variant's
// dialog (TfmQORLA02n) reads one more state code.
#include <QWidget>
#include <memory>

#include "forms/screen_form.h"
#include "indexation/index_row.h"

namespace Ui {
class TfmQORLA02d;
}

namespace qz::indexation {

// The row dialog of an indexation list: one employee's old and new rate and the row's state.
class TfmQORLA02d : public ScreenForm {
  Q_OBJECT

 public:
  // viewOnly: the row is shown, nothing can be confirmed.
  TfmQORLA02d(const IndexListRow& row, bool viewOnly, int formScale, QWidget* parent = nullptr);
  ~TfmQORLA02d() override;

  const IndexListRow& row() const { return row_; }

 protected:
  // Esc, "Отмена" and the window's close drop a typed rate or grade only after "Да".
  bool hasUnsavedEdits() const override;
  // The state texts and the codes that may be confirmed are those of the list of `layout`.
  TfmQORLA02d(const IndexListRow& row, bool viewOnly, int formScale, RowLayout layout, QWidget* parent);

 private slots:
  void btOkClick();

 private:
  std::unique_ptr<Ui::TfmQORLA02d> ui_;
  IndexListRow row_;
  QStringList opened_;  // the fields as the dialog opened
};

// The row dialog of the list on the arrangement: code 21 (a line with a movement after the date) has
// its text and may be confirmed like the others.
class TfmQORLA02n : public TfmQORLA02d {
  Q_OBJECT

 public:
  TfmQORLA02n(const IndexListRow& row, bool viewOnly, int formScale, QWidget* parent = nullptr);
};

// Runs the dialog on `row`: 1 when "Записать" was pressed (the row then holds the new rate, grade
// and marks, and its state carries the corrected mark), otherwise -1 and the row is as it was.
int EditIndexRow(IndexListRow& row, bool viewOnly, int formScale, QWidget* parent = nullptr);
// The same with TfmQORLA02n, for the list on the arrangement.
int EditArrangementIndexRow(IndexListRow& row, bool viewOnly, int formScale, QWidget* parent = nullptr);

}  // namespace qz::indexation
