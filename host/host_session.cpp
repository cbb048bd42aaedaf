/*
 * Opens one host session: it attaches the payroll, system and optional personnel databases,
 * records them and the host's texts in the handle registry and context block, creates the
 * calculator mapping, loads the module library and inserts a session row into the system database.
 * The constructor runs these steps in that order and undoes what it can when any of them throws.
 * `runCommand` then hands the block and a command block to the module's `_main_dll` entry. The
 * session row is keyed by start date, time-of-day fraction and process id, and `unregisterSession`
 * deletes by the same three values.
 */
#include "host/host_session.h"

#include <dlfcn.h>
#include <unistd.h>

#include <QDate>
#include <QDateTime>
#include <QSysInfo>
#include <cstring>
#include <filesystem>

#include "fam/fam.h"
#include "text/win1251.h"

namespace qz::hostapp {

// The order here is the order of the window's list, and its first entry is the initially selected
// one.
const CommandWord kCommandWords[] = {
    {"QORLA010", "Штатное расписание (с выбором вида списка)"},
    {"QORLA011", "Штатное расписание"},
    {"QORLA012", "Штатное расписание рабочих"},
    {"QORLA01Z", "Перенос неиспользуемых данных штатного расписания в архив"},
    {"QORLA020", "Индексация окладов и тарифных ставок"},
    {"QORLA030", "Штатная расстановка"},
    {"QORLA031", "Штатная расстановка специалистов"},
    {"QORLA032", "Штатная расстановка рабочих"},
    {"CTRLVERDLL", "Версия интерфейса модуля"},
};
const std::size_t kCommandWordCount = std::size(kCommandWords);

namespace {

// Index 0 is payroll, 1 is system, anything else is personnel; `connect` passes 0, 1 and 2 in that
// order.
const char* databaseTitle(int which) {
  switch (which) {
    case 0:
      return "зарплаты";
    case 1:
      return "системная";
    default:
      return "кадров";
  }
}

// The key of the database's location in the [Databases] section of the configuration file.
const char* locationKey(int which) {
  switch (which) {
    case 0:
      return "Payroll";
    case 1:
      return "System";
    default:
      return "Personnel";
  }
}

// One Russian sentence for each reason an attachment fails; Firebird's own text follows on the next line.
std::string openFailure(const HostConfig& c, const std::string& location, int which, const db::Error& e) {
  const db::Location loc = db::parseLocation(location);
  const std::string title = databaseTitle(which);
  // Example: host db1 with port 3051 gives "db1/3051"; without a port just "db1".
  const std::string server = loc.host + (loc.port.empty() ? "" : "/" + loc.port);
  const std::string database = "базы данных " + title + " (" + location + ")";
  std::string why;
  if (e.isLoginRejected()) {
    why = "Неверное имя пользователя или пароль для " + database + ": сервер " + server + " не принял пользователя " +
          c.dbUser + ". Проверьте [Connection] User= и Password= в файле настроек или переменную QZ_DB_PASSWORD.";
  } else if (e.isFileNotFound()) {
    why = "База данных " + title + " не найдена" + (loc.host.empty() ? "" : " на сервере " + server) + ": " + location;
  } else if (e.isHeldByAnotherProcess() && loc.host.empty()) {
    why = "Файл " + database + " уже открыт другой программой. Встроенный Firebird (база указана путём к файлу) " +
          "обслуживает одну программу за раз; для работы нескольких программ с одной базой нужен сервер Firebird, " +
          "а ключ " + locationKey(which) + "= в разделе [Databases] файла настроек должен указывать на него " +
          "(сервер:путь).";
  } else if (e.isHeldByAnotherProcess()) {
    why = "Сервер " + server + " не может открыть файл " + database + ": его держит другая программа без сервера.";
  } else if (!loc.host.empty() && e.isServerUnreachable()) {
    why = "Сервер базы данных " + server + " не отвечает (база данных " + title + ", " + location +
          "). Проверьте, что сервер Firebird запущен и доступен с этого компьютера.";
  } else {
    why = "Не удалось открыть базу данных " + title + " (" + location + ").";
  }
  return why + "\n" + e.what();
}

std::unique_ptr<db::Attachment> openDatabase(const HostConfig& c, const std::string& location, int which) {
  db::ConnectParams p;
  p.location = location;
  p.user = c.dbUser;
  p.password = c.password;
  p.role = c.role;
  p.connectTimeoutSeconds = c.connectTimeoutSeconds;
  const db::Location loc = db::parseLocation(location);
  // A local file is checked before connecting, so a missing file gives a short message rather than
  // an engine error. Server paths cannot be checked from here.
  if (loc.host.empty() && !std::filesystem::exists(loc.path))
    throw HostError(std::string("База данных ") + databaseTitle(which) + " не найдена: " + location);
  try {
    return db::Attachment::open(p);
  } catch (const db::Error& e) { throw HostError(openFailure(c, location, which, e)); }
}

// Fills a fixed char buffer with Windows-1251 text, zeroed first and cut to `size-1` bytes, so the
// result always ends with a zero byte.
void copyText(char* out, std::size_t size, const std::string& utf8) {
  const std::string cp = text::utf8ToWin1251(utf8);
  std::memset(out, 0, size);
  std::memcpy(out, cp.data(), std::min(cp.size(), size - 1));
}

// Returns today as `db::Date`'s day count, as a double so that a time-of-day fraction can be added
// to it.
double today() {
  return db::Date::fromYmd(QDate::currentDate().year(), QDate::currentDate().month(), QDate::currentDate().day()).days;
}

}  // namespace

HostSession::HostSession(const HostConfig& config) : config_(config) {
  block_.registry = &registry_;
  block_.famEnv = fam::createEnvironment();
  // Each step relies on the previous ones; e.g. `fillBlock` registers the connections that
  // `connect` opened.
  try {
    connect();
    fillBlock();
    calcMapping_ = createCalcMapping(block_);
    loadModule();
    registerSession();
  } catch (...) {
    unregisterSession();
    if (module_) dlclose(module_);
    fam::destroyEnvironment(block_.famEnv);
    throw;
  }
}

HostSession::~HostSession() {
  unregisterSession();
  if (module_) dlclose(module_);
  fam::destroyEnvironment(block_.famEnv);
}

void HostSession::connect() {
  // Payroll first, then system. If either throws, the constructor's handler runs and the personnel
  // database is never opened.
  dm_.ADOConnection.attach(openDatabase(config_, config_.payrollLocation, 0));
  dm_.ADOConnectionSys.attach(openDatabase(config_, config_.systemLocation, 1));
  if (!config_.personnelLocation.empty()) {
    dmk_ = std::make_unique<TDMK>();
    dmk_->dbKdr.attach(openDatabase(config_, config_.personnelLocation, 2));
  }
}

void HostSession::fillBlock() {
  // What only the host knows; the rest comes from the payroll database through ref_comp.
  block_.dm = registry_.addDataModule(&dm_);
  // Without a personnel database `DMK` is 0 and nothing is added to the registry.
  block_.DMK = dmk_ ? registry_.addPersonnelModule(dmk_.get()) : 0;
  block_.userName = registry_.addText(config_.userName);
  block_.userText2 = registry_.addText(QSysInfo::machineHostName().toStdString());
  block_.userText3 = registry_.addText(config_.userName);
  copyText(block_.moduleDir, sizeof block_.moduleDir, config_.moduleDir);
  block_.formScale = 10000;
  block_.oracleMode = 0;  // every database here is Firebird
  block_.ref_comp();
}

void HostSession::loadModule() {
  if (!std::filesystem::exists(config_.modulePath))
    throw HostError("Не найден модуль дополнительных функций: " + config_.modulePath);
  // `RTLD_NOW` resolves every symbol at load time, so unresolved ones fail here rather than during
  // a command. `RTLD_LOCAL` keeps the module's symbols out of the global namespace.
  module_ = dlopen(config_.modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module_) throw HostError("Не удалось загрузить модуль " + config_.modulePath + ": " + dlerror());
  mainDll_ = reinterpret_cast<int (*)(compark*, int32_t, intptr_t*)>(dlsym(module_, "_main_dll"));
  if (!mainDll_) throw HostError("В модуле " + config_.modulePath + " нет точки входа _main_dll");
}

void HostSession::registerSession() {
  // The session row lets the module mark which sibling module runs; without it the mark is skipped.
  const QDateTime now = QDateTime::currentDateTime();
  dm_.sessionTable = config_.sessionTable;
  // The start is held as fractional days; e.g. at 12:00 the fraction is 43200000 / 86400000 = 0.5
  // added to today's day count.
  dm_.sessionStart = today() + now.time().msecsSinceStartOfDay() / 86400000.0;
  dm_.clientAddress = "127.0.0.1";
  // The process id goes into `PORT`, so hosts started at the same moment on one machine still get
  // distinct rows.
  dm_.clientPort = static_cast<int32_t>(getpid());
  try {
    db::Attachment& sys = dm_.ADOConnectionSys.attachment();
    db::Transaction tx(sys);
    // Truncating splits the start into the date and a time-of-day fraction. The delete repeats
    // exactly this split to find the same row.
    const double day = static_cast<int32_t>(dm_.sessionStart);
    sys.prepare("insert into " + dm_.sessionTable +
                " (STDATE, STTIME, IP1, IP2, IP3, IP4, PORT, LCALL) values (:STDATE, :STTIME, 127, 0, 0, 1, :PORT, '')")
        .set("STDATE", db::Date{static_cast<int32_t>(day)})
        .set("STTIME", db::Timestamp{dm_.sessionStart - day})
        .set("PORT", dm_.clientPort)
        .execute(tx);
    tx.commit();
    dm_.sessionState = 0;
  } catch (const db::Error&) { dm_.sessionState = -1; }
}

void HostSession::unregisterSession() {
  // Returns early when no row was recorded or the system database never connected, e.g. when the
  // constructor failed in `connect`.
  if (dm_.sessionState < 0 || !dm_.ADOConnectionSys.connected()) return;
  try {
    db::Attachment& sys = dm_.ADOConnectionSys.attachment();
    db::Transaction tx(sys);
    const double day = static_cast<int32_t>(dm_.sessionStart);
    sys.prepare("delete from " + dm_.sessionTable + " where STDATE = :STDATE and STTIME = :STTIME and PORT = :PORT")
        .set("STDATE", db::Date{static_cast<int32_t>(day)})
        .set("STTIME", db::Timestamp{dm_.sessionStart - day})
        .set("PORT", dm_.clientPort)
        .execute(tx);
    tx.commit();
  } catch (const db::Error&) {
    // A row left behind only shows a finished session.
  }
  // Set even after a failed delete, so a repeated call does nothing.
  dm_.sessionState = -1;
}

int HostSession::runCommand(const std::string& word) {
  // Only the first two of the seven slots are filled, with the module path and the command word;
  // the other five are zero. Both strings outlive the call because `config_` and `word` do.
  intptr_t commandBlock[7] = {reinterpret_cast<intptr_t>(config_.modulePath.c_str()),
                              reinterpret_cast<intptr_t>(word.c_str())};
  return mainDll_(&block_, 2, commandBlock);
}

}  // namespace qz::hostapp
