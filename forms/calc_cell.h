#pragma once
// The calculator's widget side: common/calculator.h sends values, this reads them from the screen.

namespace qz {

class compark;

// Sends the focused grid cell of the active window, when the calculator is on.
void SendGridValueToCalc(const compark& host);

}  // namespace qz
