#pragma once
// The last line of defence: an exception that reaches the module's entry or a handler of a
// screen is shown as one Russian message instead of ending the host program.
#include <exception>
#include <string>

#include "data/unit_of_work.h"

namespace qz {

// The Russian text for a failure: a Failure as it stands; otherwise the database's own text under
// a Russian line saying what kind of failure it was.
std::string describeFailure(const std::exception& e);

// Shows the failure that is being handled (call it inside a catch block) as an error message: the
// one place a screen shows a failure.
void reportCurrentFailure();

// Runs work; an exception is shown and false returned.
template <class Work>
bool runGuarded(Work&& work) noexcept {
  try {
    work();
    return true;
  } catch (...) {
    reportCurrentFailure();
    return false;
  }
}

}  // namespace qz
