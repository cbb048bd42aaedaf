/*
 * Helpers shared by the windowless view commands. runViewCommand wraps a command's work and turns
 * anything it throws into one stderr line and kRefused. The argument readers check a date, a
 * department code or a workbook path, and throw CommandRefusal before any real work starts.
 * deliverView writes the workbook before it prints the table.
 */
#include "host/view_commands.h"

#include <QDir>
#include <QFileInfo>
#include <cstdio>

#include "codes/code_books.h"
#include "common/failure.h"
#include "db/error.h"
#include "forms/date_field.h"
#include "host/host_config.h"
#include "workbook/workbook.h"

namespace qz::hostapp {

int runViewCommand(const std::function<void()>& work) {
  try {
    work();
    return 0;
  } catch (const CommandRefusal& e) { std::fprintf(stderr, "%s\n", e.what()); } catch (const HostError& e) {
    std::fprintf(stderr, "%s\n", e.what());
  } catch (const std::exception& e) { std::fprintf(stderr, "%s\n", describeFailure(e).c_str()); }
  return kRefused;
}

db::Date dateArgument(const QString& text, const std::string& what) {
  // The text is trimmed first, so surrounding spaces are accepted. Any reading other than kDate,
  // such as empty or unreadable text, is refused with `what` in the message.
  const DateReading reading = readDateText(text.trimmed());
  if (reading.kind != DateReading::kDate)
    throw CommandRefusal("Неверная " + what + " \"" + text.toStdString() + "\": нужна дата вида дд.мм.гггг.");
  return dbDateOf(reading.date);
}

int32_t departmentArgument(db::Attachment& att, db::Transaction& tx, const QString& code) {
  bool ok = false;
  const int32_t kp = code.trimmed().toInt(&ok);
  // A code that is not a whole number (for example "12a") leaves ok false, so no query is run and
  // the refusal follows. A node with a non-zero tn is an employee, not a department, and is
  // refused the same way.
  const auto node = ok ? codes::readNode(att, tx, kp) : std::nullopt;
  if (!node || node->tn != 0) throw CommandRefusal("Подразделение с кодом " + code.toStdString() + " не найдено.");
  return kp;
}

QString workbookArgument(const QString& file) {
  if (file.isEmpty()) return {};
  const QFileInfo info(file);
  const QString path = info.absoluteFilePath();
  // An existing file is refused rather than overwritten. The folder check then catches paths that
  // could not take a new file, all before the view's query runs.
  if (info.exists())
    throw CommandRefusal("Файл " + QDir::toNativeSeparators(path).toStdString() + " уже есть; книга не записана.");
  const QFileInfo folder(info.absolutePath());
  if (!folder.isDir() || !folder.isWritable())
    throw CommandRefusal("В папку " + QDir::toNativeSeparators(folder.absoluteFilePath()).toStdString() +
                         " нельзя записать файл; книга не записана.");
  return path;
}

void deliverView(const workbook::ViewTable& table, const QString& xlsx, const std::string& sheet) {
  // The workbook first: a refused one leaves the terminal without a table that looks like success.
  if (!xlsx.isEmpty()) workbook::writeViewWorkbook(table, xlsx, sheet);
  workbook::printViewTable(table, stdout);
  // The file's name is printed only after the workbook was written and the table shown.
  if (!xlsx.isEmpty()) std::printf("%s\n", QDir::toNativeSeparators(xlsx).toUtf8().constData());
}

}  // namespace qz::hostapp
