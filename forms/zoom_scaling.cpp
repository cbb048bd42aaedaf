#include "forms/zoom_scaling.h"

#include <QAbstractItemView>
#include <QBoxLayout>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLayout>
#include <QWidget>
#include <algorithm>

namespace qz::forms {
namespace {

constexpr double kNoLimit = QWIDGETSIZE_MAX;

int scaled(double base, double factor) {
  return base >= kNoLimit ? QWIDGETSIZE_MAX : qRound(base * factor);
}

bool inLayout(const QLayout* layout, const QWidget* widget) {
  if (!layout) return false;
  if (layout->menuBar() == widget) return true;
  for (int i = 0; i < layout->count(); ++i) {
    QLayoutItem* item = layout->itemAt(i);
    if (item->widget() == widget || inLayout(item->layout(), widget)) return true;
  }
  return false;
}

bool isPlainContainer(const QWidget* widget) {
  const QMetaObject* meta = widget->metaObject();
  return (meta == &QWidget::staticMetaObject || meta == &QFrame::staticMetaObject ||
          meta == &QGroupBox::staticMetaObject) &&
         !widget->objectName().startsWith(QLatin1String("qt_"));
}

// Controls of the form itself: children of the form or of its plain containers. The parts inside
// composite controls (scroll bars, headers, editors of spin boxes) belong to those controls.
bool ownedByForm(const QWidget* form, const QWidget* widget) {
  const QWidget* parent = widget->parentWidget();
  return parent && !widget->isWindow() && (parent == form || isPlainContainer(parent));
}

bool hasOwnFontSize(const QWidget* widget) {
  return widget->testAttribute(Qt::WA_SetFont) && (widget->font().resolveMask() & QFont::SizeResolved);
}

std::vector<double> sizeValues(const QSize& size) {
  return {double(size.width()), double(size.height())};
}

}  // namespace

const std::vector<double>& FormZoom::base(QObject* object, int attr, const std::vector<double>& current,
                                          double oldFactor) {
  Track& track = tracks_[{object, attr}];
  if (track.guard != object || track.base.size() != current.size()) {
    track.guard = object;
    track.base = current;
  } else if (track.last != current) {
    track.base = current;
    for (double& value : track.base)
      if (value < kNoLimit) value /= oldFactor;
  }
  return track.base;
}

std::vector<double> FormZoom::baseFormSize(double oldFactor) {
  const std::vector<double> current = sizeValues(form_->size());
  Track& track = tracks_[{form_, kFormSize}];
  if (track.guard != form_ || track.base.size() != current.size()) {
    track.guard = form_;
    track.base = current;
    return track.base;
  }
  // A maximized window shows the screen, not a size of the user's.
  if (form_->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) return track.base;
  const std::vector<bool> own = sidesByZoom(track);
  for (std::size_t i = 0; i < current.size(); ++i)
    if (!own[i]) track.base[i] = current[i] / oldFactor;
  return track.base;
}

std::vector<bool> FormZoom::sidesByZoom(const Track& track) const {
  // The layout's minimum may grow the form after the zoom (fonts and styles settle later): not a
  // resize by the user, or 50 % and back would leave the form twice the grown size.
  QSize least = form_->minimumSize();
  if (QLayout* layout = form_->layout()) least = least.expandedTo(layout->totalMinimumSize());
  const std::vector<double> forced = sizeValues(least);
  const std::vector<double> current = sizeValues(form_->size());
  std::vector<bool> own(current.size(), false);
  for (std::size_t i = 0; i < current.size(); ++i) {
    const double now = current[i];
    own[i] = (i < track.last.size() && now == track.last[i]) ||
             (i < track.asked.size() && (now == track.asked[i] || (now > track.asked[i] && now <= forced[i])));
  }
  return own;
}

QSize FormZoom::sizeToKeep() const {
  const QSize now = form_->size();
  const auto it = tracks_.find({form_, kFormSize});
  if (it == tracks_.end() || it->second.guard != form_ || it->second.asked.size() != 2) return now;
  // Where the zoom set the size, the size it asked for: a size the minimum forced is forced again
  // at the next opening, and is then no size of the user's either.
  const std::vector<bool> own = sidesByZoom(it->second);
  return QSize(own[0] ? int(it->second.asked[0]) : now.width(), own[1] ? int(it->second.asked[1]) : now.height());
}

void FormZoom::remember(QObject* object, int attr, std::vector<double> applied) {
  tracks_[{object, attr}].last = std::move(applied);
}

void FormZoom::apply(int from, int to) {
  if (from <= 0 || to <= 0) return;
  std::erase_if(tracks_, [](const auto& entry) { return entry.second.guard.isNull(); });
  const double oldFactor = from / 10000.0;
  const double factor = to / 10000.0;
  // The form's own size is taken before the new fonts make its layout ask for more room.
  const std::vector<double> formBase = baseFormSize(oldFactor);

  // Decide every font owner before any font changes: afterwards inherited sizes look explicit.
  std::vector<QWidget*> fontOwners{form_};
  std::vector<QWidget*> children;
  for (QWidget* child : form_->findChildren<QWidget*>()) {
    if (child->window() != form_) continue;
    children.push_back(child);
    if (hasOwnFontSize(child)) fontOwners.push_back(child);
  }
  for (QWidget* widget : fontOwners) scaleFont(widget, oldFactor, factor);
  for (QWidget* child : children) scaleChild(child, oldFactor, factor);
  scaleLayouts(oldFactor, factor);
  scaleHeaders(oldFactor, factor);
  scaleFormSize(formBase, factor);
}

void FormZoom::scaleFont(QWidget* widget, double oldFactor, double factor) {
  QFont font = widget->font();
  const bool pixels = font.pointSizeF() <= 0;
  const double current = pixels ? font.pixelSize() : font.pointSizeF();
  double next = base(widget, kFont, {current}, oldFactor)[0] * factor;
  if (pixels) {
    next = std::max(1, qRound(next));
    font.setPixelSize(int(next));
  } else {
    font.setPointSizeF(next);
  }
  widget->setFont(font);
  remember(widget, kFont, {next});
}

void FormZoom::scaleChild(QWidget* widget, double oldFactor, double factor) {
  if (!ownedByForm(form_, widget)) return;
  // Explicit limits only: a zero minimum and an open maximum mean "none" and stay so.
  const QSize minSize = widget->minimumSize();
  if (minSize.width() > 0 || minSize.height() > 0) {
    const auto& b = base(widget, kMinSize, sizeValues(minSize), oldFactor);
    const QSize next(scaled(b[0], factor), scaled(b[1], factor));
    widget->setMinimumSize(next);
    remember(widget, kMinSize, sizeValues(next));
  }
  const QSize maxSize = widget->maximumSize();
  if (maxSize.width() < QWIDGETSIZE_MAX || maxSize.height() < QWIDGETSIZE_MAX) {
    const auto& b = base(widget, kMaxSize, sizeValues(maxSize), oldFactor);
    const QSize next(scaled(b[0], factor), scaled(b[1], factor));
    widget->setMaximumSize(next);
    remember(widget, kMaxSize, sizeValues(next));
  }
  // Layouts place their widgets; the others were placed by hand and keep their proportions.
  if (!inLayout(widget->parentWidget()->layout(), widget)) {
    const QRect g = widget->geometry();
    const auto& b =
        base(widget, kGeometry, {double(g.x()), double(g.y()), double(g.width()), double(g.height())}, oldFactor);
    const QRect next(scaled(b[0], factor), scaled(b[1], factor), scaled(b[2], factor), scaled(b[3], factor));
    widget->setGeometry(next);
    remember(widget, kGeometry, {double(next.x()), double(next.y()), double(next.width()), double(next.height())});
  }
}

void FormZoom::scaleLayouts(double oldFactor, double factor) {
  // A layout inside another one that follows the style takes its spacing from that one: every spacing
  // is read before any is set, or an inner layout would take its outer one's new spacing for its own.
  struct Spacing {
    QLayout* layout;
    std::vector<double> current;
  };
  std::vector<Spacing> spacings;
  std::vector<QLayout*> layouts;
  for (QLayout* layout : form_->findChildren<QLayout*>()) {
    if (!layout->parentWidget() || layout->parentWidget()->window() != form_) continue;
    layouts.push_back(layout);
    if (auto* grid = qobject_cast<QGridLayout*>(layout))
      spacings.push_back({layout, {double(grid->horizontalSpacing()), double(grid->verticalSpacing())}});
    else if (auto* form = qobject_cast<QFormLayout*>(layout))
      spacings.push_back({layout, {double(form->horizontalSpacing()), double(form->verticalSpacing())}});
    else
      spacings.push_back({layout, {double(layout->spacing())}});
  }
  for (QLayout* layout : layouts) {
    const QMargins m = layout->contentsMargins();
    const auto& b =
        base(layout, kMargins, {double(m.left()), double(m.top()), double(m.right()), double(m.bottom())}, oldFactor);
    const QMargins next(scaled(b[0], factor), scaled(b[1], factor), scaled(b[2], factor), scaled(b[3], factor));
    layout->setContentsMargins(next);
    remember(layout, kMargins, {double(next.left()), double(next.top()), double(next.right()), double(next.bottom())});
  }
  for (const Spacing& s : spacings) {
    // A spacing of -1 follows the style; it stays so.
    if (std::any_of(s.current.begin(), s.current.end(), [](double v) { return v < 0; })) continue;
    const auto& b = base(s.layout, kSpacing, s.current, oldFactor);
    if (auto* grid = qobject_cast<QGridLayout*>(s.layout)) {
      grid->setHorizontalSpacing(scaled(b[0], factor));
      grid->setVerticalSpacing(scaled(b[1], factor));
      remember(s.layout, kSpacing, {double(grid->horizontalSpacing()), double(grid->verticalSpacing())});
    } else if (auto* form = qobject_cast<QFormLayout*>(s.layout)) {
      form->setHorizontalSpacing(scaled(b[0], factor));
      form->setVerticalSpacing(scaled(b[1], factor));
      remember(s.layout, kSpacing, {double(form->horizontalSpacing()), double(form->verticalSpacing())});
    } else {
      s.layout->setSpacing(scaled(b[0], factor));
      remember(s.layout, kSpacing, {double(s.layout->spacing())});
    }
  }
}

void FormZoom::scaleHeaders(double oldFactor, double factor) {
  for (QHeaderView* header : form_->findChildren<QHeaderView*>()) {
    if (header->window() != form_ || !qobject_cast<QAbstractItemView*>(header->parentWidget())) continue;
    if (header->orientation() == Qt::Vertical) {
      const auto& b = base(header, kDefaultSection, {double(header->defaultSectionSize())}, oldFactor);
      header->setDefaultSectionSize(scaled(b[0], factor));
      remember(header, kDefaultSection, {double(header->defaultSectionSize())});
      continue;
    }
    // Each column is tracked on its own, so a column added later starts from its design width.
    for (int column = 0; column < header->count(); ++column) {
      if (header->isSectionHidden(column) || header->sectionResizeMode(column) == QHeaderView::Stretch ||
          header->sectionResizeMode(column) == QHeaderView::ResizeToContents)
        continue;
      const auto& b = base(header, kSection + column, {double(header->sectionSize(column))}, oldFactor);
      header->resizeSection(column, scaled(b[0], factor));
      remember(header, kSection + column, {double(header->sectionSize(column))});
    }
  }
}

void FormZoom::realign() {
  // Font and margin changes only post a layout request; the form's minimum size must be known now.
  if (QLayout* layout = form_->layout()) {
    layout->invalidate();
    layout->activate();
  }
}

void FormZoom::scaleFormSize(const std::vector<double>& formBase, double factor) {
  realign();
  // A maximized window keeps the screen; its normal size follows when it is restored by hand.
  if (form_->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) return;
  const std::vector<double> b = formBase;
  const QSize asked(scaled(b[0], factor), scaled(b[1], factor));
  tracks_[{form_, kFormSize}].asked = sizeValues(asked);
  form_->resize(asked);
  realign();
  // What the form got, which its minimum size may have enlarged: not a change by the user.
  remember(form_, kFormSize, sizeValues(form_->size()));
}

}  // namespace qz::forms
