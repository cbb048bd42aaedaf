// The host program: configuration, connecting, the session row, loading the module, and
// the command line on freshly made demo databases.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QImageReader>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "db/database.h"
#include "host/host_config.h"
#include "host/host_session.h"
#include "host/main_window.h"
#include "schema/schema.h"

namespace fs = std::filesystem;
using qz::hostapp::HostConfig;
using qz::hostapp::HostError;
using qz::hostapp::HostSession;

namespace {

// One small demo enterprise for the whole program; tests that change it use their own copy.
class HostTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = fs::temp_directory_path() / ("qz_host_test_" + std::to_string(std::random_device{}()));
    schema::DemoOptions demo;
    demo.employees = 40;
    demo.userName = "clerk";
    ASSERT_EQ(schema::initDemoDatabases((root_ / "demo").string(), demo), schema::InitResult::Created);
  }
  static void TearDownTestSuite() { fs::remove_all(root_); }

  static HostConfig config(const fs::path& dir) {
    HostConfig c = qz::hostapp::loadConfig(QString::fromStdString(dir.string()), {});
    c.moduleDir = QORLA_MODULE_DIR "/";
    c.modulePath = c.moduleDir + "libqorla.so";
    c.userName = "clerk";
    return c;
  }

  static std::string messageOf(const HostConfig& c) {
    try {
      HostSession s(c);
    } catch (const HostError& e) { return e.what(); }
    return {};
  }

  static int64_t sessionRows(const HostConfig& c) {
    db::ConnectParams p;
    p.location = c.systemLocation;
    auto att = db::Attachment::open(p);
    db::Transaction tx(*att);
    return att->prepare("select count(*) from QZSESSIONS").fetchOne(tx)->at(0).toInt();
  }

  static fs::path root_;
};
fs::path HostTest::root_;

TEST_F(HostTest, SessionFillsTheBlockRegistersItselfAndCallsTheModule) {
  const HostConfig c = config(root_ / "demo");
  {
    HostSession s(c);
    EXPECT_EQ(s.runCommand("CTRLVERDLL"), 61145);
    EXPECT_EQ(s.runCommand("qorla010"), -1);
    const qz::compark& b = s.block();
    EXPECT_EQ(b.registry->text(b.userName), "clerk");
    EXPECT_NE(b.deptCode, 0);  // from the user's ZPCLIENTS row
    EXPECT_NE(b.deptName[0], '\0');
    EXPECT_NE(b.famEnv, 0);
    EXPECT_NE(b.DMK, 0u);
    EXPECT_EQ(b.workDateParts[1], b.periodFrom[1]);
    EXPECT_EQ(s.dm().sessionState, 0);
    EXPECT_EQ(sessionRows(c), 1);
    // The module's session mark lands in the registered row.
    EXPECT_FALSE(s.dm().MarkSessionCall(true, "NORVA KPN"));
  }
  EXPECT_EQ(sessionRows(c), 0);
}

TEST_F(HostTest, FailuresComeBackAsOneRussianMessage) {
  const fs::path empty = root_ / "empty";
  fs::create_directories(empty);

  HostConfig missingDb = config(empty);
  EXPECT_NE(messageOf(missingDb).find("База данных зарплаты не найдена"), std::string::npos) << messageOf(missingDb);

  HostConfig noModule = config(root_ / "demo");
  noModule.modulePath = (empty / "libqorla.so").string();
  EXPECT_NE(messageOf(noModule).find("Не найден модуль дополнительных функций"), std::string::npos);

  // Port 1 on this machine refuses at once: a server nobody answers.
  HostConfig noServer = config(root_ / "demo");
  noServer.systemLocation = "127.0.0.1/1:/srv/system.fdb";
  noServer.connectTimeoutSeconds = 3;
  const std::string m = messageOf(noServer);
  EXPECT_NE(m.find("Сервер базы данных 127.0.0.1/1 не отвечает"), std::string::npos) << m;

  HostConfig brokenFile = config(root_ / "demo");
  std::ofstream(empty / "broken.fdb") << "not a database";
  brokenFile.personnelLocation = (empty / "broken.fdb").string();
  EXPECT_NE(messageOf(brokenFile).find("Не удалось открыть базу данных кадров"), std::string::npos);
}

