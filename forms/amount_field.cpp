/*
 * Parses typed amounts into doubles under an AmountRule and formats values back into field text.
 * readAmountText does every check and returns either a value or a reason. AmountField::check and
 * checkAmount only hand a refusal to refuseField, with the field's name added by fieldMessage, so
 * every amount field refuses the same texts in the same way.
 */
#include "forms/amount_field.h"

#include <QRegularExpression>

#include "forms/date_field.h"

namespace qz {
namespace {

AmountReading refused(const QString& reason) {
  return {std::nullopt, reason};
}

}  // namespace

AmountReading readAmountText(const QString& text, const AmountRule& rule) {
  const QString t = text.trimmed();
  // Empty text reads as 0, so it follows the zero rule: where zero is not allowed it is refused
  // with the unfilled-field message.
  if (t.isEmpty()) {
    if (!rule.zero) return refused(QStringLiteral("Не заполнены поля :"));
    return {0.0, {}};
  }
  // A lone "-" or "," matches the pattern but leaves both digit groups empty, so the next check
  // refuses it.
  static const QRegularExpression shape(QStringLiteral("^(-?)(\\d*)(?:[.,](\\d*))?$"));
  const QRegularExpressionMatch m = shape.match(t);
  const QString whole = m.captured(2);
  const QString fraction = m.captured(3);
  if (!m.hasMatch() || (whole.isEmpty() && fraction.isEmpty()))
    return refused(QStringLiteral("Не число: «%1»").arg(t.left(30)));
  // Leading zeros hold no digits of the value.
  qsizetype significant = whole.size();
  while (significant > 0 && whole[whole.size() - significant] == QLatin1Char('0')) --significant;
  // Example under kStaffUnitsRule (6 digits, 4 decimals): "0001234,5" counts 4 significant digits
  // and 1 decimal and passes. "12,34567" has 5 decimals and is refused.
  if (significant > rule.integerDigits || fraction.size() > rule.decimals) {
    const QString limit =
        rule.decimals > 0
            ? QStringLiteral("не больше %1 цифр до запятой и %2 после").arg(rule.integerDigits).arg(rule.decimals)
            : QStringLiteral("целое число, не больше %1 цифр").arg(rule.integerDigits);
    return refused(QStringLiteral("Слишком много цифр: ") + limit);
  }
  // The point replaces whichever separator was typed. The appended "0" keeps "5," readable as
  // "5.0". "-,5" becomes "0.50", and the sign is applied below.
  QString plain = (whole.isEmpty() ? QStringLiteral("0") : whole) + QLatin1Char('.') + fraction + QLatin1Char('0');
  double value = plain.toDouble();
  // Zero is tested before the sign, so "-0" reads as 0 wherever zero is allowed, even when
  // negatives are not.
  if (value == 0) {
    if (!rule.zero) return refused(QStringLiteral("Нужно число больше нуля"));
    return {0.0, {}};
  }
  if (!m.captured(1).isEmpty()) {
    if (!rule.negative) return refused(QStringLiteral("Число не может быть отрицательным"));
    value = -value;
  }
  return {value, {}};
}

QString amountFieldText(double value, const AmountRule& rule) {
  // Whole-number rules show the rounded value with no point.
  if (rule.decimals == 0) return QString::number(qRound64(value));
  // Decimals beyond the second show only when the value has them (0.3333 units, 1.00 unit).
  QString text = QString::number(value, 'f', rule.decimals);
  // Example with 4 decimals: 1.0 prints as "1.0000" and is trimmed to "1.00". 0.3333 stays as it
  // is, and trimming never goes below two decimals.
  const qsizetype point = text.indexOf(QLatin1Char('.'));
  while (text.size() - point - 1 > 2 && text.endsWith(QLatin1Char('0'))) text.chop(1);
  return text;
}

AmountField::AmountField(QWidget* parent) : QLineEdit(parent) {}

bool AmountField::check(double& out) {
  return checkAmount(this, rule_, name_, out);
}

// On a refusal `out` is left unchanged.
bool checkAmount(QLineEdit* field, const AmountRule& rule, const QString& name, double& out) {
  const AmountReading r = readAmountText(field->text(), rule);
  if (!r.value) {
    refuseField(field, fieldMessage(r.reason, name));
    return false;
  }
  out = *r.value;
  return true;
}

}  // namespace qz
