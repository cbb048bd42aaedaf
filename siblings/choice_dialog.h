#pragma once
// The chooser of the sibling modules: a list (or tree) of codes and names with type-ahead.
// Typing jumps to the first row, in display order, whose code or name starts with the typed
// text; Enter or a double click chooses the current row, Esc closes without a choice.
//
// Children by objectName: "fmChoice" (the dialog), "tvList", "edSearch", "btOk", "btCancel".
#include <QDialog>
#include <vector>

#include "siblings/choice_list.h"

class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;

namespace qz::siblings {

class ChoiceDialog : public QDialog {
  Q_OBJECT

 public:
  // Starts on row `start` (the first row when it is out of range).
  ChoiceDialog(const ChoiceList& list, int start, QWidget* parent = nullptr);

  // Index of the chosen row after exec() returned Accepted, else -1.
  int chosen() const { return chosen_; }
  // The type-ahead text gathered so far.
  QString searchText() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void choose();
  // Moves to the first row matching `text`; false when none does.
  bool jumpTo(const QString& text);
  void select(QTreeWidgetItem* item);
  int rowOf(const QTreeWidgetItem* item) const;

  QTreeWidget* tvList_;
  QLineEdit* edSearch_;
  std::vector<QTreeWidgetItem*> order_;  // items in display order (a tree walked depth first)
  int chosen_ = -1;
};

}  // namespace qz::siblings