TEST_F(HostTest, ConfigurationFileAndEnvironmentOverrideTheDefaults) {
  const fs::path dir = root_ / "cfg";
  fs::create_directories(dir);
  {
    QSettings s(QString::fromStdString((dir / "mainqz.ini").string()), QSettings::IniFormat);
    s.setValue("Databases/Payroll", "server/3051:/srv/payroll.fdb");
    s.setValue("Connection/Password", "from-file");
    s.setValue("Host/UserName", "Бухгалтер");
    s.setValue("Host/ModuleDir", "/opt/qz");
  }
  HostConfig c = qz::hostapp::loadConfig(QString::fromStdString(dir.string()), {});
  EXPECT_EQ(c.payrollLocation, "server/3051:/srv/payroll.fdb");
  EXPECT_EQ(c.systemLocation, (dir / "system.fdb").string());
  EXPECT_EQ(c.password, "from-file");
  EXPECT_EQ(c.userName, "Бухгалтер");
  EXPECT_EQ(c.modulePath, "/opt/qz/libqorla.so");
  EXPECT_FALSE(c.embedded());

  setenv("QZ_DB_PASSWORD", "from-env", 1);
  EXPECT_EQ(qz::hostapp::loadConfig(QString::fromStdString(dir.string()), {}).password, "from-env");
  unsetenv("QZ_DB_PASSWORD");

  {
    QSettings s(QString::fromStdString((dir / "mainqz.ini").string()), QSettings::IniFormat);
    s.setValue("Session/Table", "QZSESSIONS; drop table OTZHTR");
  }
  EXPECT_THROW(qz::hostapp::loadConfig(QString::fromStdString(dir.string()), {}), HostError);
  EXPECT_THROW(qz::hostapp::loadConfig({}, "/no/such/mainqz.ini"), HostError);
}

TEST_F(HostTest, WindowListsTheCommandWordsAndEnterRunsTheChosenOne) {
  HostSession s(config(root_ / "demo"));
  qz::hostapp::MainWindow w(s);
  w.show();
  EXPECT_EQ(w.windowTitle(), "Дополнительные функции.");
  auto* list = w.findChild<QListWidget*>("lbCommands");
  auto* status = w.findChild<QLabel*>("lbStatus");
  ASSERT_TRUE(list && status);
  EXPECT_EQ(list->count(), static_cast<int>(qz::hostapp::kCommandWordCount));
  const auto rowOf = [&](const QString& word) {
    for (int i = 0; i < list->count(); ++i)
      if (list->item(i)->data(Qt::UserRole).toString() == word) return i;
    return -1;
  };
  list->setFocus();
  list->setCurrentRow(rowOf("CTRLVERDLL"));
  QTest::keyClick(list, Qt::Key_Return);
  EXPECT_EQ(status->text(), "CTRLVERDLL: результат 61145");
  // The indexation documents open; closed without a choice they answer -1.
  bool opened = false;
  QTimer::singleShot(0, [&] {
    if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
      opened = d->objectName() == "fmQORLA02s";
      d->reject();
    }
  });
  list->setCurrentRow(rowOf("QORLA020"));
  QTest::keyClick(list, Qt::Key_Return);
  EXPECT_TRUE(opened);
  EXPECT_EQ(status->text(), "QORLA020: результат -1");
  // A double click runs the word under the mouse.
  const QRect rect = list->visualItemRect(list->item(rowOf("CTRLVERDLL")));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, rect.center());
  EXPECT_EQ(status->text(), "CTRLVERDLL: результат 61145");
  if (const char* shots = std::getenv("QZ_SCREENSHOTS")) w.grab().save(QString(shots) + "/mainqz.png");
}

// The program itself, as a clerk's script would run it.
TEST_F(HostTest, CommandLineCreatesTheDemoAndAnswersCommands) {
  const QString dir = QString::fromStdString((root_ / "cli").string());
  const auto run = [&](const QStringList& args, QString* err = nullptr) {
    QProcess p;
    p.start(MAINQZ_PATH, args);
    EXPECT_TRUE(p.waitForFinished(300000));
    if (err) *err = QString::fromUtf8(p.readAllStandardError());
    return std::make_pair(p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()).trimmed());
  };
  EXPECT_EQ(run({"--data", dir, "--init-demo", "--employees", "25"}).first, 0);
  EXPECT_EQ(run({"--data", dir, "--command", "CTRLVERDLL"}), std::make_pair(0, QString("61145")));
  EXPECT_EQ(run({"--data", dir, "--command", "qorla010"}), std::make_pair(0, QString("-1")));
  // A second --init-demo leaves the databases alone.
  EXPECT_EQ(run({"--data", dir, "--init-demo"}).first, 0);

  QString err;
  const auto missing =
      run({"--data", QString::fromStdString((root_ / "nothing").string()), "--command", "CTRLVERDLL"}, &err);
  EXPECT_NE(missing.first, 0);
  EXPECT_TRUE(missing.second.isEmpty());
  EXPECT_TRUE(err.contains("не найдена")) << err.toStdString();
}

