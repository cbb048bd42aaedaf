// Messages, month names, amounts in words and rounding of the host context class.
#include <QString>
#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <string_view>

#include "common/compark.h"
#include "messages/messages.h"

namespace qz {
namespace {

// Characters, not bytes: callers get lengths in the one-byte-per-character sense of the records.
int charCount(const std::string& utf8) {
  // Counts each byte that is not a UTF-8 continuation byte (10xxxxxx), so "Ноль", eight bytes,
  // counts as 4.
  int n = 0;
  for (unsigned char c : utf8)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// Goes through QString because a Cyrillic first letter spans two bytes, which a byte-wise toupper
// cannot change.
std::string capitalized(std::string_view word) {
  QString w = QString::fromUtf8(word.data(), static_cast<qsizetype>(word.size()));
  if (!w.isEmpty()) w[0] = w[0].toUpper();
  return w.toStdString();
}

constexpr int kMaxDecimals = 400;  // past the last digit a double can carry

// Digits in a fixed format that does not follow the process locale (Qt sets it from the user's).
std::string fixed(double value, int decimals) {
  decimals = std::clamp(decimals, 0, kMaxDecimals);
  // The largest double in fixed form needs 309 integer digits plus a sign and a point, so 330
  // spare bytes hold it with the clamped decimals.
  std::string buf(static_cast<std::size_t>(decimals) + 330, '\0');  // 309 integer digits at most
  const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed, decimals);
  // A failed conversion yields an empty text, which summa rejects as having no point.
  buf.resize(r.ec == std::errc() ? static_cast<std::size_t>(r.ptr - buf.data()) : 0);
  return buf;
}

constexpr const char* kHundreds[] = {"",         "сто ",      "двести ",  "триста ",    "четыреста ",
                                     "пятьсот ", "шестьсот ", "семьсот ", "восемьсот ", "девятьсот "};
constexpr const char* kTens[] = {
    "",          "", "двадцать ", "тридцать ", "сорок ", "пятьдесят ", "шестьдесят ", "семьдесят ", "восемьдесят ",
    "девяносто "};
constexpr const char* kTeens[] = {"десять ",     "одиннадцать ", "двенадцать ", "тринадцать ",   "четырнадцать ",
                                  "пятнадцать ", "шестнадцать ", "семнадцать ", "восемнадцать ", "девятнадцать "};
constexpr const char* kUnits[] = {"",      "один ",  "два ",  "три ",    "четыре ",
                                  "пять ", "шесть ", "семь ", "восемь ", "девять "};
// Group words from the thousands up; the thousands decline as a feminine noun.
constexpr const char* kGroupStems[] = {"", "тысяч", "миллион", "миллиард", "триллион", "квадриллион"};

// 0: the form after 1 (not 11), 1: after 2-4 (not 12-14), 2: otherwise.
int numberForm(int tens, int units) {
  // Teens take the third form: 11 and 13 give 2, while 21 gives 0 and 23 gives 1.
  if (tens == 1) return 2;
  if (units == 1) return 0;
  if (units >= 2 && units <= 4) return 1;
  return 2;
}

std::string groupWord(int group, int tens, int units) {
  const std::string stem = kGroupStems[group];
  const int form = numberForm(tens, units);
  // Thousands become тысяча, тысячи or тысяч; larger groups become миллион, миллиона or миллионов.
  if (group == 1) return stem + (form == 0 ? "а " : form == 1 ? "и " : " ");
  return stem + (form == 0 ? " " : form == 1 ? "а " : "ов ");
}

class WordWriter {
 public:
  // Empty pieces are skipped, so the first word actually written is the one capitalized.
  void add(std::string_view word) {
    if (word.empty()) return;
    out_ += out_.empty() ? capitalized(word) : std::string(word);
  }
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
};

// Keeps the rouble part to 18 digits, the most zahls accepts.
constexpr double kMaxAmount = 9.99e17;

}  // namespace

int compark::armerr(const std::string& text) {
  return ShowBox(2, nullptr, text);
}

int compark::armerr(int kind, const std::string& text) {
  return ShowBox(kind, nullptr, text);
}

int compark::armerr(int kind, const char* text) {
  return ShowBox(kind, nullptr, text ? std::string(text) : std::string());
}

int compark::armerr(int kind, const char* caption, const std::string& text) {
  return ShowBox(kind, caption, text);
}

std::string compark::getWriteMonthM(int month, int grammaticalCase) {
  static constexpr const char* kNames[2][12] = {{"ЯНВАРЬ", "ФЕВРАЛЬ", "МАРТ", "АПРЕЛЬ", "МАЙ", "ИЮНЬ", "ИЮЛЬ", "АВГУСТ",
                                                 "СЕНТЯБРЬ", "ОКТЯБРЬ", "НОЯБРЬ", "ДЕКАБРЬ"},
                                                {"ЯНВАРЯ", "ФЕВРАЛЯ", "МАРТА", "АПРЕЛЯ", "МАЯ", "ИЮНЯ", "ИЮЛЯ",
                                                 "АВГУСТА", "СЕНТЯБРЯ", "ОКТЯБРЯ", "НОЯБРЯ", "ДЕКАБРЯ"}};
  // A month outside 1..12 gives the error word; grammaticalCase 1 picks the genitive row, and
  // every other value picks the nominative row.
  if (month < 1 || month > 12) return "ОШИБКА";
  return kNames[grammaticalCase == 1 ? 1 : 0][month - 1];
}

std::string compark::getWriteMonth(double date, int grammaticalCase) {
  using namespace std::chrono;
  // Rejects NaN, infinities and values whose day count would not fit the int cast or the chrono
  // calendar.
  if (!std::isfinite(date) || std::fabs(date) > 3e6) return getWriteMonthM(0, grammaticalCase);
  const sys_days epoch = sys_days(year(1899) / December / 30);
  // trunc moves toward zero, so 0.7 and -0.7 both land on the epoch day itself.
  const year_month_day ymd(epoch + days(static_cast<int>(std::trunc(date))));
  return getWriteMonthM(static_cast<int>(static_cast<unsigned>(ymd.month())), grammaticalCase);
}

int compark::summa(double amount, std::string& out) {
  out.clear();
  // Written as a negated range so that NaN fails too; amounts between -1 and 0 pass here and are
  // sorted by their printed text below.
  if (!(amount > -1 && amount <= kMaxAmount)) return -1;
  std::string printed = fixed(amount, 2);
  // -0.0 and tiny negative amounts print as "-0.00": that is zero, any other negative is refused.
  if (printed.starts_with('-')) {
    if (printed != "-0.00") return -1;
    printed.erase(0, 1);
  }
  const std::size_t point = printed.find('.');
  // Requires at least one rouble digit and exactly two kopeck digits after the point.
  if (point == std::string::npos || point < 1 || printed.size() != point + 3) return -1;
  const std::string roubles = printed.substr(0, point);
  const std::string kopecks = printed.substr(point + 1);

  // Decided by the printed digits, so 0.999 reads as one rouble, not zero.
  if (roubles == "0") {
    out = "Ноль рублей ";
  } else {
    if (zahls(roubles, out) < 0) return -1;
    // Example: 21.50 gives roubles 21, tens 2, units 1 and so form 0, while kopecks 50 give form
    // 2, so out becomes "Двадцать один рубль  50 копеек ".
    const int units = roubles.back() - '0';
    const int tens = roubles.size() > 1 ? roubles[roubles.size() - 2] - '0' : 0;
    static constexpr const char* kRoubleWords[] = {"рубль  ", "рубля  ", "pублей "};
    out += kRoubleWords[numberForm(tens, units)];
  }
  static constexpr const char* kKopeckWords[] = {" копейка", " копейки", " копеек "};
  out += kopecks;
  out += kKopeckWords[numberForm(kopecks[0] - '0', kopecks[1] - '0')];
  return charCount(out);
}

int compark::zahls(const std::string& digits, std::string& out) {
  out.clear();
  // The 18-character limit, sign included, allows at most six groups, one for each entry of
  // kGroupStems.
  if (digits.size() > 18) return -1;
  std::string_view number = digits;
  const bool negative = !number.empty() && number.front() == '-';
  if (negative) number.remove_prefix(1);
  if (number.find_first_not_of("0123456789") != std::string_view::npos) return -1;

  WordWriter words;
  if (negative) words.add("минус ");
  // Padded on the left to whole groups of three.
  const std::string padded = std::string((3 - number.size() % 3) % 3, '0') + std::string(number);
  const int groups = static_cast<int>(padded.size() / 3);
  for (int g = 0; g < groups; ++g) {
    const int group = groups - 1 - g;  // 0 units, 1 thousands, 2 millions ...
    const int h = padded[3 * g] - '0', t = padded[3 * g + 1] - '0', u = padded[3 * g + 2] - '0';
    words.add(kHundreds[h]);
    if (t == 1) {
      words.add(kTeens[u]);
    } else {
      words.add(kTens[t]);
      // Thousands are feminine, hence одна and две instead of один and два.
      if (group == 1 && (u == 1 || u == 2)) {
        words.add(u == 1 ? "одна " : "две ");
      } else {
        words.add(kUnits[u]);
      }
    }
    // A group of all zeros gets no group word, so 1000000 reads "Один миллион " with no тысяч.
    if (group > 0 && (h || t || u)) words.add(groupWord(group, t, u));
  }
  out = words.take();
  return charCount(out);
}

// The 0.0049 threshold treats anything under about half a kopeck as zero.
int compark::dzero(double value) {
  if (value >= 0.0049) return 1;
  if (value <= -0.0049) return -1;
  return 0;
}

void compark::ldsd(std::string& out, double value, int decimals) {
  decimals = std::clamp(decimals, 0, kMaxDecimals);
  // For 2 decimals the nudge is 1e-6: 2.675, stored as 2.67499..., becomes 2.675001 and prints as
  // 2.68.
  const double nudge = 0.001 * std::pow(10.0, -(decimals + 1));
  // The nudge moves a half that the double stores just below it over the line, away from zero.
  out = fixed(value + dzero(value) * nudge, decimals);
}

void compark::sldd(const std::string& text, double* value) {
  if (!value) return;
  std::string_view s = text;
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  // from_chars accepts neither leading space nor '+' and ignores the locale; text it cannot parse
  // sets the value to 0.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  double read = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), read);
  *value = r.ec == std::errc() ? read : 0;
}

void compark::rndd(double* value, int decimals) {
  // Zero is left alone; any other value is rounded by printing it through ldsd and reading the
  // text back with sldd.
  if (!value || *value == 0) return;
  std::string printed;
  ldsd(printed, *value, decimals);
  sldd(printed, value);
}

}  // namespace qz
