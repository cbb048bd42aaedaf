#include "indexation/index_report.h"

#include <xlsxwriter.h>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QUrl>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "indexation/index_header.h"
#include "messages/messages.h"

namespace qz::indexation {
namespace {

constexpr int kColumns = 7;
enum Column { cFirst, cPosition, cThird, cTn, cRz, cOld, cNew };

// Widths in characters: room for the longest text, but a long name does not push the amounts off the screen.
constexpr double kWidthPadding = 2;
constexpr std::size_t kWidthCap = 60;

constexpr char kAmountFormat[] = "#,##0.00";
constexpr lxw_row_t kTitleRow = 0;

// What stands for the employee's name on a position row: its kind, told apart as the list screen does.
constexpr char kHeading[] = "[ЗАГОЛОВОК]";
constexpr char kVacant[] = "[ВАКАНТНАЯ]";
constexpr char kOccupied[] = "[ЗАНЯТА]";
constexpr char kAbolished[] = "[УПРАЗНЕНИЕ]";
// The kinds of a position line the arrangement's list keeps in NS (arrangement::LineKind).
enum LineKind : int32_t { lkVacant = 1, lkOccupied = 2, lkAbolished = 3 };

const char* positionKind(const IndexListRow& r, RowLayout layout) {
  if (layout == RowLayout::staffing) return r.stv != 0 ? kVacant : kHeading;
  switch (r.ns) {
    case lkVacant:
      return kVacant;
    case lkOccupied:
      return kOccupied;
    case lkAbolished:
      return kAbolished;
    default:
      return "";
  }
}

struct Section {
  const char* title;
  bool (*holds)(const IndexListRow&);
};

bool staffingMark(const IndexListRow& r) {
  return r.cbkor[kMarkStaffing] != 0;
}
bool payrollMark(const IndexListRow& r) {
  return r.cbkor[kMarkPayroll] != 0;
}

const Section kSections[] = {
    {"Изменения Штатной растановки и ЛС Зарплаты",
     [](const IndexListRow& r) { return staffingMark(r) && payrollMark(r); }},
    {"Изменения только Штатной растановки", [](const IndexListRow& r) { return staffingMark(r) && !payrollMark(r); }},
    {"Изменения только ЛС Зарплаты", [](const IndexListRow& r) { return !staffingMark(r) && payrollMark(r); }},
    {"Не изменялись", [](const IndexListRow& r) { return !staffingMark(r) && !payrollMark(r); }},
    {"Сформированый список в Зарплате для доначисления за предыдущий период",
     [](const IndexListRow& r) { return r.dopzp != 0; }},
};

std::size_t characters(const std::string& utf8) {
  return static_cast<std::size_t>(
      std::count_if(utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The characters an amount takes in the two-decimal format with thousands separated.
std::size_t amountCharacters(double value) {
  char text[64];
  const int n = std::snprintf(text, sizeof text, "%.2f", value);
  if (n <= 0) return 0;
  const std::size_t integerDigits = static_cast<std::size_t>(n) - 3 - (value < 0 ? 1 : 0);
  return static_cast<std::size_t>(n) + (integerDigits - 1) / 3;
}

std::size_t digits(int64_t value) {
  return std::to_string(value).size();
}

[[noreturn]] void fail(const QString& path, const QString& reason) {
  throw Failure(("Отчет не записан в файл " + QDir::toNativeSeparators(path) + ":").toStdString(), {},
                reason.toStdString());
}

QString reasonOf(lxw_error error) {
  switch (error) {
    case LXW_ERROR_CREATING_XLSX_FILE:
      return "файл не создаётся (нет доступа к папке или она не существует)";
    case LXW_ERROR_CREATING_TMPFILE:
      return "не создаётся временный файл";
    case LXW_ERROR_MEMORY_MALLOC_FAILED:
      return "не хватило памяти";
    case LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE:
      return "строк больше, чем помещается на лист";
    default:
      return QString("ошибка записи книги (") + lxw_strerror(error) + ")";
  }
}

struct WorkbookCloser {
  void operator()(lxw_workbook* wb) const { lxw_workbook_free(wb); }
};

// One worksheet being written: cells with their formats, the width each column needs, the first error.
class Sheet {
 public:
  Sheet(lxw_workbook* wb, uint8_t sortOrder, RowLayout layout)
      : ws_(workbook_add_worksheet(wb, "Индексация")), layout_(layout) {
    title_ = workbook_add_format(wb);
    format_set_bold(title_);
    text_ = workbook_add_format(wb);
    format_set_border(text_, LXW_BORDER_THIN);
    amount_ = workbook_add_format(wb);
    format_set_border(amount_, LXW_BORDER_THIN);
    format_set_num_format(amount_, kAmountFormat);
    byStaffing_ = sortOrder == sortStaffing;
  }

  bool byStaffing() const { return byStaffing_; }

  void columnTitles() {
    const char* titles[kColumns] = {byStaffing_ ? "Подразделение" : "ФИО",
                                    "Должность",
                                    byStaffing_ ? "ФИО" : "Подразделение",
                                    "Таб.ном.",
                                    "Рз",
                                    "Старый",
                                    "Новый"};
    for (int c = 0; c < kColumns; ++c) text(c, titles[c], title_);
    ++row_;
  }

  void sectionTitle(const char* title) {
    // A title may run over the empty cells beside it, so it does not widen its column.
    check(worksheet_write_string(ws_, row_, cFirst, title, title_));
    ++row_;
  }

  void heading(const std::string& deptName) {
    text(cFirst, deptName, text_);
    for (int c = cPosition; c < kColumns; ++c) blank(c);
    ++row_;
  }

  void line(const IndexListRow& r) {
    const std::string person = r.isEmployee() ? r.employeeName : positionKind(r, layout_);
    text(cFirst, byStaffing_ ? r.deptName : person, text_);
    text(cPosition, r.positionName, text_);
    text(cThird, byStaffing_ ? person : r.deptName, text_);
    if (r.tn != 0) {
      number(cTn, r.tn, text_, digits(r.tn));
    } else {
      blank(cTn);
    }
    number(cRz, r.rz, text_, digits(r.rz));
    number(cOld, r.sokl, amount_, amountCharacters(r.sokl));
    number(cNew, r.nokl, amount_, amountCharacters(r.nokl));
    ++row_;
  }

  void fitColumns() {
    for (int c = 0; c < kColumns; ++c)
      check(worksheet_set_column(ws_, c, c, static_cast<double>(std::min(widths_[c], kWidthCap)) + kWidthPadding,
                                 nullptr));
    worksheet_freeze_panes(ws_, kTitleRow + 1, 0);
  }

  // Printed across: the columns on one page wide, as many pages down as it takes, each with the titles.
  void pageSetup() {
    worksheet_set_landscape(ws_);
    worksheet_fit_to_pages(ws_, 1, 0);
    check(worksheet_repeat_rows(ws_, kTitleRow, kTitleRow));
  }

  lxw_error error() const { return error_; }

 private:
  void check(lxw_error e) {
    if (e != LXW_NO_ERROR && error_ == LXW_NO_ERROR) error_ = e;
  }
  void wide(int col, std::size_t chars) { widths_[col] = std::max(widths_[col], chars); }
  void text(int col, const std::string& s, lxw_format* f) {
    if (s.empty()) return blank(col);
    wide(col, characters(s));
    check(worksheet_write_string(ws_, row_, static_cast<lxw_col_t>(col), s.c_str(), f));
  }
  void number(int col, double value, lxw_format* f, std::size_t chars) {
    wide(col, chars);
    check(worksheet_write_number(ws_, row_, static_cast<lxw_col_t>(col), value, f));
  }
  void blank(int col) { check(worksheet_write_blank(ws_, row_, static_cast<lxw_col_t>(col), text_)); }

  lxw_worksheet* ws_;
  lxw_format* title_;
  lxw_format* text_;
  lxw_format* amount_;
  RowLayout layout_;
  bool byStaffing_ = true;
  lxw_row_t row_ = 0;
  std::array<std::size_t, kColumns> widths_{};
  lxw_error error_ = LXW_NO_ERROR;
};

// The report under a temporary name beside the target, so a failure leaves no half-written report;
// removed unless it became the report.
class PartFile {
 public:
  // Made new, with the mode of any file the user saves (0666 less the umask, not a temporary file's
  // 0600): the workbook is written into it and keeps that mode, for a report folder others read.
  explicit PartFile(const QString& path) {
    const QFileInfo target(path);
    for (int attempt = 0; attempt < 100; ++attempt) {
      const QString name = target.absolutePath() + "/." + target.completeBaseName() + "-" +
                           QString::number(QRandomGenerator::global()->generate(), 36) + ".part";
      QFile file(name);
      if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        name_ = name;
        return;
      }
      if (!QFileInfo::exists(name)) fail(path, file.errorString());
    }
    fail(path, "не создаётся временный файл");
  }
  ~PartFile() {
    if (!name_.isEmpty()) QFile::remove(name_);
  }
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;

  const QString& name() const { return name_; }
  // Renaming never replaces a file: one that appeared meanwhile is kept and this report dropped.
  bool renameTo(const QString& path) {
    if (!QFile::rename(name_, path)) return false;
    name_.clear();
    return true;
  }

 private:
  QString name_;
};

}  // namespace

void writeIndexReport(const std::vector<IndexListRow>& rows, uint8_t sortOrder, const QString& path,
                      const ReportProgress& progress, RowLayout layout) {
  const QFileInfo target(path);
  if (target.exists()) fail(path, "такой файл уже есть");

  PartFile part(path);
  const QByteArray partName = QFile::encodeName(part.name());
  std::unique_ptr<lxw_workbook, WorkbookCloser> wb(workbook_new(partName.constData()));
  if (!wb) fail(path, "не хватило памяти");
  Sheet sheet(wb.get(), sortOrder, layout);

  std::size_t total = 0;
  for (const Section& s : kSections)
    total += static_cast<std::size_t>(std::count_if(
        rows.begin(), rows.end(), [&](const IndexListRow& r) { return !r.isDepartment() && s.holds(r); }));

  sheet.columnTitles();
  std::size_t done = 0;
  for (const Section& s : kSections) {
    sheet.sectionTitle(s.title);
    // A department's line only in a section that has rows of it.
    int32_t owner = -1;
    for (const IndexListRow& r : rows) {
      if (r.isDepartment() || !s.holds(r)) continue;
      if (sheet.byStaffing() && r.owner != owner) {
        owner = r.owner;
        sheet.heading(r.deptName);
      }
      sheet.line(r);
      if (progress) progress(r, ++done, total);
    }
  }
  sheet.fitColumns();
  sheet.pageSetup();

  const lxw_error written = sheet.error();
  const lxw_error closed = workbook_close(wb.release());
  if (written != LXW_NO_ERROR || closed != LXW_NO_ERROR)
    fail(path, reasonOf(written != LXW_NO_ERROR ? written : closed));
  if (!part.renameTo(path)) fail(path, "файл не переименовывается из временного");
}

std::vector<IndexListRow> inKeyOrder(std::vector<IndexListRow> rows, uint8_t sortOrder, RowLayout layout) {
  // The key of a record: its bytes after the grid's row mark (sort text and codes).
  const fam::WorkFileShape& shape = workFileShape(layout);
  const auto keyOffset = static_cast<std::size_t>(shape.flag);
  const auto keyBytes = static_cast<std::size_t>(shape.keyLength);
  using Key = std::array<uint8_t, static_cast<std::size_t>(fam::kRtrssn.keyLength)>;
  static_assert(fam::kRtrssn.keyLength >= fam::kRtrss.keyLength);
  std::vector<std::pair<Key, std::size_t>> keys;
  keys.reserve(rows.size());
  std::array<uint8_t, kMaxRowRecordSize> record{};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    Key key{};
    if (recordMisfit(rows[i], layout).empty()) {
      packRow(rows[i], sortOrder, record.data(), layout);
      std::memcpy(key.data(), record.data() + keyOffset, keyBytes);
    }
    keys.emplace_back(key, i);
  }
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<IndexListRow> sorted;
  sorted.reserve(rows.size());
  for (const auto& [key, i] : keys) sorted.push_back(std::move(rows[i]));
  return sorted;
}

QString reportFolder() {
  QString folder = qEnvironmentVariable("QZ_REPORT_DIR");
  if (folder.isEmpty()) {
    QString base = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (base.isEmpty()) base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    folder = base + "/Отчеты";
  }
  if (!QDir().mkpath(folder))
    throw Failure("Папка отчетов не создаётся: " + QDir::toNativeSeparators(folder).toStdString());
  return QDir(folder).absolutePath();
}

QString freshReportPath(const QString& folder, int32_t documentNumber) {
  const QDir dir(folder);
  for (int counter = 1;; ++counter) {
    const QString name = QString("Индексация_%1_%2.xlsx").arg(documentNumber).arg(counter, 3, 10, QChar('0'));
    if (!QFileInfo::exists(dir.filePath(name))) return dir.filePath(name);
  }
}

void presentReport(const QString& path) {
  const QString platform = QGuiApplication::platformName();
  const bool desktop = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr &&
                       platform != "offscreen" && platform != "minimal";
  if (desktop && QDesktopServices::openUrl(QUrl::fromLocalFile(path))) return;
  ShowBox(2, nullptr, "Отчет записан в файл\n" + QDir::toNativeSeparators(path).toStdString());
}

}  // namespace qz::indexation
