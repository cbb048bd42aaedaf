#pragma once
// The code fields of every screen open their chooser the same way: a double click, Space or F3 in
// the field, or its "..." button. A disabled field opens nothing; other keys (Tab, Enter, Esc)
// stay with the form.
#include <functional>

class QAbstractButton;
class QWidget;

namespace qz {

// `choose` runs guarded: a failure inside it is shown, not thrown into the event loop.
void openChooserOn(QWidget* field, std::function<void()> choose, QAbstractButton* button = nullptr);

}  // namespace qz
