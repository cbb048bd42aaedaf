#pragma once
// The last line of defence: an exception that reaches the module's entry or a handler of a
// screen is shown as one Russian message instead of ending the host program.
#include <exception>
#include <string>

namespace qz {

// The text of a failure under a screen's own heading: a row another user holds is said in
// Russian with its table, the database's text on the next line; other failures give their text.
std::string failureText(const std::exception& e);

// The Russian text for a failure: the database's own text under a Russian line saying what
// kind of failure it was.
std::string describeFailure(const std::exception& e);

// Shows the failure that is being handled (call it inside a catch block) as an error message.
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
