#pragma once
// The dialog script of the forms library for tests: a dialog left open half a minute after the script
// started fails the test and is closed, so that a failed check cannot leave a test hanging.
#include <gtest/gtest.h>

#include "forms/dialog_script.h"

namespace qztest {

class DialogScript : public qz::forms::DialogScript {
 public:
  DialogScript()
      : qz::forms::DialogScript(
            [](const QString& name) { ADD_FAILURE() << "dialog left open: " << name.toStdString(); }) {}
};

using qz::forms::closingAfter;

}  // namespace qztest
