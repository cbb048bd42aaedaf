/*
 * Maps the stored state codes of indexation rows to the row dialog's texts and decides whether a
 * row may be confirmed. It also sets a row's change marks from its state, settles the states that
 * follow from the new rate, and decides whether the display filters show a row. Each text and
 * correctability check goes through plainState, so a corrected code reads like its uncorrected
 * one, while shownByFilters reads the stored code as it is. settleRateState changes the state
 * first and only then calls setDefaultMarks, so the marks are set from the settled state.
 */
#include "indexation/row_states.h"

#include <string_view>

#include "common/compark.h"

namespace qz::indexation {

namespace {
constexpr char kUndefined[] = "Не определено";
}

int32_t plainState(int32_t kerr) {
  // Any code of 100 or more loses the corrected offset: 115 reads 15, 220 reads 120 and 100 reads
  // 0.
  return kerr > 99 ? kerr - kCorrected : kerr;
}

bool isCorrected(int32_t kerr) {
  return kerr >= kCorrected;
}

const char* stateText(int32_t kerr) {
  switch (plainState(kerr)) {
    case stOk:
      return "Ок";
    case stPositionGrade:
    case stEmployeeGrade:
      return "Ошибка в ШтР.\n Нет разряда";
    case stPositionActivity:
    case stEmployeeActivity:
      return "Ошибка в ШтР.\n Нет вида деятельности";
    case stPositionPaySystem:
    case stEmployeePaySystem:
      return "Ошибка в ШтР.\n Нет системы оплаты";
    case stNoSalaryOrRates:
      return "Ошибка в ШтР.\n Нет оклада или ставки или сверхштатная";
    case stPayrollMismatch:
      return "Ошибка в ЛС Зарплата.\n Данные ЛС не соответствуют ШтР";
    case stNothingToChange:
      return "Ошибка контроля выгрузки.";
    case stTransferOrder:
      return "Ошибка имеет не обработанный приказ перевода.\nИзменение можно проводить только после обработки приказа";
    case stNoNewRate:
      return "Ошибка нет нового оклада";
    case stHiredLater:
      return "Ошибка принят поже даты внесения изменений";
    case stFromPayroll:
      return "Ошибка в ШтР.\n Нет данных. Информация взята из ЛС Зарплаты";
    case stPayrollChangedAfter:
      return "Ошибка в ЛС Зарплата.\n Изменения ЛС после даты внесения изменений";
    case stRateCut:
      return "Новая ставка меньше прежней";
    case stPlaceHeldByOther:
      return "Ошибка в ШтР.\n Место на дату индексации занято другим сотрудником";
    case stNoVersionAtDate:
      return "Ошибка в ШтР.\n Нет версии штатной единицы на дату индексации";
    case stAddedByChoice:
      return "Нет данных. Добавлен выбором. Информация взята из ЛС Зарплаты";
    // 220 reads as 120 once 100 is taken off.
    case stDismissedAfterBoundary - kCorrected:
    case stDismissedAfterBoundary:
      return "Сотрудник уволен после указанной даты. ";
    default:
      return kUndefined;
  }
}

bool correctable(int32_t kerr) {
  return correctable(kerr, RowLayout::staffing);
}

const char* stateText(int32_t kerr, RowLayout layout) {
  if (layout == RowLayout::arrangement && plainState(kerr) == stMovedAfter)
    return "Ошибка в ШтР.\n Имеет пиказ движения после даты внесения изменений";
  return stateText(kerr);
}

bool correctable(int32_t kerr, RowLayout layout) {
  // Compares the text's contents with the undefined text, so every code stateText has no case for
  // is refused, and 17 is refused although it has a text. Example: 121 reads 21, which is not
  // correctable on the staffing layout but is on the arrangement.
  return plainState(kerr) != stTransferOrder && std::string_view(stateText(kerr, layout)) != kUndefined;
}

int32_t markedCorrected(int32_t kerr) {
  return kerr < kCorrected ? kerr + kCorrected : kerr;
}

void setDefaultMarks(IndexListRow& row) {
  if (row.isEmployee()) {
    const bool good = row.kerr == stOk;
    row.cbkor[kMarkStaffing] = good ? 1 : 0;
    // At 220 an employee keeps only the payroll mark, since the staffing mark needs state 0.
    row.cbkor[kMarkPayroll] = good || row.kerr == stDismissedAfterBoundary ? 1 : 0;
  } else {
    row.cbkor[kMarkStaffing] = row.isPosition() && row.kerr == stOk ? 1 : 0;
    row.cbkor[kMarkPayroll] = 0;
  }
}

bool lowersPay(const IndexListRow& row) {
  // The difference sokl - nokl goes through compark::dzero before the sign test; a new rate of
  // zero or below never counts as lowering pay, which leaves that case to the no-new-rate state.
  return row.nokl > 0 && compark::dzero(row.sokl - row.nokl) > 0;
}

void settleRateState(IndexListRow& row) {
  if (row.kerr == stOk && row.nokl <= 0) {
    row.kerr = stNoNewRate;
  } else if ((row.kerr == stOk || row.kerr == stDismissedAfterBoundary) && lowersPay(row)) {
    row.kerr = stRateCut;
  }
  setDefaultMarks(row);
  // Catches rows whose marks came from a state the first branch left alone: an employee at 220
  // with NOKL 0 is not lowered, because lowersPay needs NOKL above 0. setDefaultMarks gives it the
  // payroll mark, and here it loses that mark and turns 18.
  if ((row.cbkor[kMarkStaffing] != 0 || row.cbkor[kMarkPayroll] != 0) && row.nokl <= 0) {
    row.cbkor = {0, 0};
    row.kerr = stNoNewRate;
  }
}

bool shownByFilters(const IndexListRow& row, const std::array<uint8_t, kFilterCount>& filters) {
  // A department heading is judged by its own filter alone; the state filters do not apply to it.
  if (row.isDepartment()) return filters[fDepartments] != 0;
  const Filter kind = row.isEmployee() ? fEmployees : row.stv == 0 ? fHeadings : fVacancies;
  if (!filters[kind]) return false;
  // Reads the stored code, not plainState: 0 is good, 1-99 are errors, and 100 or more, the stored
  // 220 included, counts as corrected.
  const Filter state = row.kerr == 0 ? fGood : row.kerr < kCorrected ? fErrors : fCorrected;
  return filters[state] != 0;
}

}  // namespace qz::indexation
