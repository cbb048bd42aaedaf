#pragma once
// The external calculator QZCalc (utl/ beside the host program). "Its window found by caption"
// is a QLocalServer named after the caption "Калькулятор"; the value record goes through the
// shared memory "TervanQZCalcMem". All of these work on the current host context (qz::host).
#include <string>

namespace qz {

bool FindCalc();    // true when the calculator is running and answers
bool StartCalc();   // starts it unless it runs; false (after the message) when it cannot start
void CloseCalc();   // asks a running calculator to quit
void ToggleCalc();  // starts or stops it by host->calcState
// Writes the 16-byte record (16, flags, value) into the mapping and tells the calculator.
void SendToCalc(const std::string& value, int flags);
// Sends the focused grid cell of the active window, when the calculator is on.
void SendGridValueToCalc();

}  // namespace qz
