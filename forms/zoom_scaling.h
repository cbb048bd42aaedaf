#pragma once
// Zoom of a form and its children: fonts, the form's size, sizes and places of children that no
// layout manages, explicit minimum and maximum sizes, layout margins and spacing, and the column
// widths of grids.
//
// Every value is derived from its 100 % value, never from the previous zoom, so repeated changes
// do not accumulate rounding. A value first met is taken as its designed (100 %) value; a value that
// something else changed since the last zoom (the user widened a column, resized the window) is
// taken back to 100 % from its current size before the new zoom applies. The room a layout's minimum
// forces on the form at a small zoom is no such change.
#include <QPointer>
#include <QSize>
#include <map>
#include <utility>
#include <vector>

class QObject;
class QWidget;

namespace qz::forms {

class FormZoom {
 public:
  explicit FormZoom(QWidget* form) : form_(form) {}

  // Rescales from zoom `from` to zoom `to` (ten-thousandths) and realigns the form.
  void apply(int from, int to);
  // The form's size to keep in the settings file: the user's size, or where the zoom set it, the size
  // the zoom asked for before the layout's minimum grew it.
  QSize sizeToKeep() const;

 private:
  struct Track {
    QPointer<QObject> guard;
    std::vector<double> base;   // the values at 100 %
    std::vector<double> last;   // what the last zoom set
    std::vector<double> asked;  // the form's size: what the last zoom asked for, before the minimum
  };
  enum Attr { kFont, kGeometry, kMinSize, kMaxSize, kMargins, kSpacing, kDefaultSection, kFormSize, kSection };

  // The 100 % values of one attribute of one object, given its current values.
  const std::vector<double>& base(QObject* object, int attr, const std::vector<double>& current, double oldFactor);
  void remember(QObject* object, int attr, std::vector<double> applied);
  // The 100 % size of the form: its current size is the user's only where neither the zoom nor the
  // layout's minimum explains it.
  std::vector<double> baseFormSize(double oldFactor);
  // Per side of the form: set by the zoom (or grown by the layout's minimum since), not by the user.
  std::vector<bool> sidesByZoom(const Track& track) const;

  void scaleFont(QWidget* widget, double oldFactor, double factor);
  void scaleChild(QWidget* widget, double oldFactor, double factor);
  void scaleLayouts(double oldFactor, double factor);
  void scaleHeaders(double oldFactor, double factor);
  void scaleFormSize(const std::vector<double>& formBase, double factor);
  void realign();

  QWidget* form_;
  std::map<std::pair<const QObject*, int>, Track> tracks_;
};

}  // namespace qz::forms
