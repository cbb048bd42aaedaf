#include "forms/screen_form.h"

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

}  // namespace qz
