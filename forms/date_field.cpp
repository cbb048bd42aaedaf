#include "forms/date_field.h"

namespace qz {

DateField::DateField(QWidget* parent) : QDateEdit(parent) {
  setMinimumDate(emptyDate());
  // The special text shows while the value is the minimum; a blank keeps the field empty-looking.
  setSpecialValueText(QStringLiteral(" "));
  setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
  setCalendarPopup(true);
  setDate(emptyDate());
}

void DateField::clear() {
  setDate(minimumDate());
}

void DateField::setDateOrEmpty(const QDate& value) {
  setDate(value.isValid() ? value : minimumDate());
}

void clearDateField(QDateEdit* field) {
  field->setDate(field->minimumDate());
}

}  // namespace qz
