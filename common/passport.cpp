// Context refresh, enterprise passport, key generators and the system constants of SPCONST.
#include <QDate>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "common/compark.h"
#include "common/failure.h"
#include "common/handle_registry.h"
#include "common/screen_context.h"
#include "data/tdm.h"
#include "messages/messages.h"
#include "text/win1251.h"

namespace qz {
namespace {

// Rows carry UU and DT; ref_comp takes DT for UU 1, 2 and 3 only.
constexpr const char* kSelectSpuuk = "select * from spuuk";
// One row per login with the working date DT, the period bounds DT1 and DT2 and the department
// code KP.
constexpr const char* kSelectClient = "select * from ZPCLIENTS where usr=:USR";
// KPSEW as well: the user's department scope is read from the same row.
constexpr const char* kCreateClients =
    "CREATE TABLE ZPCLIENTS   ( USR VARCHAR(20) NOT NULL, DT DATE, DT1 DATE, DT2 DATE, KP INTEGER, KPSEW "
    "VARCHAR(1000))";
// The key on USR keeps each login to at most one row.
constexpr const char* kClientsKey = "ALTER TABLE ZPCLIENTS ADD PRIMARY KEY(USR)";
constexpr const char* kSelectDept = "select * from otzkpn where kp=:KP";
constexpr const char* kSelectClientKind =
    "select vsm.IDCLIENT as IDCLIENT, vsm.IDKPV as IDKPV from VERBASQZ vsm where vsm.IDQZX=0";
constexpr const char* kSelectConst = "select consth.c_d from consth where consth.c_key=:c_key";

// The left joins keep the passport row P=1 even when its ZPPASP1, ZPPASP2 or OTZKPN rows are
// missing; their columns then come back NULL. The names of the accountant, cashier and deputy
// director are looked up by their codes.
constexpr const char* kSelectPassport =
    "select pasp.INN as INN,pasp.GNI as GNI,pasp.NASH as NASH,pasp.BUH as BUH, pasp1.N as N,pasp1.OGRN as "
    "OGRN,pasp1.OKATO as OKATO,pasp1.OKWED as OKWED, pasp1.OKDP as OKDP,pasp1.OKOGU as OKOGU,pasp1.OKONH as "
    "OKONH,pasp1.OKOPF as OKOPF, pasp1.OKFS as OKFS,pasp1.OKPO as OKPO,pasp1.KPP as KPP,pasp1.RGPF as RGPF, "
    "pasp1.RGFSS as RGFSS,pasp1.RGFOMS as RGFOMS,pasp1.RASH as RASH,pasp1.KASSIR as KASSIR, pasp1.ZAMDIR as "
    "ZAMDIR,pasp2.BSKS as BSKS,pasp2.BSKSS as BSKSS,pasp2.BSKK as BSKK, pasp2.NDFLFB as NDFLFB,pasp2.TRAVM as "
    "TRAVM,pasp2.PROF as PROF,pasp2.PERKOP as PERKOP, pasp2.DOSTAV as DOSTAV,pasp2.ESNKOP as ESNKOP,pasp2.KBU as "
    "KBU,kpnbuh.SNAME as BUHSNAME, kpnbuh.FNAME as BUHFNAME,kpnkas.SNAME as KASSNAME,kpnkas.FNAME as KASFNAME, "
    "kpnzamd.SNAME as ZAMDSNAME,kpnzamd.FNAME as ZAMDFNAME,pasp2.USN as USN,pasp2.KBUO as KBUO, "
    "pasp1.NACHOK,pasp1.OKTMO from ZPPASP pasp left join ZPPASP1 pasp1 on pasp1.P=pasp.P left join ZPPASP2 pasp2 "
    "on pasp2.P=pasp.P left join OTZKPN kpnbuh on kpnbuh.KP=pasp.BUH left join OTZKPN kpnkas on "
    "kpnkas.KP=pasp1.KASSIR left join OTZKPN kpnzamd on kpnzamd.KP=pasp1.ZAMDIR where pasp.P=1";

// Generators of GetGEN_ID by index.
constexpr const char* kGenerators[] = {"UND_GEN", "UNSD_GEN"};

// MONOPOL keeps a name in NAME and the user who set it in CNST; the find, update and insert texts
// feed writeConstant.
constexpr const char* kSelectMonopol = "select ct.name,ct.cnst from spconst ct where ct.idconst='MONOPOL'";
constexpr const char* kFindMonopol = "select ct.idconst from spconst ct where ct.idconst='MONOPOL'";
constexpr const char* kUpdateMonopol = "update spconst set name=:name,cnst=:cnst where idconst='MONOPOL'";
constexpr const char* kInsertMonopol = "insert into spconst (idconst,name,cnst) values('MONOPOL',:name,:cnst)";
// DOPUSRMON keeps only NAME; its CNST is written as NULL.
constexpr const char* kSelectDopUsrMon = "select ct.name from spconst ct where ct.idconst='DOPUSRMON'";
constexpr const char* kFindDopUsrMon = "select ct.idconst from spconst ct where ct.idconst='DOPUSRMON'";
constexpr const char* kUpdateDopUsrMon = "update spconst set name=:name where idconst='DOPUSRMON'";
constexpr const char* kInsertDopUsrMon = "insert into spconst (idconst,name,cnst) values('DOPUSRMON',:name,NULL)";

// Today's date is carried over as year, month and day into the database's day count.
double today() {
  const QDate d = QDate::currentDate();
  return db::Date::fromYmd(d.year(), d.month(), d.day()).days;
}

// floor drops the time of day, so 10.75 is read as day number 10; the parts are stored day first,
// then month, then year.
void splitDate(double date, uint16_t parts[3]) {
  int y, m, d;
  db::Date{static_cast<int32_t>(std::floor(date))}.toYmd(y, m, d);
  parts[0] = static_cast<uint16_t>(d);
  parts[1] = static_cast<uint16_t>(m);
  parts[2] = static_cast<uint16_t>(y);
}

// An integer text as a whole, blanks around it allowed; nothing for anything else.
std::optional<int32_t> parseInt(const std::string& text) {
  // Only spaces are trimmed: "  42 " gives 42, while "4 2", blank text and values outside int32
  // give nothing, because from_chars must reach the last non-blank character and report success.
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return std::nullopt;
  const auto last = text.find_last_not_of(' ');
  int32_t v = 0;
  const auto [p, ec] = std::from_chars(text.data() + first, text.data() + last + 1, v);
  if (ec != std::errc() || p != text.data() + last + 1) return std::nullopt;
  return v;
}

// Runs the user's select; a payroll database without ZPCLIENTS gets the table first.
void openClientRow(Tdm& d, db::Transaction& tx, const std::string& user) {
  Query& q = d.qryTmp;
  // USR holds 20 characters: a longer login cannot have a row, and binding it would fail.
  if (text::win1251Length(user) > 20) {
    q.close();
    return;
  }
  q.setSql(kSelectClient);
  q.setParam("USR", user);
  try {
    // The select is tried first. Only an unknown-table error leads on to creating the table, and
    // every other error is rethrown.
    q.open(tx);
    return;
  } catch (const db::Error& e) {
    if (!e.isUnknownTable()) throw;
  }
  // The table is made in a transaction of its own, so it exists whatever becomes of the reading.
  db::Attachment& att = d.ADOConnection.attachment();
  // The DDL commits on the same attachment without ending tx.
  db::Transaction ddl(att);
  att.executeImmediate(ddl, kCreateClients);
  att.executeImmediate(ddl, kClientsKey);
  ddl.commit();
  // setSql clears the parameters, so USR is bound again.
  q.setSql(kSelectClient);
  q.setParam("USR", user);
  q.open(tx);
}

void resetPassport(compark& c) {
  // The numbers are zeroed in every case. The text handles are cleared only with a registry,
  // because setText needs one; without a registry they keep their old values.
  for (int32_t* v : {&c.GNI, &c.NASH, &c.BUH, &c.RASH, &c.KASSIR, &c.ZAMDIR, &c.BSKK, &c.USN, &c.KBUO, &c.NACHOK})
    *v = 0;
  for (double* v : {&c.NDFLFB, &c.TRAVM, &c.PROF, &c.PERKOP, &c.DOSTAV, &c.ESNKOP}) *v = 0;
  c.BSKS = c.BSKSS = c.KBU = 0;
  c.flag1404 = 0;
  if (!c.registry) return;
  // setText may hand back a different handle, so its result is stored back into each field.
  for (uint32_t* h :
       {&c.INN,      &c.N,        &c.OGRN,     &c.OKATO,    &c.OKWED,     &c.OKDP,     &c.OKOGU,  &c.OKONH,
        &c.OKOPF,    &c.OKFS,     &c.OKPO,     &c.KPP,      &c.RGPF,      &c.RGFSS,    &c.RGFOMS, &c.OKTMO,
        &c.BUHSNAME, &c.BUHFNAME, &c.KASSNAME, &c.KASFNAME, &c.ZAMDSNAME, &c.ZAMDFNAME})
    *h = c.registry->setText(*h, {});
}

std::string readConstant(Connection& c, const char* select, std::size_t column) {
  // A missing row gives an empty text. column picks the value: 1 is CNST for MONOPOL, 0 is NAME
  // for DOPUSRMON.
  const auto row =
      readIn(c, [&](db::Attachment& att, db::Transaction& tx) { return att.prepare(select).fetchOne(tx); });
  return row ? row->at(column).toText() : std::string();
}

// The constant's row is updated or inserted in a transaction of its own; whatever the
// connection had open is committed first.
void writeConstant(Connection& c, const char* find, const char* update, const char* insert,
                   const db::Statement::Params& params) {
  // Once the open transaction is committed, the guard below owns a fresh transaction instead of
  // joining under a savepoint, so its commit really ends the write.
  TransactionGuard::commitWhatIsOpen(c);
  TransactionGuard guard(c);
  db::Attachment& att = c.attachment();
  // An existing row is updated; otherwise one is inserted with the same parameters.
  const bool exists = att.prepare(find).fetchOne(guard.tx()).has_value();
  att.prepare(exists ? update : insert).setAll(params).execute(guard.tx());
  guard.commit();
}

}  // namespace

// Refreshes the block within one guard: the dates default to today, then spuuk, the user's
// ZPCLIENTS row and its department, the client kind, the passport and ZPOTZKDR are read. Without a
// data module nothing changes.
void compark::ref_comp() {
  Tdm* d = dataModule();
  if (!d) return;
  Query& q = d->qryTmp;
  TransactionGuard guard(d->ADOConnection);

  // The default period runs from the first of the current month to today, and the working date is
  // today.
  workDate = periodToDate = today();
  splitDate(workDate, workDateParts);
  std::memcpy(periodTo, workDateParts, sizeof periodTo);
  periodFrom[0] = 1;
  periodFrom[1] = workDateParts[1];
  periodFrom[2] = workDateParts[2];
  // With today as day 17 of month 5, periodFrom becomes {1, 5, year} and periodFromDate is that
  // month's first day.
  periodFromDate = db::Date::fromYmd(periodFrom[2], periodFrom[1], 1).days;
  htrMode = 2;

  q.setSql(kSelectSpuuk);
  q.open(guard.tx());
  // A repeated UU overwrites the earlier date, so the last row wins; other UU values are ignored.
  for (; !q.eof(); q.next()) {
    switch (q.field("UU").toInt()) {
      case 1:
        spuukDate1 = q.field("DT").toDateTime();
        break;
      case 2:
        spuukDate2 = q.field("DT").toDateTime();
        break;
      case 3:
        actualDate = q.field("DT").toDateTime();
        break;
      default:
        break;
    }
  }
  q.close();

  // The user's row is read only when oracleMode is 0.
  if (oracleMode == 0) {
    openClientRow(*d, guard.tx(), registry->text(userName));
    // Without a row (an unknown or over-long login) the defaults and the department fields stay as
    // they were.
    if (!q.eof()) {
      // An empty date in the row keeps today's value rather than the zero date.
      if (!q.field("DT").isNull()) workDate = q.field("DT").toDateTime();
      if (!q.field("DT1").isNull()) periodFromDate = q.field("DT1").toDateTime();
      if (!q.field("DT2").isNull()) periodToDate = q.field("DT2").toDateTime();
      // The parts are recomputed from the three dates, whether those came from the row or from the
      // defaults.
      splitDate(workDate, workDateParts);
      splitDate(periodFromDate, periodFrom);
      splitDate(periodToDate, periodTo);
      deptCode = static_cast<int32_t>(q.field("KP").toInt());

      q.setSql(kSelectDept);
      q.setParam("KP", deptCode);
      q.open(guard.tx());
      deptTN = static_cast<int32_t>(q.field("TN").toInt());
      // SNAME is cut to 40 characters. The buffer is zeroed and at most its size minus one bytes
      // are copied, so a terminating zero always remains.
      const std::string name = text::utf8ToWin1251(text::utf8Left(q.field("SNAME").toText(), 40));
      std::memset(deptName, 0, sizeof deptName);
      std::memcpy(deptName, name.data(), std::min(name.size(), sizeof deptName - 1));
    }
    q.close();
  }

  q.setSql(kSelectClientKind);
  q.open(guard.tx());
  clientId = static_cast<int32_t>(q.field("IDCLIENT").toInt());
  clientKpv = static_cast<int32_t>(q.field("IDKPV").toInt());
  q.close();

  // Runs inside this guard, so its own guard joins under a savepoint. It catches its own failures
  // and shows them, and the refresh goes on.
  ini_ZPPASP();

  q.setSql(kSelectConst);
  q.setParam("c_key", "ZPOTZKDR");
  q.open(guard.tx());
  // A missing or non-integer C_D gives -1.
  otzKdrMode = parseInt(q.field("C_D").toText()).value_or(-1);
  q.close();
  guard.commit();
}

// The passport is reset first, so a failure leaves zeros and empty texts rather than stale values.
// Returns 0 on success; otherwise errno, or -1 when errno is 0.
int compark::ini_ZPPASP() {
  resetPassport(*this);
  std::string failure;
  try {
    Tdm& d = dataModuleOf(*this);
    Query& q = d.qryTmp;
    TransactionGuard guard(d.ADOConnection);
    q.setSql(kSelectPassport);
    q.open(guard.tx());
    const auto integer = [&](const char* column) { return static_cast<int32_t>(q.field(column).toInt()); };
    // Only the low 8 bits are kept: 258 becomes 2.
    const auto byte = [&](const char* column) { return static_cast<uint8_t>(q.field(column).toInt() & 0xFF); };
    // The handle is updated in place through the registry.
    const auto text = [&](uint32_t& h, const char* column) { h = registry->setText(h, q.field(column).toText()); };
    GNI = integer("GNI");
    NASH = integer("NASH");
    BUH = integer("BUH");
    RASH = integer("RASH");
    KASSIR = integer("KASSIR");
    ZAMDIR = integer("ZAMDIR");
    BSKK = integer("BSKK");
    USN = integer("USN");
    KBUO = integer("KBUO");
    NACHOK = integer("NACHOK");
    BSKS = byte("BSKS");
    BSKSS = byte("BSKSS");
    KBU = byte("KBU");
    NDFLFB = q.field("NDFLFB").toDouble();
    TRAVM = q.field("TRAVM").toDouble();
    PROF = q.field("PROF").toDouble();
    PERKOP = q.field("PERKOP").toDouble();
    DOSTAV = q.field("DOSTAV").toDouble();
    ESNKOP = q.field("ESNKOP").toDouble();
    text(INN, "INN");
    text(N, "N");
    text(OGRN, "OGRN");
    text(OKATO, "OKATO");
    text(OKWED, "OKWED");
    text(OKDP, "OKDP");
    text(OKOGU, "OKOGU");
    text(OKONH, "OKONH");
    text(OKOPF, "OKOPF");
    text(OKFS, "OKFS");
    text(OKPO, "OKPO");
    text(KPP, "KPP");
    text(RGPF, "RGPF");
    text(RGFSS, "RGFSS");
    text(RGFOMS, "RGFOMS");
    text(OKTMO, "OKTMO");
    text(BUHSNAME, "BUHSNAME");
    text(BUHFNAME, "BUHFNAME");
    text(KASSNAME, "KASSNAME");
    text(KASFNAME, "KASFNAME");
    text(ZAMDSNAME, "ZAMDSNAME");
    text(ZAMDFNAME, "ZAMDFNAME");
    q.close();
    guard.commit();
    return 0;
  } catch (const db::Error& e) {
    // The message adds the database failure text.
    failure = std::string("Исключение в методе ini_ZPPASP:\n") + failureText(e);
  } catch (...) { failure = "Неизвестное исключение в методе ini_ZPPASP!"; }
  const int code = errno;
  ShowBox(1, nullptr, failure);
  return code != 0 ? code : -1;
}

// Advances the indexed generator by step and returns its new value. raise decides whether a
// failure throws std::runtime_error or returns a NULL value.
db::Value compark::GetGEN_ID(int index, int step, bool raise) {
  const auto fail = [raise](const std::string& text) {
    if (raise) throw std::runtime_error(text);
    return db::Value::null();
  };
  // Only indexes 0 and 1 exist; 2, for example, is reported as undescribed.
  if (index < 0 || index >= static_cast<int>(std::size(kGenerators)))
    return fail("GetGEN_ID :: Генератор для индекса=" + std::to_string(index) + " не описан");
  if (oracleMode != 0) return fail("GetGEN_ID :: Нет генератора для ORACLE");

  // Only a name of the fixed table and an integer go into the text.
  const std::string name = kGenerators[index];
  // A missing data module throws std::logic_error here, whatever raise says.
  Tdm& d = dataModuleOf(*this);
  Query& q = d.qryTmp;
  try {
    TransactionGuard guard(d.ADOConnection);
    q.setSql("select GEN_ID(" + name + ", " + std::to_string(step) + ") from RDB$DATABASE");
    q.open(guard.tx());
    db::Value value = q.field("gen_id");
    q.close();
    guard.commit();
    return value;
  } catch (const db::Error&) {
    q.close();
    return fail("GetGEN_ID :: Ошибка при получения значения генератора '" + name + "'");
  }
}

// Returns CNST, the user stored with the MONOPOL name.
std::string compark::GetMonopol() {
  return readConstant(dataModuleOf(*this).ADOConnection, kSelectMonopol, 1);
}

void compark::SetMonopol(const std::string& name) {
  // Without a registry the user is written as an empty text.
  const std::string user = registry ? registry->text(userName) : std::string();
  writeConstant(dataModuleOf(*this).ADOConnection, kFindMonopol, kUpdateMonopol, kInsertMonopol,
                {{"name", name}, {"cnst", user}});
}

std::string compark::GetDopUsrMon() {
  return readConstant(dataModuleOf(*this).ADOConnection, kSelectDopUsrMon, 0);
}

void compark::SetDopUsrMon(const std::string& name) {
  writeConstant(dataModuleOf(*this).ADOConnection, kFindDopUsrMon, kUpdateDopUsrMon, kInsertDopUsrMon,
                {{"name", name}});
}

// Step 1 draws the next value of UND_GEN.
db::Value compark::GetUND_ID(bool raise) {
  return GetGEN_ID(0, 1, raise);
}

db::Value compark::GetUNSD_ID(bool raise) {
  return GetGEN_ID(1, 1, raise);
}

}  // namespace qz
