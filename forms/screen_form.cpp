#include "forms/screen_form.h"

#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>

namespace qz {

ScreenForm::ScreenForm(QWidget* parent, int defaultScale) : ZoomForm(parent) {
  // The controls sit on the dialog itself; the bases' client area would only cover them.
  clientArea()->hide();
  if (defaultScale >= kMinScale && defaultScale <= kMaxScale) setDefaultScale(defaultScale);
}

ZoomForm::SettingsPlace ScreenForm::settingsPlace() const {
  SettingsPlace place;
  place.section = formName();
  return place;
}

VerticalScrollArea::VerticalScrollArea(QWidget* parent) : QScrollArea(parent) {
  setWidgetResizable(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

int VerticalScrollArea::contentWidth(int contentHint) const {
  return contentHint + 2 * frameWidth() + verticalScrollBar()->sizeHint().width();
}

QSize VerticalScrollArea::minimumSizeHint() const {
  QSize size = QScrollArea::minimumSizeHint();
  if (widget()) size.setWidth(std::max(size.width(), contentWidth(widget()->minimumSizeHint().width())));
  return size;
}

QSize VerticalScrollArea::sizeHint() const {
  QSize size = QScrollArea::sizeHint();
  if (widget()) size.setWidth(std::max(size.width(), contentWidth(widget()->sizeHint().width())));
  return size;
}

bool VerticalScrollArea::eventFilter(QObject* watched, QEvent* event) {
  // The content asked for another size: so does the scroll area.
  if (watched == widget() && event->type() == QEvent::LayoutRequest) updateGeometry();
  return QScrollArea::eventFilter(watched, event);
}

}  // namespace qz
