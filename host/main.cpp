// mainqz: the host program. Connects the databases, fills the context block, loads the
// module and calls its entry, from its window or from the command line.
#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QMessageBox>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>

#include "data/connection.h"
#include "data/unit_of_work.h"
#include "db/error.h"
#include "host/host_config.h"
#include "host/host_session.h"
#include "host/main_window.h"
#include "host/tour.h"
#include "host/view_commands.h"
#include "indexation/document_store.h"
#include "indexation/index_report.h"
#include "schema/schema.h"

using namespace qz::hostapp;

namespace {

// Any of `DISPLAY`, `WAYLAND_DISPLAY` or `QT_QPA_PLATFORM` being set counts as a display, since a
// chosen platform may need none of the first two.
bool hasDisplay() {
  return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
         !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

// Shows a dialog only for window runs once a `QApplication` exists, always prints to stderr, and
// returns exit code 1 so that callers can `return fail(...)` directly.
int fail(const std::string& message, bool window) {
  if (window && qApp) QMessageBox::critical(nullptr, "Ошибка", QString::fromStdString(message));
  std::fprintf(stderr, "%s\n", message.c_str());
  return 1;
}

// The report of a stored indexation document as its list screen prints it: the rows in the key order
// of the document's sort order, in the layout of the list variant in use; written without a window.
int writeDocumentReport(HostSession& session, const QString& undText, const QStringList& files) {
  bool ok = false;
  const int und = undText.toInt(&ok);
  // UND must parse as an integer and exactly one positional FILE must follow; e.g. `--index-report
  // 12 out.xlsx`.
  if (!ok || files.size() != 1) return fail("Укажите номер документа и файл отчета: --index-report UND FILE", false);
  namespace ix = qz::indexation;
  struct Stored {
    std::vector<ix::IndexListRow> rows;
    uint8_t sortOrder = ix::sortStaffing;  // a document without settings keeps the default order
    ix::RowLayout layout = ix::RowLayout::staffing;
  };
  auto stored =
      qz::readIn(session.dm().ADOConnection, [&](db::Attachment& att, db::Transaction& tx) -> std::optional<Stored> {
        const auto index = ix::readIndex(att, tx);
        const bool indexed =
            std::any_of(index.begin(), index.end(), [&](const ix::IndexEntry& e) { return e.und == und; });
        const auto header = ix::readHeader(att, tx, und);
        // A document counts as present when it appears in the index or has a header. Only when
        // both are missing is nullopt returned and "not found" reported.
        if (!indexed && !header) return std::nullopt;
        Stored s;
        s.rows = ix::readDocumentRows(att, tx, und);
        // A header's sort order replaces the default; without a header `sortStaffing` stays.
        if (header) s.sortOrder = header->rgsrt;
        // The layout is decided by the database's list variant, which `arrangementVariant` reads
        // without the document number, so it is the same for every document.
        if (ix::arrangementVariant(att, tx)) s.layout = ix::RowLayout::arrangement;
        return s;
      });
  if (!stored) return fail("Документ индексации UND=" + std::to_string(und) + " не найден", false);
  // Made absolute so that the path printed on success points at the written file from any
  // directory.
  const QString path = QFileInfo(files[0]).absoluteFilePath();
  try {
    ix::writeIndexReport(ix::inKeyOrder(std::move(stored->rows), stored->sortOrder, stored->layout), stored->sortOrder,
                         path, {}, stored->layout);
  } catch (const qz::Failure& e) { return fail(e.what(), false); }
  // The written path on stdout is the command's output; messages go to stderr.
  std::printf("%s\n", path.toUtf8().constData());
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  // Without a display the command line still works: the screens then run offscreen.
  const bool display = hasDisplay();
  // The tour runs offscreen even beside a display: nobody watches it.
  const bool tour = std::any_of(argv + 1, argv + argc, [](const char* a) { return std::strcmp(a, "--tour") == 0; });
  if (!display || tour) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (tour) {
    // The offscreen platform warns about every window it shows; the tour's lines are what matter.
    static const QtMessageHandler previous = qInstallMessageHandler(nullptr);
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& message) {
      if (!message.contains("propagateSizeHints")) previous(type, context, message);
    });
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName("mainqz");

  QCommandLineParser parser;
  parser.setApplicationDescription("Дополнительные функции: штатное расписание, индексация, штатная расстановка.");
  parser.addHelpOption();
  const QCommandLineOption dataOpt("data", "Папка баз данных (по умолчанию " + defaultDataDir() + ").", "DIR");
  const QCommandLineOption configOpt("config", "Файл настроек INI (по умолчанию DIR/mainqz.ini).", "FILE");
  const QCommandLineOption initOpt("init-demo", "Создать демонстрационные базы в DIR, если их там нет.");
  // The default of 300 is also used by the unasked first-run demo.
  const QCommandLineOption employeesOpt("employees", "Число сотрудников демонстрационного предприятия.", "N", "300");
  const QCommandLineOption commandOpt("command", "Вызвать модуль с командой WORD и напечатать результат.", "WORD");
  const QCommandLineOption tourOpt("tour",
                                   "Пройти экраны штатного расписания без участия человека на копии баз DIR, "
                                   "сохранить снимки экранов в OUTDIR.",
                                   "OUTDIR");
  const QCommandLineOption reportOpt("index-report",
                                     "Записать отчет документа индексации UND в файл FILE (.xlsx) без окна.", "UND");
  const QCommandLineOption previewOpt(
      "preview-indexation", "Предварительный расчёт документа индексации UND: ничего не записывается.", "UND");
  const QCommandLineOption diffOpt("staffing-diff",
                                   "Изменения штатной расстановки с даты FROM по дату TO (дд.мм.гггг).", "FROM");
  const QCommandLineOption t3Opt("t3", "Штатное расписание по форме Т-3 на дату DATE в файл FILE (.xlsx).", "DATE");
  const QCommandLineOption completenessOpt("completeness", "Укомплектованность штата на дату DATE.", "DATE");
  const QCommandLineOption deptOpt("dept", "Только подразделение с кодом CODE.", "CODE");
  const QCommandLineOption vacantOpt("vacant-only", "Только вакантные ставки (для --completeness).");
  const QCommandLineOption xlsxOpt("xlsx", "Записать также книгу FILE (.xlsx).", "FILE");
  parser.addOptions({dataOpt, configOpt, initOpt, employeesOpt, commandOpt, tourOpt, reportOpt, previewOpt, diffOpt,
                     t3Opt, completenessOpt, deptOpt, vacantOpt, xlsxOpt});
  parser.addPositionalArgument("FILE", "Файл отчета для --index-report и --t3.", "[FILE]");
  parser.addPositionalArgument("TO", "Вторая дата для --staffing-diff.", "[TO]");
  parser.process(app);

  // These options produce a view of data without the window, each ending through its own command
  // function.
  const bool view =
      parser.isSet(previewOpt) || parser.isSet(diffOpt) || parser.isSet(t3Opt) || parser.isSet(completenessOpt);
  // The window opens only when no other mode option is given.
  const bool window = !parser.isSet(commandOpt) && !parser.isSet(initOpt) && !parser.isSet(tourOpt) &&
                      !parser.isSet(reportOpt) && !view;
  try {
    const HostConfig config = loadConfig(parser.value(dataOpt), parser.value(configOpt));

    // The first run on the default folder gets the demo enterprise without being asked.
    const bool firstRun = !parser.isSet(dataOpt) && !parser.isSet(configOpt) && config.embedded() &&
                          !std::filesystem::exists(config.payrollLocation) &&
                          !std::filesystem::exists(config.systemLocation) &&
                          !std::filesystem::exists(config.personnelLocation);
    if (parser.isSet(initOpt) || firstRun) {
      bool ok = false;
      schema::DemoOptions demo;
      // The count is validated even on a first run, where the default 300 applies.
      demo.employees = parser.value(employeesOpt).toInt(&ok);
      if (!ok || demo.employees < 1)
        return fail("Число сотрудников должно быть целым больше нуля: " + parser.value(employeesOpt).toStdString(),
                    false);
      demo.userName = config.userName;
      // Demo databases are files; a server location is refused before anything is created.
      if (!config.embedded())
        return fail("Демонстрационные базы создаются только в папке на этом компьютере, не на сервере.", false);
      const auto result = schema::initDemoDatabases(config.dataDir.toStdString(), demo);
      std::fprintf(stderr, "%s %s\n",
                   result == schema::InitResult::Created ? "Демонстрационные базы созданы в"
                                                         : "Демонстрационные базы уже есть в",
                   config.dataDir.toUtf8().constData());
      // `--init-demo` alone stops after creating. Combined with another mode, the run continues
      // into that mode.
      if (parser.isSet(initOpt) && !parser.isSet(commandOpt) && !parser.isSet(tourOpt) && !parser.isSet(reportOpt) &&
          !view)
        return 0;
    }
    // The tour is checked before the display test because it always runs offscreen.
    if (parser.isSet(tourOpt)) return runTour(config, parser.value(tourOpt), std::cout);

    // Only window mode needs a real display; without one the offscreen platform chosen above would
    // show the menu to no one.
    if (window && !display) return fail("Экранам модуля нужен дисплей (переменная DISPLAY не задана).", false);

    if (view) {
      // A view's input is refused before the databases are opened where it can be.
      const QStringList args = parser.positionalArguments();
      // `--staffing-diff` and `--t3` take exactly one positional argument (TO or FILE); preview
      // and completeness take none.
      if (args.size() != (parser.isSet(diffOpt) || parser.isSet(t3Opt) ? 1 : 0)) {
        std::fprintf(stderr, "%s\n",
                     parser.isSet(diffOpt) ? "Укажите две даты: --staffing-diff FROM TO"
                     : parser.isSet(t3Opt) ? "Укажите дату и файл: --t3 DATE FILE"
                                           : "Лишние слова в командной строке.");
        return kRefused;
      }
      std::optional<HostSession> opened;
      // The session is built inside `runViewCommand` so that a failure to open is reported like
      // any view error. The optional lets the session outlive that lambda.
      if (const int refused = runViewCommand([&] { opened.emplace(config); })) return refused;
      HostSession& session = *opened;
      // When several view options are given, preview wins, then diff, then T-3, then completeness.
      if (parser.isSet(previewOpt))
        return previewIndexationCommand(session, parser.value(previewOpt), parser.value(xlsxOpt));
      if (parser.isSet(diffOpt))
        return staffingDiffCommand(session, parser.value(diffOpt), args[0], parser.value(deptOpt),
                                   parser.value(xlsxOpt));
      if (parser.isSet(t3Opt)) return t3Command(session, parser.value(t3Opt), parser.value(deptOpt), args[0]);
      return completenessCommand(session, parser.value(completenessOpt), parser.value(deptOpt), parser.isSet(vacantOpt),
                                 parser.value(xlsxOpt));
    }

    HostSession session(config);
    // `--index-report` is checked before `--command`, so it wins when both are given.
    if (parser.isSet(reportOpt))
      return writeDocumentReport(session, parser.value(reportOpt), parser.positionalArguments());
    if (parser.isSet(commandOpt)) {
      const int result = session.runCommand(parser.value(commandOpt).toStdString());
      std::printf("%d\n", result);
      // The module's result goes to stdout; the exit code is 0 whatever the result.
      return 0;
    }
    MainWindow w(session);
    w.show();
    // The session stays alive until the event loop ends, because the window holds a reference to
    // it.
    return app.exec();
  } catch (const HostError& e) { return fail(e.what(), window); } catch (const db::Error& e) {
    return fail(std::string("Ошибка базы данных: ") + e.what(), window);
  } catch (const std::exception& e) { return fail(std::string("Ошибка: ") + e.what(), window); }
}