// The tour walks the staffing, indexation and arrangement screens on a copy of the demo: one line per step, a picture
// per screen, and the clerk's databases untouched.
TEST_F(HostTest, TourWalksTheStaffingScreensOnACopyOfTheDemo) {
  const fs::path dir = root_ / "tour";
  const QString data = QString::fromStdString((dir / "data").string());
  const QString shots = QString::fromStdString((dir / "shots").string());
  QProcess init;
  init.start(MAINQZ_PATH, {"--data", data, "--init-demo", "--employees", "60"});
  ASSERT_TRUE(init.waitForFinished(300000));
  ASSERT_EQ(init.exitCode(), 0);
  const HostConfig c = qz::hostapp::loadConfig(data, {});
  const auto payrollCount = [&](const char* sql) {
    db::ConnectParams p;
    p.location = c.payrollLocation;
    auto att = db::Attachment::open(p);
    db::Transaction tx(*att);
    return att->prepare(sql).fetchOne(tx)->at(0).toInt();
  };
  const int64_t rowsBefore = payrollCount("select count(*) from OTZHTR");

  QProcess p;
  p.start(MAINQZ_PATH, {"--data", data, "--tour", shots});
  ASSERT_TRUE(p.waitForFinished(300000));
  const QString out = QString::fromUtf8(p.readAllStandardOutput());
  EXPECT_EQ(p.exitCode(), 0) << out.toStdString() << p.readAllStandardError().toStdString();

  QStringList steps;
  for (const QString& line : out.split('\n'))
    if (!line.isEmpty() && line[0].isDigit()) steps << line;
  ASSERT_EQ(steps.size(), 12) << out.toStdString();
  EXPECT_TRUE(steps[0].endsWith("база не изменилась")) << steps[0].toStdString();
  for (const char* part : {"OTZHTR +1 [", "OTZHTRUN +1", "OTZNAD +1"})
    EXPECT_TRUE(steps[1].contains(part)) << steps[1].toStdString();
  EXPECT_FALSE(steps[1].contains("OTZKPHT")) << "a vacant position is held by nobody: " << steps[1].toStdString();
  for (const char* part : {"OTZHTR +1 [", "] (изменено строк: 1)"})
    EXPECT_TRUE(steps[2].contains(part)) << steps[2].toStdString();
  EXPECT_TRUE(steps[3].contains("изменено строк")) << steps[3].toStdString();
  for (const char* part : {"результат 0", "OTZHTR -", "OTZHTRZ создана", "OTZHTRZ +"})
    EXPECT_TRUE(steps[4].contains(part)) << steps[4].toStdString();
  for (const char* part : {"OTIZTRZI +1", "OTIZTRZU +1", "OTIZTRSS +"})
    EXPECT_TRUE(steps[5].contains(part)) << steps[5].toStdString();
  // The apply: new staffing versions, the accounts' records at the date, the hand-over; the report.
  for (const char* part : {"OTZHTR +", "ZPLS (изменено строк:", "OTIZKDR +", "OTZKPHT +"})
    EXPECT_TRUE(steps[6].contains(part)) << steps[6].toStdString();
  EXPECT_TRUE(out.contains("Изменение оклада/тарифа проведено")) << out.toStdString();
  EXPECT_TRUE(out.contains("Передано в БД Кадров: ")) << out.toStdString();
  // Cancelling an abolition removes its row and reopens what it closed.
  for (const char* part : {"QORLA030", "упразднение отменено", "KDHTRO", "изменено строк: 1"})
    EXPECT_TRUE(steps[7].contains(part)) << steps[7].toStdString();
  // The staffing of one department between two dates: a view, nothing written.
  for (const char* part : {"Сравнение штатной расстановки подразделения", "база не изменилась"})
    EXPECT_TRUE(steps[8].contains(part)) << steps[8].toStdString();
  // The position editor: one new header and two orders (the new position and its abolition); the
  // abolition row itself is gone with its cancelling.
  for (const char* part : {"QORLA031", "IDCLIENT = 2", "KDHTRO +1 [", "движение 11", "KDSDJS +2", "KDSDJZ +2",
                           "примечание для отпуска по уходу записано", "упразднение отменено"})
    EXPECT_TRUE(steps[9].contains(part)) << steps[9].toStdString();
  // The indexation on the arrangement: new versions with their orders and movement records, and the
  // new rate in the arrangement screen.
  for (const char* part : {"OTZKDRS = 0", "KDHTRO +", "KDSDJZ +1", "KDSDJS +", "KDT2IIIDVG +",
                           "ZPLS (изменено строк:", "новый оклад в QORLA030 у "})
    EXPECT_TRUE(steps[10].contains(part)) << steps[10].toStdString();

  // Completeness reads only; the position the tour noted for a leave holds its rate.
  const auto completeness = steps.filter("Укомплектованность (Ctrl+K)");
  ASSERT_EQ(completeness.size(), 1) << out.toStdString();
  EXPECT_TRUE(completeness[0].endsWith("база не изменилась")) << completeness[0].toStdString();
  EXPECT_FALSE(completeness[0].contains("за отсутствующими 0:")) << completeness[0].toStdString();

  int pictures = 0, workbooks = 0, notes = 0, diffs = 0;
  for (const auto& f : fs::directory_iterator(dir / "shots")) {
    pictures += f.path().extension() == ".png";
    // Every screen is shown whole on a 1024×600 display.
    if (f.path().extension() == ".png") {
      const QSize shown = QImageReader(QString::fromStdString(f.path().string())).size();
      EXPECT_TRUE(shown.width() <= 1024 && shown.height() <= 600)
          << f.path().filename() << " " << shown.width() << "x" << shown.height();
    }
    notes += f.path().filename().string().ends_with("-parental-leave-note.png");
    diffs += f.path().filename().string().ends_with("-staffing-diff.png");
    workbooks += f.path().extension() == ".xlsx";
  }
  EXPECT_GE(pictures, 37);
  EXPECT_EQ(notes, 1);
  EXPECT_EQ(diffs, 1);
  // The indexation's report, the staffing table's Т-3 and the arrangement's printed form.
  EXPECT_EQ(workbooks, 3);
  for (const char* print : {"Штатное расписание по форме Т-3 (\"Печать\"), записано: Т-3_",
                            "Печатная форма штатной расстановки (F5), записано: Т-3_"})
    EXPECT_TRUE(out.contains(QString::fromUtf8(print))) << print;
  EXPECT_EQ(payrollCount("select count(*) from OTZHTR"), rowsBefore);
}

