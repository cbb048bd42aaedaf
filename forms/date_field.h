#pragma once
// The date field of the forms. A QDateEdit cannot hold "no date", so a DateField keeps its
// minimum date, 30.12.1899 (day zero of the stored date-time values), as the empty value and
// shows it blank. The form bases clear any QDateEdit by setting it to its minimum date.
#include <QDate>
#include <QDateEdit>
#include <QString>

#include "db/value.h"

namespace qz {

class DateField : public QDateEdit {
  Q_OBJECT
 public:
  static QDate emptyDate() { return QDate(1899, 12, 30); }

  explicit DateField(QWidget* parent = nullptr);

  bool isEmpty() const { return date() == minimumDate(); }
  void clear() override;
  // An invalid date empties the field.
  void setDateOrEmpty(const QDate& value);
  // The date, or an invalid QDate when empty.
  QDate dateOrNull() const { return isEmpty() ? QDate() : date(); }
};

// Empties a date field: its minimum date is its "no date".
void clearDateField(QDateEdit* field);

// A database date as the screens show and take it: "dd.mm.yyyy", and the QDate of the fields.
QString dateText(db::Date date);
QDate qdateOf(db::Date date);
db::Date dbDateOf(const QDate& date);  // of a valid date

}  // namespace qz
