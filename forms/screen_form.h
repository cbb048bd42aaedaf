#pragma once
// The base of the module's dialogs that lay out their own controls (a form description set up
// on the dialog itself): window position, size, state and zoom kept per computer in the
// settings file, in a section of the form's name, as the edit form keeps them.
#include "forms/form_base.h"

namespace qz {

class ScreenForm : public ZoomForm {
  Q_OBJECT
 public:
  // defaultScale: the zoom to start with when the settings file has none (0: 100 %).
  explicit ScreenForm(QWidget* parent = nullptr, int defaultScale = 0);

 protected:
  SettingsPlace settingsPlace() const override;
};

}  // namespace qz
