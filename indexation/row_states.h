#pragma once
// The state codes of indexation rows (KERR), their texts, the +100 mark of a corrected row, the
// change marks that go with a state, and the display filters.
#include <cstdint>

#include "indexation/index_header.h"
#include "indexation/index_row.h"

namespace qz::indexation {

enum State : int32_t {
  stOk = 0,
  stPositionGrade = 1,
  stPositionActivity = 2,
  stPositionPaySystem = 3,
  stEmployeeGrade = 11,
  stEmployeeActivity = 12,
  stEmployeePaySystem = 13,
  stNoSalaryOrRates = 14,
  stPayrollMismatch = 15,
  stNothingToChange = 16,
  stTransferOrder = 17,
  stNoNewRate = 18,
  stHiredLater = 19,
  stFromPayroll = 20,
  stMovedAfter = 21,           // on the arrangement: the line has a movement after the date
  stPayrollChangedAfter = 22,  // the account got another position or rate after the date
  stRateCut = 23,              // the grid's rate is below the old one: only the clerk may lower pay
  stPlaceHeldByOther = 24,     // at the date the place is another holder's (or vacant for an employee)
  stNoVersionAtDate = 25,      // the place has no version in force at the date
  stAddedByChoice = 30,
  stDismissedAfterBoundary = 220,
};
inline constexpr int32_t kCorrected = 100;

// The code as the dialog and the filters read it: 100 taken off a code above 99 (220 reads 120).
int32_t plainState(int32_t kerr);
bool isCorrected(int32_t kerr);
// The row dialog's text of a code (read through plainState; 120 shows the dismissal text);
// "Не определено" for a code without one.
const char* stateText(int32_t kerr);
// Whether the row dialog may confirm a row of this code (not 17, not a code without a text).
bool correctable(int32_t kerr);
// The same for the list of `layout`: the arrangement's list reads 21 too (stMovedAfter), the
// staffing table's reads it "Не определено" as above.
const char* stateText(int32_t kerr, RowLayout layout);
bool correctable(int32_t kerr, RowLayout layout);
// The code with the corrected mark: +100 once, a code of 100 or above stays.
int32_t markedCorrected(int32_t kerr);

// Sets the row's change marks from its state: a position row gets the staffing mark when its
// state is 0 and never the payroll mark; an employee row gets both when its state is 0, only the
// payroll mark at 220, none otherwise.
void setDefaultMarks(IndexListRow& row);

// Whether the row's new rate would lower its pay: above zero and below the old rate.
bool lowersPay(const IndexListRow& row);

// The rate states of a formed row and its marks: a row in state 0 without a new rate turns 18; a
// row in state 0 or 220 whose new rate lowers pay turns 23; then the default marks, and a row still
// marked without a new rate turns 18 and loses them.
void settleRateState(IndexListRow& row);

// Whether the display filters of the header show the row (a department heading by "Подразд";
// position headings, vacancies and employees by their kind and then by "Верные", "Ошибки",
// "Исправленые" on the stored code).
bool shownByFilters(const IndexListRow& row, const std::array<uint8_t, kFilterCount>& filters);

}  // namespace qz::indexation
