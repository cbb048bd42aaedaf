#pragma once
// Position correction: one version of one place edited, a new position header, or a new dated
// version of a place, written with its staffing unit, employee links and allowances in one
// transaction.
#include <QWidget>

#include "staffing/position_record.h"

namespace qz::staffing {

// Opens the correction form on the record with modes M1, M2. 1 when saved (the record then holds
// what was written), 0 when closed without saving, -1 when the record has no department (OWNER 0:
// "Нет подразделения" is shown and no form opens).
int CorrectPosition(Position& record, int m1, int m2, QWidget* parent = nullptr);

}  // namespace qz::staffing
