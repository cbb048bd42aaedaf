/*
 * Writes reports as workbooks and places them in a report folder. A Book writes into a hidden
 * ".part" file beside its target and renames it onto the target only in finish(). Any failure
 * throws a Failure naming the target, and the destructor then removes the part file. Widths
 * collects per-column character counts while a sheet is filled, and apply() sets them at the end.
 * The free functions find the folder, choose an unused numbered name, and open the finished file.
 */
#include "workbook/workbook.h"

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
#include <cstdio>

#include "data/unit_of_work.h"
#include "messages/messages.h"

namespace qz::workbook {
namespace {

// Column widths are set in characters: at most 60 plus 2 of padding. For example, 75 gives 62.
constexpr double kWidthPadding = 2;
constexpr std::size_t kWidthCap = 60;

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

}  // namespace

Book::Book(const QString& path) : path_(path) {
  const QFileInfo target(path);
  // A target that already exists is refused here; the final rename refuses one that appears later.
  if (target.exists()) fail("такой файл уже есть");
  // Made new with the mode of any file the user saves (0666 less the umask, not a temporary file's
  // 0600): the workbook is written into it and keeps that mode, for a report folder others read.
  for (int attempt = 0; attempt < 100 && part_.isEmpty(); ++attempt) {
    const QString name = target.absolutePath() + "/." + target.completeBaseName() + "-" +
                         QString::number(QRandomGenerator::global()->generate(), 36) + ".part";
    QFile file(name);
    // NewOnly fails if the name is taken. A random name that collides is retried, up to 100 times.
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
      part_ = name;
    } else if (!QFileInfo::exists(name)) {
      fail(file.errorString());
    }
  }
  if (part_.isEmpty()) fail("не создаётся временный файл");
  const QByteArray partName = QFile::encodeName(part_);
  wb_ = workbook_new(partName.constData());
  if (!wb_) {
    // A throwing constructor runs no destructor, so the part file is removed here by hand.
    QFile::remove(part_);
    fail("не хватило памяти");
  }
}

Book::~Book() {
  if (wb_) lxw_workbook_free(wb_);
  // Runs after a failure: it frees an unclosed workbook and deletes the part file, leaving nothing
  // on disk.
  if (!part_.isEmpty()) QFile::remove(part_);
}

lxw_worksheet* Book::addSheet(const std::string& name) {
  lxw_worksheet* ws = workbook_add_worksheet(wb_, name.c_str());
  if (!ws) fail("лист книги не создаётся");
  return ws;
}

void Book::finish() {
  lxw_workbook* wb = wb_;
  // Cleared before closing, because workbook_close frees the workbook. The destructor must not
  // free it again, even if a throw follows.
  wb_ = nullptr;
  const lxw_error closed = workbook_close(wb);
  // An error recorded earlier in error_ is reported in place of the close result.
  if (error_ != LXW_NO_ERROR || closed != LXW_NO_ERROR) fail(reasonOf(error_ != LXW_NO_ERROR ? error_ : closed));
  // Renaming never replaces a file: one that appeared meanwhile is kept and this report dropped.
  if (!QFile::rename(part_, path_)) fail("файл не переименовывается из временного");
  // Marks the work as done, so the destructor has no part file left to delete.
  part_.clear();
}

void Book::fail(const QString& reason) const {
  throw Failure(("Отчет не записан в файл " + QDir::toNativeSeparators(path_) + ":").toStdString(), {},
                reason.toStdString());
}

void Widths::text(int col, const std::string& utf8) {
  atLeast(col, characters(utf8));
}
void Widths::amount(int col, double value) {
  atLeast(col, amountCharacters(value));
}
void Widths::integer(int col, int64_t value) {
  atLeast(col, std::to_string(value).size());
}
void Widths::atLeast(int col, std::size_t chars) {
  // Columns outside the fixed array are ignored instead of growing it.
  if (col >= 0 && col < static_cast<int>(std::size(widths_))) widths_[col] = std::max(widths_[col], chars);
}
void Widths::apply(Book& book, lxw_worksheet* ws, int count) const {
  for (int c = 0; c < count && c < static_cast<int>(std::size(widths_)); ++c)
    book.check(worksheet_set_column(ws, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c),
                                    static_cast<double>(std::min(widths_[c], kWidthCap)) + kWidthPadding, nullptr));
}

std::size_t characters(const std::string& utf8) {
  return static_cast<std::size_t>(
      std::count_if(utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::size_t amountCharacters(double value) {
  char text[64];
  const int n = std::snprintf(text, sizeof text, "%.2f", value);
  if (n <= 0) return 0;
  const std::size_t integerDigits = static_cast<std::size_t>(n) - 3 - (value < 0 ? 1 : 0);
  // Adds one space per full group of three after the first. For example, 1234.5 prints "1234.50":
  // 7 characters, 4 integer digits, plus (4 - 1) / 3 = 1 space gives 8. For -1234.5, the sign is
  // taken out of the digit count.
  return static_cast<std::size_t>(n) + (integerDigits - 1) / 3;
}

QString reportFolder() {
  // QZ_REPORT_DIR overrides the default folder, "Отчеты" in Documents. Without Documents, the
  // folder goes in the application data location.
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

QString freshReportPath(const QString& folder, const QString& stem) {
  const QDir dir(folder);
  for (int counter = 1;; ++counter) {
    // The counter is padded to three digits: stem "X" gives X_001.xlsx, then X_002.xlsx. The first
    // free name is returned, and past 999 the numbers simply grow longer.
    const QString name = QString("%1_%2.xlsx").arg(stem).arg(counter, 3, 10, QChar('0'));
    if (!QFileInfo::exists(dir.filePath(name))) return dir.filePath(name);
  }
}

void presentReport(const QString& path) {
  const QString platform = QGuiApplication::platformName();
  // Opening needs a GUI application on a real display platform. Elsewhere, or if opening fails,
  // the path is shown in a message instead.
  const bool desktop = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr &&
                       platform != "offscreen" && platform != "minimal";
  if (desktop && QDesktopServices::openUrl(QUrl::fromLocalFile(path))) return;
  ShowBox(2, nullptr, "Отчет записан в файл\n" + QDir::toNativeSeparators(path).toStdString());
}

}  // namespace qz::workbook
