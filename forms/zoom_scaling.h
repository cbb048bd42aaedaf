#pragma once
// Zoom of a form and its children: fonts, the form's size, sizes and places of children that no
// layout manages, explicit minimum and maximum sizes, layout margins and spacing, and the column
// widths of grids.
//
// Every value is derived from its 100 % value, never from the previous zoom, so repeated changes
// do not accumulate rounding. A value first met is taken as its designed (100 %) value; a value that
// something else changed since the last zoom (the user widened a column, resized the window) is
// taken back to 100 % from its current size before the new zoom applies.
#include <QPointer>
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

 private:
  struct Track {
    QPointer<QObject> guard;
    std::vector<double> base;  // the values at 100 %
    std::vector<double> last;  // what the last zoom set
  };
  enum Attr { kFont, kGeometry, kMinSize, kMaxSize, kMargins, kSpacing, kDefaultSection, kFormSize, kSection };

  // The 100 % values of one attribute of one object, given its current values.
  const std::vector<double>& base(QObject* object, int attr, const std::vector<double>& current, double oldFactor);
  void remember(QObject* object, int attr, std::vector<double> applied);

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
