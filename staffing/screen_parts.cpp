/*
 * Small helpers the staffing screens share: the host's payroll attachment, text forms of numbers
 * and day numbers, code books read into maps by code, and the wiring of a record grid and its six
 * navigation buttons. openRecordGrid sets the grid up and installs the screen's handlers before
 * Gsg_open hooks it, then binds the work file and the record buffer.
 */
#include "staffing/screen_parts.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <stdexcept>

#include "common/module_context.h"
#include "data/tdm.h"
#include "grid/grid_service.h"
#include "grid/string_grid.h"
#include "staffing/position_record.h"

namespace qz::staffing {

db::Attachment& hostPayroll() {
  if (!dm) throw std::logic_error("the host context has no data module");
  return dm->ADOConnection.attachment();
}

QString utf8(const std::string& s) {
  return QString::fromStdString(s);
}

QString paddedNumber(int64_t value, int width) {
  // A positive field width pads on the left with spaces: 7 in width 3 gives two spaces and then 7.
  return QString("%1").arg(value, width);
}

QString dayText(uint16_t dayNumber) {
  int y = 0, m = 0, d = 0;
  dateOfDayNumber(dayNumber).toYmd(y, m, d);
  // Day and month are zero-padded to two digits and the year is written in full, so day 5 of month
  // 3 gives 05.03. followed by the year.
  return QString::asprintf("%.2d.%.2d.%d", d, m, y);
}

std::string nameOf(const CodeNames& names, int code) {
  const auto it = names.find(code);
  return it == names.end() ? std::string() : it->second;
}

CodeNames readCodeNames(db::Attachment& att, db::Transaction& tx, const char* sql) {
  CodeNames names;
  // Column 0 is the code and column 1 the name; when a code repeats, the name read last is kept.
  for (auto c = att.prepare(sql).open(tx); c.next();) names[static_cast<int>(c[0].toInt())] = c[1].toText();
  return names;
}

GridService* openRecordGrid(StringGrid* grid, const fam::WorkFile& file, uint8_t* record,
                            std::function<void(int col, int row, bool& canSelect)> onSelect,
                            std::function<void(int& key, Qt::KeyboardModifiers shift)> onKey) {
  grid->setFixedRows(1);
  grid->setDefaultRowHeight(20);
  grid->setRowSelect(true);
  grid->OnSelectCell = std::move(onSelect);
  grid->OnKeyDown = std::move(onKey);
  GridService* service = Gsg_open(grid);
  Gsg_bind(service, file, record);
  return service;
}

void connectNavigation(StringGrid* grid, const NavigationButtons& b) {
  const struct {
    QPushButton* button;
    int key;
    Qt::KeyboardModifiers modifiers;
  } keys[] = {{b.first, Qt::Key_PageUp, Qt::ControlModifier},
              {b.pageUp, Qt::Key_PageUp, Qt::NoModifier},
              {b.up, Qt::Key_Up, Qt::NoModifier},
              {b.down, Qt::Key_Down, Qt::NoModifier},
              {b.pageDown, Qt::Key_PageDown, Qt::NoModifier},
              {b.last, Qt::Key_PageDown, Qt::ControlModifier}};
  for (const auto& k : keys) {
    // The entry is captured by value, so each button keeps its own key. The synthetic press goes
    // through the grid's own key handling, and focus goes back to the grid because the click took
    // it away.
    QObject::connect(k.button, &QPushButton::clicked, grid, [grid, k] {
      QKeyEvent press(QEvent::KeyPress, k.key, k.modifiers);
      QCoreApplication::sendEvent(grid, &press);
      grid->setFocus();
    });
  }
}

}  // namespace qz::staffing
