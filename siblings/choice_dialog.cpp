/*
 * Shows a ChoiceList as a modal flat list or tree and lets the user pick a row by keyboard,
 * double-click or button; chosen_ receives the index into list.rows. The constructor creates one
 * item per row, attaches each to its parent by index, and records a depth-first order_ that
 * incremental search walks. jumpTo selects the first item in order_ whose code or name starts with
 * the given text. The event filter, installed on both the list and the search field, handles Enter
 * and Escape, passes navigation keys from the field to the list, and turns characters typed on the
 * list into search text.
 */
#include "siblings/choice_dialog.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <functional>

namespace qz::siblings {
namespace {

// Each item keeps its index in list.rows under this role, because its place in the tree differs
// from that index once rows are grouped under parents.
constexpr int kRoleRow = Qt::UserRole;

bool isNavigationKey(int key) {
  switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
      return true;
    default:
      return false;
  }
}

}  // namespace

ChoiceDialog::ChoiceDialog(const ChoiceList& list, int start, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fmChoice"));
  setWindowTitle(list.title);
  setModal(true);

  tvList_ = new QTreeWidget(this);
  tvList_->setObjectName(QStringLiteral("tvList"));
  tvList_->setColumnCount(static_cast<int>(list.headers.size()));
  tvList_->setHeaderLabels(list.headers);
  tvList_->setRootIsDecorated(list.tree);
  tvList_->setUniformRowHeights(true);
  tvList_->setAllColumnsShowFocus(true);
  tvList_->setSelectionMode(QAbstractItemView::SingleSelection);
  tvList_->setEditTriggers(QAbstractItemView::NoEditTriggers);

  // All items are made before any linking, so a row may name a parent that comes later; a
  // non-negative parent must be a valid index into rows.
  std::vector<QTreeWidgetItem*> items(list.rows.size());
  for (std::size_t i = 0; i < list.rows.size(); ++i) {
    const ChoiceRow& r = list.rows[i];
    QStringList texts{r.code, r.name};
    // Only a third text is filled; headers beyond three get empty columns.
    if (list.headers.size() > 2) texts << r.extra;
    items[i] = new QTreeWidgetItem(texts);
    items[i]->setData(0, kRoleRow, static_cast<int>(i));
    items[i]->setTextAlignment(0, Qt::AlignRight | Qt::AlignVCenter);
  }
  for (std::size_t i = 0; i < list.rows.size(); ++i) {
    const int p = list.rows[i].parent;
    if (p >= 0)
      items[static_cast<std::size_t>(p)]->addChild(items[i]);
    else
      tvList_->addTopLevelItem(items[i]);
  }
  // Pre-order walk: a parent comes before its children and top-level items keep their insertion
  // order, so search finds the first match in display order.
  std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* item) {
    order_.push_back(item);
    for (int c = 0; c < item->childCount(); ++c) walk(item->child(c));
  };
  for (int t = 0; t < tvList_->topLevelItemCount(); ++t) walk(tvList_->topLevelItem(t));
  // Only the top level is expanded here; select expands deeper ancestors when it reaches an item.
  if (list.tree) {
    for (int t = 0; t < tvList_->topLevelItemCount(); ++t) tvList_->topLevelItem(t)->setExpanded(true);
  }
  // Codes and the extra columns as wide as their texts; the name takes the rest.
  QHeaderView* header = tvList_->header();
  header->setStretchLastSection(false);
  for (int c = 0; c < tvList_->columnCount(); ++c)
    header->setSectionResizeMode(c, c == 1 ? QHeaderView::Stretch : QHeaderView::ResizeToContents);

  edSearch_ = new QLineEdit(this);
  edSearch_->setObjectName(QStringLiteral("edSearch"));
  edSearch_->setPlaceholderText(QStringLiteral("наберите начало кода или наименования"));

  auto* btOk = new QPushButton(QStringLiteral("Выбрать"), this);
  btOk->setObjectName(QStringLiteral("btOk"));
  auto* btCancel = new QPushButton(QStringLiteral("Отмена"), this);
  btCancel->setObjectName(QStringLiteral("btCancel"));
  // With auto-default off, Enter is not taken by a button and reaches the event filter, which
  // calls choose.
  btOk->setAutoDefault(false);
  btCancel->setAutoDefault(false);

  auto* searchRow = new QHBoxLayout;
  searchRow->addWidget(new QLabel(QStringLiteral("Поиск:"), this));
  searchRow->addWidget(edSearch_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btOk);
  buttons->addWidget(btCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(searchRow);
  layout->addWidget(tvList_);
  layout->addLayout(buttons);
  resize(720, 480);

  connect(btOk, &QPushButton::clicked, this, &ChoiceDialog::choose);
  connect(btCancel, &QPushButton::clicked, this, &ChoiceDialog::reject);
  connect(tvList_, &QTreeWidget::itemDoubleClicked, this, &ChoiceDialog::choose);
  // textEdited fires only on user edits, so the setText calls in eventFilter do not search a
  // second time; a field edit that matches nothing leaves the selection alone without a beep.
  connect(edSearch_, &QLineEdit::textEdited, this, [this](const QString& text) { jumpTo(text); });
  tvList_->installEventFilter(this);
  edSearch_->installEventFilter(this);

  if (!order_.empty()) {
    // A start outside the rows falls back to the first item in display order.
    const bool inRange = start >= 0 && static_cast<std::size_t>(start) < items.size();
    select(inRange ? items[static_cast<std::size_t>(start)] : order_.front());
  }
  tvList_->setFocus();
}