// A tour copies the databases into a temporary folder named after its process. The copies of a tour
// that was killed are removed by the next tour; those of a tour that still runs stay.
TEST_F(HostTest, TourRemovesTheCopiesOfKilledToursOnly) {
  const fs::path temp = root_ / "tmp";
  QProcess ended;
  ended.start("true", {});
  ASSERT_TRUE(ended.waitForStarted());
  const qint64 endedPid = ended.processId();
  ASSERT_TRUE(ended.waitForFinished());
  const fs::path stale = temp / ("mainqz-tour-" + std::to_string(endedPid) + "-Ab12Cd");
  const fs::path running = temp / ("mainqz-tour-" + std::to_string(getpid()) + "-Ef34Gh");
  for (const fs::path& d : {stale, running}) {
    fs::create_directories(d);
    std::ofstream(d / "payroll.fdb") << "a copy";
  }

  // A tour on a folder without databases stops at the copying, after the cleaning.
  QProcess tour;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("TMPDIR", QString::fromStdString(temp.string()));
  tour.setProcessEnvironment(env);
  tour.start(MAINQZ_PATH, {"--data", QString::fromStdString((root_ / "no-databases").string()), "--tour",
                           QString::fromStdString((root_ / "no-shots").string())});
  ASSERT_TRUE(tour.waitForFinished(60000));
  const QString err = QString::fromUtf8(tour.readAllStandardError());
  EXPECT_TRUE(err.contains("Не удалось скопировать базу")) << err.toStdString();

  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(running / "payroll.fdb"));
  // Nor does the failed tour leave a folder of its own.
  int copies = 0;
  for (const auto& d : fs::directory_iterator(temp)) copies += d.path().filename().string().starts_with("mainqz-tour-");
  EXPECT_EQ(copies, 1);
}

}  // namespace
