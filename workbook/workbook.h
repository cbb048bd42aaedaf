#pragma once
// One way to write a workbook: under a temporary name beside its target, renamed to it only when
// whole, so a failure leaves nothing on disk; with the mode of any file the user saves. And where
// reports go and how they are opened.
#include <xlsxwriter.h>

#include <QString>
#include <cstddef>
#include <string>

namespace qz::workbook {

// A workbook being written to `path`. Every failure is a qz::Failure whose heading names the file
// ("Отчет не записан в файл …:") and whose reason says why; the part file is removed unless
// finish() made it the report.
class Book {
 public:
  // Refuses a path where a file already is, and a folder that cannot take a new file.
  explicit Book(const QString& path);
  ~Book();
  Book(const Book&) = delete;
  Book& operator=(const Book&) = delete;

  lxw_workbook* get() const { return wb_; }
  // A new worksheet; `name` at most 31 characters.
  lxw_worksheet* addSheet(const std::string& name);
  lxw_format* addFormat() { return workbook_add_format(wb_); }
  // Keeps the first error of a cell write; finish() reports it.
  void check(lxw_error e) {
    if (e != LXW_NO_ERROR && error_ == LXW_NO_ERROR) error_ = e;
  }
  // Closes the workbook and gives it its name. Never replaces a file that appeared meanwhile.
  void finish();
  [[noreturn]] void fail(const QString& reason) const;

  const QString& path() const { return path_; }

 private:
  QString path_;
  QString part_;
  lxw_workbook* wb_ = nullptr;
  lxw_error error_ = LXW_NO_ERROR;
};

// Column widths in characters, grown by what is written: room for the longest text, but a long
// name does not push the amounts off the screen.
class Widths {
 public:
  void text(int col, const std::string& utf8);
  void amount(int col, double value);
  void integer(int col, int64_t value);
  void atLeast(int col, std::size_t chars);
  // Sets the columns 0..count-1 of the sheet.
  void apply(Book& book, lxw_worksheet* ws, int count) const;

 private:
  std::size_t widths_[64]{};
};

// Characters of UTF-8 text.
std::size_t characters(const std::string& utf8);
// The characters an amount takes in the two-decimal format with thousands separated.
std::size_t amountCharacters(double value);

// Money with thousands separated and two decimals; staff units with up to four decimals.
inline constexpr char kAmountFormat[] = "#,##0.00";
inline constexpr char kUnitsFormat[] = "#,##0.00##";

// The user's report folder, made when missing: QZ_REPORT_DIR when set, otherwise "Отчеты" in the
// user's documents folder (or in the program's data folder when there is no documents folder).
// Throws a Failure when it cannot be made.
QString reportFolder();
// A name in `folder` that no file has yet: "<stem>_<counter>.xlsx".
QString freshReportPath(const QString& folder, const QString& stem);

// Opens the written report with the desktop's application for .xlsx; without a desktop (offscreen,
// or nothing opens it) a message says where the file is.
void presentReport(const QString& path);

}  // namespace qz::workbook