QString ChoiceDialog::searchText() const {
  return edSearch_->text();
}

bool ChoiceDialog::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return QDialog::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      choose();
      return true;
    case Qt::Key_Escape:
      reject();
      return true;
    default:
      break;
  }
  if (watched == edSearch_) {
    // The list keeps moving while the user types into the search field.
    if (isNavigationKey(key->key())) {
      // Returning true keeps Home and End from moving the cursor in the field; the list moves
      // instead.
      QApplication::sendEvent(tvList_, event);
      return true;
    }
    return QDialog::eventFilter(watched, event);
  }
  if (watched != tvList_) return QDialog::eventFilter(watched, event);
  // Removing the last character re-runs the search; when the text becomes empty, jumpTo reports
  // success without moving.
  if (key->key() == Qt::Key_Backspace) {
    QString text = edSearch_->text();
    text.chop(1);
    edSearch_->setText(text);
    jumpTo(text);
    return true;
  }
  const QString typed = key->text();
  // Keys with Ctrl, Alt or Meta are left to default handling so shortcuts still work.
  const bool printable = !typed.isEmpty() && typed.at(0).isPrint() &&
                         !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
  if (!printable) return QDialog::eventFilter(watched, event);
  // A letter that matches nothing is refused, so the text always names the current row.
  const QString candidate = edSearch_->text() + typed;
  if (jumpTo(candidate))
    edSearch_->setText(candidate);
  else
    QApplication::beep();
  return true;
}

void ChoiceDialog::choose() {
  const int row = rowOf(tvList_->currentItem());
  // With no current item the dialog stays open.
  if (row < 0) return;
  chosen_ = row;
  accept();
}

bool ChoiceDialog::jumpTo(const QString& text) {
  // Empty text counts as a match, so clearing the search never beeps.
  if (text.isEmpty()) return true;
  for (QTreeWidgetItem* item : order_) {
    // Case-insensitive prefix on code or name: "12" selects code "120" if it comes before "12" in
    // order_.
    if (item->text(0).startsWith(text, Qt::CaseInsensitive) || item->text(1).startsWith(text, Qt::CaseInsensitive)) {
      select(item);
      return true;
    }
  }
  return false;
}

void ChoiceDialog::select(QTreeWidgetItem* item) {
  // Ancestors are expanded so the item is visible before it is scrolled to.
  for (QTreeWidgetItem* p = item->parent(); p; p = p->parent()) p->setExpanded(true);
  tvList_->setCurrentItem(item);
  tvList_->scrollToItem(item);
}

int ChoiceDialog::rowOf(const QTreeWidgetItem* item) const {
  // A null item gives -1, which choose treats as no choice.
  return item ? item->data(0, kRoleRow).toInt() : -1;
}

}  // namespace qz::siblings
