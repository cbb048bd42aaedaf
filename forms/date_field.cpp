/*
 * Implements the single date parser and the DateField built on it. DateField reads its text in
 * three places: date() for a quiet read, confirm() when editing finishes, and check() for a save.
 * announce() is the only emitter of dateChanged and keeps shown_ as the last date sent, so
 * setDate, clear and confirm emit only on a real change. refuseField and fieldMessage are shared
 * with the amount fields.
 */
#include "forms/date_field.h"

#include <QKeyEvent>
#include <QRegularExpression>

#include "messages/messages.h"

namespace qz {
namespace {

const char* const kDayMessage = "Ошибка в дате: день !";
const char* const kMonthMessage = "Ошибка в дате: месяц !";
const char* const kYearMessage = "Ошибка в дате: год !";
const char* const kShapeMessage = "Дата набрана неверно: нужно дд.мм.гггг";

DateReading refused(const char* reason) {
  return {DateReading::kBad, {}, QString::fromUtf8(reason)};
}

}  // namespace

DateReading readDateText(const QString& text, const DateRange& range) {
  const QString t = text.trimmed();
  if (t.isEmpty()) return {};
  // Whole text only: a date followed by anything else is not this date.
  static const QRegularExpression shape(QStringLiteral("^(\\d{1,2})[./](\\d{1,2})[./](\\d{2}|\\d{4})$"));
  const QRegularExpressionMatch m = shape.match(t);
  if (!m.hasMatch()) return refused(kShapeMessage);
  const int day = m.captured(1).toInt();
  const int month = m.captured(2).toInt();
  int year = m.captured(3).toInt();
  // Example: "1.2.79" gives 2079 and "1.2.80" gives 1980.
  if (m.captured(3).size() == 2) year += year < 80 ? 2000 : 1900;
  if (day < 1 || day > 31) return refused(kDayMessage);
  if (month < 1 || month > 12) return refused(kMonthMessage);
  const QDate first(year, month, 1);
  // Year and month are tested through the month's first day, so with the default range
  // "30.02.2037" passes here and gets the moved reading below rather than the year message.
  if (first < QDate(range.first.year(), range.first.month(), 1) || first > range.last) return refused(kYearMessage);
  // The moved reading carries the month's last day, for example 28.02.2037, together with the day
  // message.
  if (day > first.daysInMonth()) return {DateReading::kMoved, QDate(year, month, first.daysInMonth()), kDayMessage};
  const QDate date(year, month, day);
  // The exact check catches a range that starts mid-month: an earlier day of that month passes the
  // month test above but is refused here.
  if (date < range.first || date > range.last) return refused(kYearMessage);
  return {DateReading::kDate, date, {}};
}

QString fieldMessage(const QString& reason, const QString& name) {
  // Example: reason R and name N give R, a line break, then "(N)". An empty name leaves the reason
  // alone.
  return name.isEmpty() ? reason : reason + QStringLiteral("\n(") + name + QLatin1Char(')');
}

void refuseField(QWidget* field, const QString& message) {
  // The message is shown first; then the focus and selection go to the field so the clerk can
  // retype at once.
  ShowBox(1, nullptr, message.toStdString());
  field->setFocus();
  if (auto* line = qobject_cast<QLineEdit*>(field)) line->selectAll();
}

DateField::DateField(QWidget* parent) : QLineEdit(parent) {
  setMaxLength(10);
  setPlaceholderText(QStringLiteral("дд.мм.гггг"));
  connect(this, &QLineEdit::editingFinished, this, &DateField::confirm);
}

void DateField::setDate(const QDate& date) {
  // A date outside the field's range is shown and announced as empty, the same as an invalid date.
  const bool holds = date.isValid() && date >= range_.first && date <= range_.last;
  setText(holds ? date.toString(QStringLiteral("dd.MM.yyyy")) : QString());
  announce(holds ? date : QDate());
}

QDate DateField::date() const {
  const DateReading r = readDateText(text(), range_);
  return r.kind == DateReading::kDate ? r.date : QDate();
}

void DateField::clear() {
  // A required field is refilled with today's date instead of being emptied, and setDate announces
  // it.
  if (required_) {
    setDate(QDate::currentDate());
    return;
  }
  QLineEdit::clear();
  announce(QDate());
}

bool DateField::check(QDate& out, bool needed) {
  const DateReading r = readDateText(text(), range_);
  switch (r.kind) {
    case DateReading::kDate:
      out = r.date;
      return true;
    case DateReading::kEmpty:
      // An empty field passes only when neither the caller nor the field requires a date.
      if (!needed && !required_) {
        out = QDate();
        return true;
      }
      refuseField(this, fieldMessage(QStringLiteral("Не заполнены поля :"), name_));
      return false;
    case DateReading::kMoved:
      // The clerk sees the day the month ends on before anything is saved.
      setText(r.date.toString(QStringLiteral("dd.MM.yyyy")));
      [[fallthrough]];
    case DateReading::kBad:
      break;
  }
  // kMoved and kBad both end here, refused with the reading's own reason.
  refuseField(this, fieldMessage(r.reason, name_));
  return false;
}

void DateField::keyPressEvent(QKeyEvent* event) {
  // Delete with no modifiers empties the whole field through clear(), so a required field takes
  // today's date. A read-only field leaves Delete to QLineEdit.
  if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier && !isReadOnly()) {
    clear();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

void DateField::confirm() {
  // The message box of a refusal takes the focus, which finishes the editing once more.
  if (confirming_) return;
  confirming_ = true;
  const DateReading r = readDateText(text(), range_);
  if (r.kind == DateReading::kDate) {
    announce(r.date);
  } else if (r.kind == DateReading::kEmpty) {
    clear();
  } else if (required_) {
    // Falls back to the last announced date, or to today when none was announced.
    const QDate back = shown_.isValid() ? shown_ : QDate::currentDate();
    ShowBox(1, nullptr, fieldMessage(r.reason, name_).toStdString());
    setDate(back);
  }
  confirming_ = false;
}

void DateField::announce(const QDate& date) {
  // shown_ keeps repeated announcements of the same date silent.
  if (date == shown_) return;
  shown_ = date;
  emit dateChanged(date);
}

QString dateText(db::Date date) {
  return qdateOf(date).toString(QStringLiteral("dd.MM.yyyy"));
}

QDate qdateOf(db::Date date) {
  int y = 0, m = 0, d = 0;
  date.toYmd(y, m, d);
  return QDate(y, m, d);
}

// Only the year, month and day pass over.
db::Date dbDateOf(const QDate& date) {
  return db::Date::fromYmd(date.year(), date.month(), date.day());
}

}  // namespace qz
