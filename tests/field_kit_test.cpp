// The field kit: how a typed date, amount or code is read, on real widgets (offscreen).
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <optional>

#include "forms/amount_field.h"
#include "forms/chooser_keys.h"
#include "forms/date_field.h"
#include "messages/messages.h"

// The PrintTo overloads sit in Qt's namespace so that gtest finds them by argument-dependent
// lookup and prints a QString as quoted text when an expectation fails.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}
// Dates print as day.month.year, the form the field reads, so a failing case shows the date as it
// would be typed.
inline void PrintTo(const QDate& date, std::ostream* out) {
  *out << date.toString("dd.MM.yyyy").toStdString();
}
QT_END_NAMESPACE

namespace {

using qz::DateReading;

// Each case runs readDateText and checks kind, date and reason together. Two-digit years fold into
// a century: 00, 26 and 37 give 20xx and 85 gives 1985, while 79 gives 2079 and fails the year
// check. 2037 is still taken, and 2038, 1899 and 1752 are refused with the year message.
TEST(FieldKit, DatesAreReadByOneSetOfRules) {
  // The reason is the exact message text and is empty for accepted and for empty input.
  struct Case {
    const char* text;
    DateReading::Kind kind;
    QDate date;
    const char* reason;
  };
  // A day past the month's end but at most 31 gives kMoved with the clamped date and the day
  // message. 31.02.2026 and 29.02.2027 both become the 28th, while 2028 is a leap year and keeps
  // the 29th. Day 0 or 32 is refused outright, and with 32.13 the day is reported before the
  // month. Trailing letters or a three-digit year fail the format, not a range check.
  const Case cases[] = {
      {"15.06.2025", DateReading::kDate, {2025, 6, 15}, ""},
      {" 1/2/2026 ", DateReading::kDate, {2026, 2, 1}, ""},
      {"01.01.37", DateReading::kDate, {2037, 1, 1}, ""},
      {"01.01.79", DateReading::kBad, {}, "Ошибка в дате: год !"},  // 2079: past what the columns hold
      {"01.01.26", DateReading::kDate, {2026, 1, 1}, ""},
      {"01.01.00", DateReading::kDate, {2000, 1, 1}, ""},
      {"01.01.85", DateReading::kDate, {1985, 1, 1}, ""},
      {"", DateReading::kEmpty, {}, ""},
      {"   ", DateReading::kEmpty, {}, ""},
      // A day past the month's end is not moved silently.
      {"31.02.2026", DateReading::kMoved, {2026, 2, 28}, "Ошибка в дате: день !"},
      {"29.02.2027", DateReading::kMoved, {2027, 2, 28}, "Ошибка в дате: день !"},
      {"29.02.2028", DateReading::kDate, {2028, 2, 29}, ""},
      {"32.13.2026", DateReading::kBad, {}, "Ошибка в дате: день !"},
      {"00.05.2026", DateReading::kBad, {}, "Ошибка в дате: день !"},
      {"12.13.2026", DateReading::kBad, {}, "Ошибка в дате: месяц !"},
      {"01.12.2026abc", DateReading::kBad, {}, "Дата набрана неверно: нужно дд.мм.гггг"},
      {"abc", DateReading::kBad, {}, "Дата набрана неверно: нужно дд.мм.гггг"},
      {"01.12.202", DateReading::kBad, {}, "Дата набрана неверно: нужно дд.мм.гггг"},
      {"01.01.2038", DateReading::kBad, {}, "Ошибка в дате: год !"},
      {"31.12.1899", DateReading::kBad, {}, "Ошибка в дате: год !"},
      {"14.09.1752", DateReading::kBad, {}, "Ошибка в дате: год !"},
  };
  for (const Case& c : cases) {
    // The case text labels any failure raised inside this pass of the loop.
    SCOPED_TRACE(c.text);
    const DateReading r = qz::readDateText(QString::fromUtf8(c.text));
    EXPECT_EQ(r.kind, c.kind);
    // For kBad and kEmpty the date must be the invalid default QDate, so a refused text never
    // carries a date.
    EXPECT_EQ(r.date, c.date);
    EXPECT_EQ(r.reason, QString::fromUtf8(c.reason));
  }
}

// A text is either read whole into a value or refused with a reason. Nothing is taken from the
// part before a bad character.
TEST(FieldKit, AmountsAreTakenWholeOrRefused) {
  struct Case {
    const char* text;
    qz::AmountRule rule;
    // nullopt means the text must be refused.
    std::optional<double> value;
  };
  // Decimal comma and point both work, and a leading separator reads ",5" as 0.5. Any blank
  // inside, letters, a tab or a line break refuse the text. Under the salary rule a minus sign,
  // zero, empty text and overflow are refused too, and so is "100.005" with its third place. The
  // grade rule reads empty as 0 and refuses 1.5 and 100. The rule built in place is the only one
  // here that takes "-12.5".
  const Case cases[] = {
      {"25000", qz::kSalaryRule, 25000},
      {" 12500,50 ", qz::kSalaryRule, 12500.5},
      {"0.5", qz::kStaffUnitsRule, 0.5},
      {"0,3333", qz::kStaffUnitsRule, 0.3333},
      {",5", qz::kStaffUnitsRule, 0.5},
      {"abc", qz::kSalaryRule, std::nullopt},
      {"12 5OO", qz::kSalaryRule, std::nullopt},
      {"12 500", qz::kSalaryRule, std::nullopt},
      {"25000р", qz::kSalaryRule, std::nullopt},
      {"210\n5", qz::kSalaryRule, std::nullopt},
      {"210\t5", qz::kSalaryRule, std::nullopt},
      {"-5000", qz::kSalaryRule, std::nullopt},
      {"-0,5", qz::kStaffUnitsRule, std::nullopt},
      {"0", qz::kSalaryRule, std::nullopt},
      {"", qz::kSalaryRule, std::nullopt},
      {"", qz::kGradeRule, 0},
      {"99999999999999999999999", qz::kSalaryRule, std::nullopt},
      {"0000000000012", qz::kSalaryRule, 12},
      {"100.005", qz::kSalaryRule, std::nullopt},
      {"1.5", qz::kGradeRule, std::nullopt},
      {"100", qz::kGradeRule, std::nullopt},
      {"-", qz::kSalaryRule, std::nullopt},
      {".", qz::kSalaryRule, std::nullopt},
      {"1.2.3", qz::kSalaryRule, std::nullopt},
      {"-12.5", qz::AmountRule{10, 2, true, true}, -12.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const qz::AmountReading r = qz::readAmountText(QString::fromUtf8(c.text), c.rule);
    EXPECT_EQ(r.value, c.value);
    // The reason is empty exactly when a value came back, so every refusal carries a message.
    // Streaming it shows that message when the line fails.
    EXPECT_EQ(r.reason.isEmpty(), c.value.has_value()) << r.reason.toStdString();
  }
  // Field text uses a point. Staff units keep up to four places and at least two, so 1 shows as
  // 1.00. The salary rule rounds to two places, so 195.666 gives 195.67.
  EXPECT_EQ(qz::amountFieldText(0.3333, qz::kStaffUnitsRule), "0.3333");
  EXPECT_EQ(qz::amountFieldText(1, qz::kStaffUnitsRule), "1.00");
  EXPECT_EQ(qz::amountFieldText(195.666, qz::kSalaryRule), "195.67");
}

// A shown, active dialog holds a DateField and a plain QLineEdit that can take focus away, since
// the field reads its text when focus leaves it. Messages raised while scripted_ lives are read
// back through loggedTexts.
class FieldKitWidgets : public ::testing::Test {
 protected:
  FieldKitWidgets() {
    auto* lay = new QVBoxLayout(&form_);
    lay->addWidget(date_ = new qz::DateField);
    lay->addWidget(other_ = new QLineEdit);
    form_.show();
    QApplication::setActiveWindow(&form_);
    QVERIFY(QTest::qWaitForWindowActive(&form_));
  }
  QDialog form_;
  qz::DateField* date_;
  QLineEdit* other_;
  qz::messages::ScriptedScope scripted_;
};

// Text typed over a full selection replaces the old date entirely, and Return commits it.
TEST_F(FieldKitWidgets, TypingOverASelectedDateGivesTheDateTyped) {
  date_->setDate(QDate(2024, 1, 1));
  date_->setFocus();
  date_->selectAll();
  QTest::keyClicks(date_, "15.06.2025");
  QTest::keyClick(date_, Qt::Key_Return);
  EXPECT_EQ(date_->date(), QDate(2025, 6, 15));
}

// dateChanged fires on each setDate and on Delete. The record therefore lists both set dates, the
// invalid date of the emptied optional field and today's date for the required one.
TEST_F(FieldKitWidgets, DeleteEmptiesAnOptionalDateAndGivesARequiredOneToday) {
  std::vector<QDate> announced;
  QObject::connect(date_, &qz::DateField::dateChanged, [&](const QDate& d) { announced.push_back(d); });
  date_->setDate(QDate(2024, 3, 15));
  date_->setFocus();
  QTest::keyClick(date_, Qt::Key_Delete);
  EXPECT_TRUE(date_->isEmpty());
  // Once the field is required, Delete cannot leave it empty and puts today's date in.
  date_->setRequired(true);
  date_->setDate(QDate(2024, 3, 15));
  QTest::keyClick(date_, Qt::Key_Delete);
  EXPECT_EQ(date_->date(), QDate::currentDate());
  EXPECT_EQ(announced, (std::vector<QDate>{QDate(2024, 3, 15), QDate(), QDate(2024, 3, 15), QDate::currentDate()}));
}

// Leaving a required field with unreadable text keeps its last good date. The reason is logged
// with the field name in parentheses on a second line. The year 1752 fails the year range, not the
// format.
TEST_F(FieldKitWidgets, ARequiredDateRefusesUnreadableTextAndKeepsItsLastDate) {
  date_->setRequired(true);
  date_->setFieldName("Дата просмотра");
  date_->setDate(QDate(2024, 3, 15));
  date_->setFocus();
  date_->selectAll();
  QTest::keyClicks(date_, "14.09.1752");
  // Moving focus away is what makes the field read the typed text.
  other_->setFocus();
  EXPECT_EQ(date_->date(), QDate(2024, 3, 15));
  EXPECT_EQ(qz::messages::loggedTexts(), (std::vector<std::string>{"Ошибка в дате: год !\n(Дата просмотра)"}));
}

// check(out, needed) reads the current text. It refuses empty text only when needed is true, and
// it refuses a moved day while leaving the moved date shown. On every refusal it puts focus back
// on the field.
TEST_F(FieldKitWidgets, ACheckShowsTheMovedDayNamesTheFieldAndFocusesIt) {
  date_->setFieldName("Дата приказа");
  struct Case {
    const char* text;
    bool needed;
    bool accepted;
    const char* shown;
    const char* message;
  };
  const Case cases[] = {
      {"31.02.2026", true, false, "28.02.2026", "Ошибка в дате: день !\n(Дата приказа)"},
      {"", true, false, "", "Не заполнены поля :\n(Дата приказа)"},
      {"", false, true, "", nullptr},
      {"abc", false, false, "abc", "Дата набрана неверно: нужно дд.мм.гггг\n(Дата приказа)"},
      {"28.02.2026", true, true, "28.02.2026", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A scope per case, so each case's log holds only its own message.
    qz::messages::ScriptedScope scope;
    date_->setText(QString::fromUtf8(c.text));
    // Focus is moved off first, so the focus check on refusal proves that check() brought it back.
    other_->setFocus();
    // out starts at a date no case reads, so a missing write would show. For the empty accepted
    // case it must become the invalid date that readDateText gives for empty text.
    QDate out(2000, 1, 1);
    EXPECT_EQ(date_->check(out, c.needed), c.accepted);
    EXPECT_EQ(date_->text(), QString::fromUtf8(c.shown));
    if (c.accepted) {
      EXPECT_EQ(out, qz::readDateText(c.shown).date);
      EXPECT_TRUE(qz::messages::loggedTexts().empty());
    } else {
      EXPECT_EQ(qz::messages::loggedTexts(), (std::vector<std::string>{c.message}));
      EXPECT_EQ(QApplication::focusWidget(), date_);
    }
  }
}

// The AmountField goes into the form's layout, and the form owns it. A refused check leaves out
// untouched at -1 and logs the text in quotes with the field name. After setValue the same check
// accepts and writes the value.
TEST_F(FieldKitWidgets, AnAmountCheckNamesTheFieldAndFocusesIt) {
  auto& amount = *new qz::AmountField;
  form_.layout()->addWidget(&amount);
  amount.show();
  amount.setFieldName("Оклад");
  amount.setRule(qz::kSalaryRule);
  amount.setText("abc");
  other_->setFocus();
  double out = -1;
  EXPECT_FALSE(amount.check(out));
  EXPECT_EQ(out, -1);
  EXPECT_EQ(qz::messages::loggedTexts(), (std::vector<std::string>{"Не число: «abc»\n(Оклад)"}));
  EXPECT_EQ(QApplication::focusWidget(), &amount);
  amount.setValue(777);
  EXPECT_TRUE(amount.check(out));
  EXPECT_EQ(out, 777);
}

// openChooserOn opens the chooser on Space, F3, a double-click and the button, four openings in
// all, and the field keeps F3 from the window action. A letter just types. Once the field is
// disabled, neither the button nor a double-click opens the chooser.
TEST_F(FieldKitWidgets, ACodeFieldOpensItsChooserByEveryKeyAndOnlyWhenEnabled) {
  int opened = 0;
  int windowF3 = 0;
  auto* button = new QToolButton;
  form_.layout()->addWidget(button);
  // A window action on F3 (search, filter) must not take the key from the field.
  auto* search = new QAction(&form_);
  search->setShortcut(Qt::Key_F3);
  form_.addAction(search);
  QObject::connect(search, &QAction::triggered, [&] { ++windowF3; });
  qz::openChooserOn(
      other_, [&] { ++opened; }, button);
  other_->setFocus();
  QTest::keyClick(other_, Qt::Key_Space);
  QTest::keyClick(other_, Qt::Key_F3);
  QTest::mouseDClick(other_, Qt::LeftButton);
  button->click();
  EXPECT_EQ(opened, 4);
  EXPECT_EQ(windowF3, 0);
  QTest::keyClick(other_, Qt::Key_A);
  EXPECT_EQ(opened, 4);
  other_->setEnabled(false);
  button->click();
  QTest::mouseDClick(other_, Qt::LeftButton);
  EXPECT_EQ(opened, 4);
}

}  // namespace
