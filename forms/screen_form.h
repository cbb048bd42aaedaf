#pragma once
// The base of the module's dialogs that lay out their own controls (a form description set up
// on the dialog itself): window position, size, state and zoom kept per computer in the
// settings file, in a section of the form's name, as the edit form keeps them.
//
// An edit screen lets Enter walk to the next field (setEnterWalksFields).
#include <QScrollArea>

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

// The long part of a screen: it scrolls up and down only and asks for the width of its content, so
// that a field in it is never cut at the side, at any zoom.
class VerticalScrollArea : public QScrollArea {
 public:
  explicit VerticalScrollArea(QWidget* parent = nullptr);
  QSize minimumSizeHint() const override;
  QSize sizeHint() const override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  int contentWidth(int contentHint) const;
};

}  // namespace qz
