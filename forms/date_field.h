#pragma once
// The date field of every screen: a line where the clerk types "дд.мм.гггг". What is typed is read
// by one parser (readDateText) with one set of rules, so a date means the same on every screen.
// Delete empties the field; a field that may not stay empty (a view date) takes today's date
// instead, so the screen never works with a date the program cannot hold.
#include <QDate>
#include <QLineEdit>
#include <QString>

#include "db/value.h"

namespace qz {

// The dates a field may hold: what the stored columns and the working date can carry.
struct DateRange {
  QDate first{1900, 1, 1};
  QDate last{2037, 12, 31};
};

struct DateReading {
  enum Kind { kEmpty, kDate, kMoved, kBad };
  Kind kind = kEmpty;
  QDate date;      // kDate: the date; kMoved: the day moved back to the month's last day
  QString reason;  // kMoved, kBad: the message ("Ошибка в дате: день !" and the like)
};

// "д.м.гг" or "дд.мм.гггг" with "." or "/" between; two-digit years 00..79 are 20yy, 80..99 are
// 19yy; nothing may follow the year. A day past the month's end is not taken: the reading says
// which day the month ends on. A date outside the range is refused with the year message.
DateReading readDateText(const QString& text, const DateRange& range = {});

class DateField : public QLineEdit {
  Q_OBJECT
 public:
  explicit DateField(QWidget* parent = nullptr);

  // The name the messages give the field ("Дата приказа").
  void setFieldName(const QString& name) { name_ = name; }
  const QString& fieldName() const { return name_; }
  void setRange(const DateRange& range) { range_ = range; }
  // A required field is never left empty or unreadable: emptied, it takes today's date; an
  // unreadable text is refused and the last good date comes back.
  void setRequired(bool required) { required_ = required; }

  // Shows a date; an invalid QDate empties the field.
  void setDate(const QDate& date);
  // The date the text reads as; an invalid QDate when the field is empty or unreadable.
  QDate date() const;
  bool isEmpty() const { return text().trimmed().isEmpty(); }
  void clear();

  // Reads the field for a save. A refusal (unreadable text, a moved day, which is then shown, or an
  // empty field when `needed`) is shown naming the field, the focus goes to the field and the result
  // is false. On success `out` is the date, or an invalid QDate for an empty optional field.
  bool check(QDate& out, bool needed);

 signals:
  // A new date was typed and confirmed (Enter or leaving the field), or set by the program;
  // an invalid QDate when the field was emptied.
  void dateChanged(const QDate& date);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void confirm();
  void announce(const QDate& date);

  QString name_;
  DateRange range_;
  bool required_ = false;
  bool confirming_ = false;
  QDate shown_;  // the date last announced
};

// The refusal of a typed field: the message, then the focus on the field, its text selected.
void refuseField(QWidget* field, const QString& message);
// The message naming a field: the reason, then the field's name in brackets on its own line.
QString fieldMessage(const QString& reason, const QString& name);

// A database date as the screens show and take it: "dd.mm.yyyy", and the QDate of the fields.
QString dateText(db::Date date);
QDate qdateOf(db::Date date);
db::Date dbDateOf(const QDate& date);  // of a valid date

}  // namespace qz
