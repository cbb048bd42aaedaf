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

QString dateText(db::Date date) {
  return qdateOf(date).toString(QStringLiteral("dd.MM.yyyy"));
}

QDate qdateOf(db::Date date) {
  int y = 0, m = 0, d = 0;
  date.toYmd(y, m, d);
  return QDate(y, m, d);
}

db::Date dbDateOf(const QDate& date) {
  return db::Date::fromYmd(date.year(), date.month(), date.day());
}

}  // namespace qz
