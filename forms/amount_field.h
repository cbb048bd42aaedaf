#pragma once
// The amount and rate fields of every screen: salaries, tariff rates, staff units, allowance
// values, grades. What is typed is read by one parser (readAmountText): a number is taken whole or
// refused with the field's name, never cut, joined or read as 0.
#include <QLineEdit>
#include <QString>
#include <optional>

namespace qz {

// What a field may hold.
struct AmountRule {
  int integerDigits = 10;  // before the decimal point
  int decimals = 2;        // after it
  bool negative = false;   // a value below 0 is allowed
  bool zero = true;        // 0 (and an empty field, which reads as 0) is allowed
};

// A salary or a tariff rate: money with kopecks, more than zero.
inline constexpr AmountRule kSalaryRule{10, 2, false, false};
// The same where a row may go without one: empty or 0 is none.
inline constexpr AmountRule kOptionalSalaryRule{10, 2, false, true};
// A number of staff units: up to four decimals, more than zero.
inline constexpr AmountRule kStaffUnitsRule{6, 4, false, false};
// The same where a row may go without them.
inline constexpr AmountRule kOptionalStaffUnitsRule{6, 4, false, true};
// A grade: a whole number up to 99; 0 means none.
inline constexpr AmountRule kGradeRule{2, 0, false, true};

struct AmountReading {
  std::optional<double> value;  // none when refused
  QString reason;               // why it was refused
};

// Digits with at most one "," or "." and a leading "-"; blanks around are dropped, blanks, tabs or
// line breaks inside refuse the text. An empty text reads as 0.
AmountReading readAmountText(const QString& text, const AmountRule& rule);

// Text of a value as the fields show it: the rule's decimals, a point, no grouping.
QString amountFieldText(double value, const AmountRule& rule);

class AmountField : public QLineEdit {
  Q_OBJECT
 public:
  explicit AmountField(QWidget* parent = nullptr);

  void setFieldName(const QString& name) { name_ = name; }
  const QString& fieldName() const { return name_; }
  void setRule(const AmountRule& rule) { rule_ = rule; }
  const AmountRule& rule() const { return rule_; }

  void setValue(double value) { setText(amountFieldText(value, rule_)); }

  // Reads the field for a save: a refusal is shown naming the field, the focus goes to the field
  // and the result is false.
  bool check(double& out);

 private:
  QString name_;
  AmountRule rule_;
};

// The same check for a plain line that holds a number.
bool checkAmount(QLineEdit* field, const AmountRule& rule, const QString& name, double& out);

}  // namespace qz
