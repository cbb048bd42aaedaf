/*
 * Reads and writes indexation documents, which are spread over three tables sharing the key UND:
 * OTIZTRZI holds date and number, OTIZTRZU holds the settings with the processed mark FLZOTZ, and
 * OTIZTRSS holds the list rows. A save runs saveDocument, then redrawing with saveOnce, then
 * unitOfWork, where codes are checked and a stored document is locked and compared against its
 * stamp. writeIn then draws a UND for a new document, writes index and settings, replaces the rows
 * and hashes what is now stored. That stamp, carried in the header, lets refuseIfChanged refuse a
 * save over another user's changes. Applied lists use checkApplied and writeApplied inside the
 * caller's transaction, with rows staged in IXAPPLY.
 */
#include "indexation/document_store.h"

#include <QString>
#include <algorithm>
#include <cstdio>
#include <limits>
#include <unordered_set>

#include "data/connection.h"
#include "data/number_draw.h"
#include "db/database.h"
#include "db/error.h"
#include "staffing/position_store.h"
#include "text/win1251.h"

namespace qz::indexation {
namespace {

namespace sql {
constexpr char kSelectIndex[] = "select FD, NT, UND from OTIZTRZI";
// The left join still returns the settings when the department is gone; SNAME is then null.
constexpr char kSelectHeader[] =
    "select u.KPD, u.FD, u.NT, u.FLZOTZ, u.FDU, u.NN, u.KAT, u.OPL1, u.Z, u.RGSRT, u.SBF, p.SNAME "
    "from OTIZTRZU u left join OTZKPN p on p.KP = u.KPD where u.UND = :UND";
// Column positions 0-17 here are the indices forEachStoredRow reads, so both selects and that
// function must change together.
const std::string kStoredRowColumns =
    "select s.OWNER, s.PR, s.NKD, s.NS, s.KP, s.NOKL, s.KERR, s.NN, s.SOKL, s.TN, s.UR, s.STV, s.VD, s.OPL, s.RZ, "
    "s.KD, s.CBKOR, s.DOPZP";
// What the stamp of the rows reads: their stored columns, without names.
const std::string kSelectStampRows = kStoredRowColumns + " from OTIZTRSS s where s.UND = :UND";
// The three names become columns 18-20. The employee join is made only for KP <> 0, so rows with
// KP 0 carry no employee name.
const std::string kSelectRows = kStoredRowColumns +
                                ", d.SNAME, k.N, e.SNAME "
                                "from OTIZTRSS s left join OTZKPN d on d.KP = s.OWNER left join ZPKD k on k.D = s.KD "
                                "left join OTZKPN e on e.KP = s.KP and s.KP <> 0 "
                                "where s.UND = :UND order by s.OWNER, s.PR, s.NKD, s.NS, s.KP, s.KD";

constexpr char kDeleteIndex[] = "delete from OTIZTRZI where UND = :UND";
constexpr char kDeleteSettings[] = "delete from OTIZTRZU where UND = :UND";
constexpr char kDeleteRows[] = "delete from OTIZTRSS where UND = :UND";

constexpr char kSelectMark[] = "select FLZOTZ from OTIZTRZU where UND = :UND";
// "with lock" holds the settings row against other writers until this transaction ends.
constexpr char kLockMark[] = "select FLZOTZ from OTIZTRZU where UND = :UND with lock";
constexpr char kDepartmentExists[] = "select 1 from OTZKPN where KP = :KP";
constexpr char kJobExists[] = "select 1 from ZPKD where D = :D";
constexpr char kUpdateMark[] = "update OTIZTRZU set FLZOTZ = :F where UND = :UND";

// Both tables count: an index row may outlive its settings and the other way round.
constexpr char kMaxUnd[] =
    "select maxvalue(coalesce((select max(UND) from OTIZTRZU), 0), coalesce((select max(UND) from OTIZTRZI), 0)) "
    "from RDB$DATABASE";
constexpr char kUpdateIndex[] = "update OTIZTRZI set FD = :FD, NT = :NT where UND = :UND";
constexpr char kInsertIndex[] = "insert into OTIZTRZI (FD, NT, UND) values (:FD, :NT, :UND)";
constexpr char kUpdateSettings[] =
    "update OTIZTRZU set KPD = :KPD, FD = :FD, NT = :NT, FLZOTZ = :FLZOTZ, FDU = :FDU, NN = :NN, KAT = :KAT, "
    "OPL1 = :OPL1, Z = :Z, RGSRT = :RGSRT, SBF = :SBF where UND = :UND";
constexpr char kInsertSettings[] =
    "insert into OTIZTRZU (UND, KPD, FD, NT, FLZOTZ, FDU, NN, KAT, OPL1, Z, RGSRT, SBF) "
    "values (:UND, :KPD, :FD, :NT, :FLZOTZ, :FDU, :NN, :KAT, :OPL1, :Z, :RGSRT, :SBF)";
constexpr char kInsertRow[] =
    "insert into OTIZTRSS (UND, OWNER, PR, NKD, NS, KP, NOKL, KERR, NN, SOKL, TN, UR, STV, VD, OPL, RZ, KD, CBKOR, "
    "DOPZP) values (:UND, :OWNER, :PR, :NKD, :NS, :KP, :NOKL, :KERR, :NN, :SOKL, :TN, :UR, :STV, :VD, :OPL, :RZ, "
    ":KD, :CBKOR, :DOPZP)";

// This update changes nothing but takes the row's write lock. Its count is 0 when the document has
// no settings row.
constexpr char kLockDocument[] = "update OTIZTRZU set FLZOTZ = FLZOTZ where UND = :UND";
constexpr char kDeleteHandOver[] = "delete from OTIZKDR where UND = :UND";
// The applied list's rows from the stage (every row but the headings).
constexpr char kInsertStagedRows[] =
    "insert into OTIZTRSS (UND, OWNER, PR, NKD, NS, KP, NOKL, KERR, NN, SOKL, TN, UR, STV, VD, OPL, RZ, KD, CBKOR, "
    "DOPZP) select cast(:UND as integer), OWNER, PR, NKD, NS, KP, NOKL, KERR, NN, SOKL, TN, UR, STV, VD, OPL, RZ, KD, "
    "CBKOR, DOPZP from IXAPPLY";
// Only rows of the given round marked HANDOVER = 1 go to OTIZKDR; FD and UND come from the
// parameters.
constexpr char kInsertStagedHandOver[] =
    "insert into OTIZKDR (FD, UND, OWNER, PR, NKD, NS, KP, NOKL, KERR, NN, SOKL, TN, UR, STV, VD, OPL, RZ, KD, CBKOR) "
    "select cast(:FD as date), cast(:UND as integer), OWNER, PR, NKD, NS, KP, NOKL, KERR, NN, SOKL, TN, UR, STV, VD, "
    "OPL, RZ, KD, CBKOR from IXAPPLY where RND = :RND and HANDOVER = 1";
// The processed document whose surcharge the employee already has.
constexpr char kSurchargeDocument[] =
    "select first 1 u.NT, u.FD from OTIZTRSS s join OTIZTRZU u on u.UND = s.UND "
    "where s.KP = :KP and s.DOPZP = 1 and u.FLZOTZ = 1 and s.UND <> :UND order by u.FD desc, u.UND desc";
constexpr char kSelectHandOver[] =
    "select r.KP, r.TN, r.NOKL, r.RZ, e.SNAME from OTIZKDR r left join OTZKPN e on e.KP = r.KP "
    "where r.UND = :UND order by r.OWNER, r.PR, r.NKD, r.NS, r.KP";

constexpr char kSelectVariant[] = "select C_D from CONSTH where C_KEY = 'OTZKDRS'";
constexpr char kSelectNextNumber[] = "select max(NT) from OTIZTRZI";
constexpr char kSelectDepartmentName[] = "select SNAME from OTZKPN where KP = :KP";
}  // namespace sql

// readHeader cuts the department name to this many UTF-8 characters.
constexpr std::size_t kDeptNameChars = 40;

int32_t toInt32(const db::Value& v) {
  return static_cast<int32_t>(v.toInt());
}

// Each list row of a select of the stored columns, with the names after them when `named`, handed
// to `take` one at a time.
template <class Take>
void forEachStoredRow(db::Statement& st, db::Transaction& tx, bool named, Take take) {
  // Each row is handed over as soon as it is read and not kept here, so a caller that keeps only
  // hashes never holds the whole list.
  auto c = st.open(tx);
  while (c.next()) {
    IndexListRow r;
    r.owner = toInt32(c[0]);
    r.pr = toInt32(c[1]);
    r.nkd = toInt32(c[2]);
    r.ns = toInt32(c[3]);
    r.kp = toInt32(c[4]);
    r.nokl = c[5].toDouble();
    r.kerr = toInt32(c[6]);
    r.nn = toInt32(c[7]);
    r.sokl = c[8].toDouble();
    r.tn = toInt32(c[9]);
    r.ur = toInt32(c[10]);
    r.stv = c[11].toDouble();
    r.vd = toInt32(c[12]);
    r.opl = toInt32(c[13]);
    r.rz = toInt32(c[14]);
    r.kd = toInt32(c[15]);
    r.cbkor = flagsOf<2>(c[16].toText());
    r.dopzp = toInt32(c[17]);
    if (named) {
      r.deptName = c[18].toText();
      r.positionName = c[19].toText();
      r.employeeName = c[20].toText();
    }
    take(std::move(r));
  }
}

// A null column gives no date, and valueOf turns no date back into null, so an empty date
// round-trips.
std::optional<db::Date> optionalDate(const db::Value& v) {
  if (v.isNull()) return std::nullopt;
  return v.toDate();
}

db::Value valueOf(const std::optional<db::Date>& d) {
  return d ? db::Value(*d) : db::Value::null();
}

uint8_t digitAt(const std::string& text, std::size_t i) {
  // A missing or non-digit character reads as 0: a Z of "2" gives digits 2 and 0.
  return i < text.size() && text[i] >= '0' && text[i] <= '9' ? static_cast<uint8_t>(text[i] - '0') : 0;
}

db::Statement::Params settingsParams(const IndexDocHeader& h, int32_t und) {
  // Two digits, salary first: decimals 2 and 4 give "24". saveDocument refuses values above 9, so
  // each one fits one character.
  const std::string z{static_cast<char>('0' + h.salaryDecimals), static_cast<char>('0' + h.tariffDecimals)};
  return {{"UND", und},
          {"KPD", h.kpd},
          {"FD", valueOf(h.fd)},
          {"NT", h.nt},
          {"FLZOTZ", int{h.flzotz}},
          {"FDU", valueOf(h.fdu)},
          {"NN", h.nn},
          {"KAT", flagText(h.kat)},
          {"OPL1", flagText(h.opl)},
          {"Z", z},
          {"RGSRT", int{h.rgsrt}},
          {"SBF", flagText(h.sbf)}};
}

// A drawn number's insert: another user's row of that UND (committed, or still being written) means
// the number is taken.
void insertDrawnUnd(db::Attachment& att, db::Transaction& tx, const char* text, const db::Statement::Params& params,
                    int32_t und) {
  // The message passed here is the clerk's text for a drawn number that turned out taken.
  insertDrawn([&] { att.prepare(text).setAll(params).execute(tx); },
              "Номер документа " + std::to_string(und) + " занят другим пользователем. Повторите сохранение.");
}

// Update by UND, insert when there is no row yet.
void writeByUnd(db::Attachment& att, db::Transaction& tx, const char* update, const char* insert,
                const db::Statement::Params& params) {
  // The same parameters serve both statements; the insert runs only when the update touched no
  // row.
  if (att.prepare(update).setAll(params).execute(tx) == 0) att.prepare(insert).setAll(params).execute(tx);
}

constexpr char kChangedByOther[] =
    "Документ изменил другой пользователь после того, как он был открыт. Изменения не записаны: откройте документ "
    "заново.";

// FNV-1a: the same bytes give the same number in every program.
class StampHash {
 public:
  void add(const std::string& text) {
    for (const char c : text) {
      // Each byte is xored in, then multiplied by the 64-bit FNV prime, as FNV-1a does.
      value_ ^= static_cast<uint8_t>(c);
      value_ *= 0x100000001b3ULL;
    }
  }
  // A number, low byte first.
  void add(uint64_t number) {
    // Feeding the eight bytes low first makes the result the same on any byte order.
    for (int i = 0; i < 8; ++i, number >>= 8) {
      value_ ^= number & 0xff;
      value_ *= 0x100000001b3ULL;
    }
  }
  uint64_t value() const { return value_; }

 private:
  // The 64-bit FNV offset basis; every hash starts from it.
  uint64_t value_ = 0xcbf29ce484222325ULL;
};

std::string stampText(double v) {
  char text[32];
  // %.17g gives enough digits to tell any two doubles apart. The "|" separator keeps "1|23|" from
  // matching "12|3|".
  std::snprintf(text, sizeof text, "%.17g|", v);
  return text;
}
std::string stampText(int64_t v) {
  return std::to_string(v) + "|";
}
std::string stampText(const std::optional<db::Date>& d) {
  // An absent date gives "-|", which no day count can produce.
  return d ? std::to_string(d->days) + "|" : std::string("-|");
}

// The stored columns of the settings (the processed mark has checks of its own) and of one row.
std::string settingsStampText(const IndexDocHeader& h) {
  // FLZOTZ, UND and the department name are left out. The mark is checked separately, so toggling
  // it does not make an open document look changed.
  return stampText(int64_t{h.kpd}) + stampText(h.fd) + stampText(int64_t{h.nt}) + stampText(h.fdu) +
         stampText(int64_t{h.nn}) + flagText(h.kat) + "|" + flagText(h.opl) + "|" +
         stampText(int64_t{h.salaryDecimals}) + stampText(int64_t{h.tariffDecimals}) + stampText(int64_t{h.rgsrt}) +
         flagText(h.sbf) + "|";
}
std::string rowStampText(const IndexListRow& r) {
  std::string t;
  // Names are not stamped, so the named rows of readDocumentRows and the unnamed stamp select hash
  // alike.
  for (const int64_t v :
       {int64_t{r.owner}, int64_t{r.pr}, int64_t{r.nkd}, int64_t{r.ns}, int64_t{r.kp}, int64_t{r.kerr}, int64_t{r.nn},
        int64_t{r.tn}, int64_t{r.ur}, int64_t{r.vd}, int64_t{r.opl}, int64_t{r.rz}, int64_t{r.kd}, int64_t{r.dopzp}})
    t += stampText(v);
  for (const double v : {r.nokl, r.sokl, r.stv}) t += stampText(v);
  return t + flagText(r.cbkor) + "|";
}

// One row's part of the stamp.
uint64_t lineHash(const IndexListRow& r) {
  StampHash line;
  line.add(rowStampText(r));
  return line.value();
}

// The stamp of the settings and the rows' hashes; rows of one key come in any order.
DocumentStamp stampOf(int32_t und, const IndexDocHeader* settings, std::vector<uint64_t> lines) {
  // Sorting makes the stamp independent of row order: rows A,B and B,A give one value. Duplicate
  // rows each still count.
  std::sort(lines.begin(), lines.end());
  StampHash hash;
  // "no settings|" cannot match settings text, which starts with a number, so a deleted settings
  // row changes the stamp.
  hash.add(settings ? settingsStampText(*settings) : std::string("no settings|"));
  for (const uint64_t line : lines) hash.add(line);
  return {und, hash.value()};
}

DocumentStamp storedStamp(db::Attachment& att, db::Transaction& tx, int32_t und) {
  const std::optional<IndexDocHeader> settings = readHeader(att, tx, und);
  // Row by row: the stamp of a long list does not hold the list.
  std::vector<uint64_t> lines;
  // Only the hash of each row is kept while reading.
  forEachStoredRow(att.prepare(sql::kSelectStampRows).setAll({{"UND", und}}), tx, false,
                   [&](IndexListRow r) { lines.push_back(lineHash(r)); });
  return stampOf(und, settings ? &*settings : nullptr, std::move(lines));
}

// Whoever calls the store: dates the columns hold, and codes that exist.
void checkDocument(db::Attachment& att, db::Transaction& tx, const IndexDocHeader& header,
                   const std::vector<IndexListRow>& rows) {
  // A date refusal stops the save before any query runs.
  if (const auto refusal = datesRefusal(header)) throw Failure(*refusal);
  db::Statement& department = att.prepare(sql::kDepartmentExists);
  db::Statement& job = att.prepare(sql::kJobExists);
  std::unordered_set<int32_t> departments, jobs;
  // Codes found once are remembered, so a list with many rows of one department or job asks the
  // database only once per code. The first missing code throws.
  const auto exists = [&](db::Statement& st, const char* name, int32_t code, std::unordered_set<int32_t>& known) {
    if (known.contains(code)) return true;
    if (!st.set(name, code).fetchOne(tx)) return false;
    known.insert(code);
    return true;
  };
  if (!exists(department, "KP", header.kpd, departments))
    throw Failure("Подразделение документа с кодом " + std::to_string(header.kpd) +
                  " не найдено. Изменения не записаны.");
  for (const IndexListRow& r : rows) {
    // Department rows are headings; writeIn does not store them either, so their codes are not
    // checked.
    if (r.isDepartment()) continue;
    if (!exists(department, "KP", r.owner, departments))
      throw Failure("Подразделение с кодом " + std::to_string(r.owner) + " (строка списка «" + r.names() +
                    "») не найдено. Изменения не записаны.");
    if (!exists(job, "D", r.kd, jobs))
      throw Failure("Должность с кодом " + std::to_string(r.kd) + " (строка списка «" + r.names() +
                    "») не найдена. Изменения не записаны.");
  }
}

// A stored document (not a new one) before it is saved over: its settings row held to the end of
// the transaction, then neither processed nor saved by another user since `header` was read.
void checkStored(db::Attachment& att, db::Transaction& tx, const IndexDocHeader& header) {
  // No settings row gives no mark and passes this check.
  const auto mark = att.prepare(sql::kLockMark).setAll({{"UND", header.und}}).fetchOne(tx);
  // Another user may have applied or marked the document since this list was read.
  if (header.flzotz == 0 && mark && mark->at(0).toInt() != 0)
    throw Failure("Документ уже отмечен как обработанный. Изменения не записаны.");
  // The lock is taken first, so no other user can change the row between this comparison and the
  // writes.
  refuseIfChanged(att, tx, header);
}

struct Saved {
  int32_t und = 0;
  DocumentStamp stamp;
};

// The writes of a save: the index row, the settings and the rows (under `rowsHeading`; nullptr: the
// rows staged in IXAPPLY); the stamp of what is stored then.
Saved writeIn(db::Attachment& att, db::Transaction& tx, const IndexDocHeader& header,
              const std::vector<IndexListRow>* rows, const char* rowsHeading) {
  // UND 0 marks a new document, which gets a number drawn here.
  const bool drawn = header.und == 0;
  int32_t und = header.und;
  if (drawn) {
    const auto max = step("Ошибка сохранения данных OTIZTRZU.", [&] { return att.prepare(sql::kMaxUnd).fetchOne(tx); });
    // The next number is one past the larger maximum of the two tables. For example, 41 in
    // OTIZTRZU and 57 in OTIZTRZI give 58; empty tables give 1. Anything outside 1..INT32_MAX is
    // refused.
    const int64_t next = (max ? max->at(0).toInt() : 0) + 1;
    if (next <= 0 || next > std::numeric_limits<int32_t>::max()) throw Failure("Ошибка записи");
    und = static_cast<int32_t>(next);
  }
  const db::Statement::Params index{{"FD", valueOf(header.fd)}, {"NT", header.nt}, {"UND", und}};
  const db::Statement::Params settings = settingsParams(header, und);
  // Each step reports a database error under its own table's message.
  step("Ошибка сохранения данных OTIZTRZI.", [&] {
    if (drawn)
      insertDrawnUnd(att, tx, sql::kInsertIndex, index, und);
    else
      writeByUnd(att, tx, sql::kUpdateIndex, sql::kInsertIndex, index);
  });
  step("Ошибка сохранения данных OTIZTRZU.", [&] {
    if (drawn)
      insertDrawnUnd(att, tx, sql::kInsertSettings, settings, und);
    else
      writeByUnd(att, tx, sql::kUpdateSettings, sql::kInsertSettings, settings);
  });
  // Rows are replaced wholesale: every stored row of the UND is deleted, then the new set is
  // inserted.
  step("Ошибка удаления данных OTIZTRSS.", [&] { att.prepare(sql::kDeleteRows).setAll({{"UND", und}}).execute(tx); });
  step(rowsHeading, [&] {
    if (!rows) {
      // The staged rows take this UND from the cast parameter.
      att.prepare(sql::kInsertStagedRows).setAll({{"UND", und}}).execute(tx);
      return;
    }
    db::Statement& insert = att.prepare(sql::kInsertRow);
    for (const IndexListRow& r : *rows) {
      if (r.isDepartment()) continue;
      db::Statement::Params values = rowValues(r);
      // rowValues holds neither UND nor DOPZP, so both are added for OTIZTRSS.
      values.push_back({"UND", und});
      values.push_back({"DOPZP", r.dopzp});
      insert.setAll(values).execute(tx);
    }
  });
  // The stamp is read back inside the same transaction, so it covers these writes. It matches the
  // next storedStamp as long as nobody else saves in between.
  return {und, step("Ошибка сохранения данных OTIZTRSS.", [&] { return storedStamp(att, tx, und); })};
}

// One attempt at the save; its commit fails under the settings' message.
Saved saveOnce(Connection& payroll, const IndexDocHeader& header, const std::vector<IndexListRow>& rows) {
  // A failed commit is reported under the settings' message.
  return unitOfWork(payroll, "Ошибка сохранения данных OTIZTRZU.", [&](db::Attachment& att, db::Transaction& tx) {
    // Codes and dates are checked before any write.
    step("Ошибка сохранения данных OTIZTRSS.", [&] { checkDocument(att, tx, header, rows); });
    // A new document has nothing stored to lock or compare.
    if (header.und != 0) step("Ошибка сохранения данных OTIZTRZU.", [&] { checkStored(att, tx, header); });
    return writeIn(att, tx, header, &rows, "Ошибка сохранения данных OTIZTRSS.");
  });
}

}  // namespace

// UND and DOPZP are not included; callers add them where their table has them.
db::Statement::Params rowValues(const IndexListRow& r) {
  return {{"OWNER", r.owner},
          {"PR", r.pr},
          {"NKD", r.nkd},
          {"NS", r.ns},
          {"KP", r.kp},
          {"NOKL", r.nokl},
          {"KERR", r.kerr},
          {"NN", r.nn},
          {"SOKL", r.sokl},
          {"TN", r.tn},
          {"UR", r.ur},
          {"STV", r.stv},
          {"VD", r.vd},
          {"OPL", r.opl},
          {"RZ", r.rz},
          {"KD", r.kd},
          {"CBKOR", flagText(r.cbkor)}};
}

std::vector<IndexEntry> readIndex(db::Attachment& att, db::Transaction& tx) {
  std::vector<IndexEntry> entries;
  auto c = att.prepare(sql::kSelectIndex).open(tx);
  while (c.next()) entries.push_back({c[0].toDate(), toInt32(c[1]), toInt32(c[2])});
  return entries;
}

std::optional<IndexDocHeader> readHeader(db::Attachment& att, db::Transaction& tx, int32_t und) {
  const auto row = att.prepare(sql::kSelectHeader).setAll({{"UND", und}}).fetchOne(tx);
  if (!row) return std::nullopt;
  const auto& r = *row;
  IndexDocHeader h;
  h.und = und;
  h.kpd = toInt32(r[0]);
  h.fd = optionalDate(r[1]);
  h.nt = toInt32(r[2]);
  // Any non-zero mark is read as 1, so flzotz is always 0 or 1.
  h.flzotz = r[3].toInt() != 0 ? 1 : 0;
  h.fdu = optionalDate(r[4]);
  h.nn = toInt32(r[5]);
  h.kat = flagsOf<kCategoryCount>(r[6].toText());
  h.opl = flagsOf<kPaySystemCount>(r[7].toText());
  const std::string z = r[8].toText();
  h.salaryDecimals = digitAt(z, 0);
  h.tariffDecimals = digitAt(z, 1);
  h.rgsrt = static_cast<uint8_t>(r[9].toInt());
  h.sbf = flagsOf<kFilterCount>(r[10].toText());
  h.deptName = text::utf8Left(r[11].toText(), kDeptNameChars);
  return h;
}

std::vector<IndexListRow> readDocumentRows(db::Attachment& att, db::Transaction& tx, int32_t und) {
  std::vector<IndexListRow> rows;
  forEachStoredRow(att.prepare(sql::kSelectRows).setAll({{"UND", und}}), tx, true,
                   [&](IndexListRow r) { rows.push_back(std::move(r)); });
  return rows;
}

void deleteDocument(Connection& payroll, int32_t und) {
  const struct {
    const char* text;
    const char* message;
  } steps[] = {{sql::kDeleteIndex, "Ошибка удаления данных OTIZTRZI."},
               {sql::kDeleteSettings, "Ошибка удаления данных OTIZTRZU."},
               {sql::kDeleteRows, "Ошибка удаления данных OTIZTRSS."}};
  // All three deletes are in one transaction: if any fails, none stays. A failed commit is
  // reported under the rows' message.
  unitOfWork(payroll, "Ошибка удаления данных OTIZTRSS.", [&](db::Attachment& att, db::Transaction& tx) {
    for (const auto& s : steps) step(s.message, [&] { att.prepare(s.text).setAll({{"UND", und}}).execute(tx); });
  });
}

int toggleMark(Connection& payroll, const IndexEntry& entry) {
  return unitOfWork(payroll, "Ошибка сохранения данных OTIZTRZU.", [&](db::Attachment& att, db::Transaction& tx) {
    // The mark as it is now, not as some screen last read it.
    const auto row = att.prepare(sql::kSelectMark).setAll({{"UND", entry.und}}).fetchOne(tx);
    int mark = 1;
    if (row) {
      // The mark is flipped: a non-zero mark becomes 0, and 0 becomes 1.
      mark = row->at(0).toInt() != 0 ? 0 : 1;
      att.prepare(sql::kUpdateMark).setAll({{"F", mark}, {"UND", entry.und}}).execute(tx);
    } else {
      // With no settings row yet, one is created from the index entry, marked 1 by the default
      // above.
      IndexDocHeader h = IndexDocHeader::newDocument(entry.fd, 0);
      h.nt = entry.nt;
      h.flzotz = static_cast<uint8_t>(mark);
      att.prepare(sql::kInsertSettings).setAll(settingsParams(h, entry.und)).execute(tx);
    }
    return mark;
  });
}

void saveDocument(Connection& payroll, IndexDocHeader& header, const std::vector<IndexListRow>& rows) {
  // A decimal count above 9 is refused here, because settingsParams could not write it as one
  // digit.
  if (header.salaryDecimals > 9 || header.tariffDecimals > 9)
    throw Failure("Ошибка сохранения данных OTIZTRZU.", "OTIZTRZU", "Число знаков округления больше 9.");
  Saved saved;
  try {
    saved = redrawing([&] { return saveOnce(payroll, header, rows); });
  } catch (const NumberTaken& e) { throw Failure(e.what()); }
  // The header takes the stored UND and stamp, so saving it again counts as saving a stored
  // document and is checked against this stamp.
  header.und = saved.und;
  header.stamp = saved.stamp;
}

DocumentStamp documentStamp(int32_t und, const IndexDocHeader* settings, const std::vector<IndexListRow>& rows) {
  // Stamps a list held in memory the way storedStamp stamps the stored one.
  std::vector<uint64_t> lines;
  lines.reserve(rows.size());
  for (const IndexListRow& r : rows) lines.push_back(lineHash(r));
  return stampOf(und, settings, std::move(lines));
}

DocumentStamp shownStamp(db::Attachment& att, db::Transaction& tx, const IndexDocHeader& shown,
                         const std::vector<IndexListRow>& rows) {
  // The shown settings are stamped only when a settings row exists, matching storedStamp's "no
  // settings" case.
  const bool hasSettings = att.prepare(sql::kSelectMark).setAll({{"UND", shown.und}}).fetchOne(tx).has_value();
  return documentStamp(shown.und, hasSettings ? &shown : nullptr, rows);
}

void refuseIfChanged(db::Attachment& att, db::Transaction& tx, const IndexDocHeader& header) {
  // No check is made without a stamp, with a stamp of another UND, or for a new document.
  if (!header.stamp || header.stamp->und != header.und || header.und == 0) return;
  if (storedStamp(att, tx, header.und) != *header.stamp) throw Failure(kChangedByOther);
}

void checkApplied(db::Attachment& att, db::Transaction& tx, const IndexDocHeader& header,
                  const std::vector<IndexListRow>& rows) {
  // The stamp is compared before the codes are checked.
  refuseIfChanged(att, tx, header);
  checkDocument(att, tx, header, rows);
}

void writeApplied(db::Attachment& att, db::Transaction& tx, IndexDocHeader& header) {
  // The rows come from IXAPPLY; only the new stamp is kept in the header.
  header.stamp = writeIn(att, tx, header, nullptr, "Ошибка сохранения данных в OTIZTRSS.").stamp;
}

std::optional<int> lockDocument(db::Attachment& att, db::Transaction& tx, int32_t und) {
  // No settings row gives no result, and then no lock.
  if (att.prepare(sql::kLockDocument).setAll({{"UND", und}}).execute(tx) == 0) return std::nullopt;
  const auto mark = att.prepare(sql::kSelectMark).setAll({{"UND", und}}).fetchOne(tx);
  // With the row locked, the mark read here cannot change before the transaction ends.
  return mark ? static_cast<int>(mark->at(0).toInt()) : 0;
}

void deleteHandOver(db::Attachment& att, db::Transaction& tx, int32_t und) {
  att.prepare(sql::kDeleteHandOver).setAll({{"UND", und}}).execute(tx);
}

int64_t insertStagedHandOver(db::Attachment& att, db::Transaction& tx, int32_t und, int32_t round, db::Date fd) {
  // Returns the count of hand-over rows inserted for this round.
  return att.prepare(sql::kInsertStagedHandOver).setAll({{"FD", fd}, {"UND", und}, {"RND", round}}).execute(tx);
}

std::optional<std::string> surchargeDocument(db::Attachment& att, db::Transaction& tx, int32_t kp, int32_t und) {
  const auto other = att.prepare(sql::kSurchargeDocument).setAll({{"KP", kp}, {"UND", und}}).fetchOne(tx);
  if (!other) return std::nullopt;
  // For example "документом № 12", followed by " от " and the date text when that document has a
  // date.
  return "документом № " + std::to_string(other->at(0).toInt()) +
         (other->at(1).isNull() ? std::string() : " от " + other->at(1).toText());
}

std::optional<int> documentMark(db::Attachment& att, db::Transaction& tx, int32_t und) {
  const auto mark = att.prepare(sql::kSelectMark).setAll({{"UND", und}}).fetchOne(tx);
  if (!mark) return std::nullopt;
  return static_cast<int>(mark->at(0).toInt());
}

std::vector<HandOverRow> readHandOver(db::Attachment& att, db::Transaction& tx, int32_t und) {
  std::vector<HandOverRow> rows;
  for (auto c = att.prepare(sql::kSelectHandOver).setAll({{"UND", und}}).open(tx); c.next();)
    rows.push_back({toInt32(c[0]), toInt32(c[1]), c[2].toDouble(), toInt32(c[3]), c[4].toText()});
  return rows;
}

bool arrangementVariant(db::Attachment& att, db::Transaction& tx) {
  const auto row = att.prepare(sql::kSelectVariant).fetchOne(tx);
  if (!row) return false;
  const QString value = QString::fromStdString(row->at(0).toText()).trimmed();
  bool ok = false;
  // True only when C_KEY OTZKDRS exists and its value, trimmed, is the integer 0: " 0 " gives
  // true, while "1", "" or a missing row give false.
  return value.toInt(&ok) == 0 && ok;
}

int32_t nextDocumentNumber(db::Attachment& att, db::Transaction& tx) {
  const auto last = att.prepare(sql::kSelectNextNumber).fetchOne(tx);
  const int64_t next = (last ? last->at(0).toInt() : 0) + 1;
  // One past the largest NT, or 1 when there is none; any result above 65535 gives 0.
  return next <= 65535 ? static_cast<int32_t>(next) : 0;
}

std::optional<std::string> departmentName(db::Attachment& att, db::Transaction& tx, int32_t kpd) {
  const auto node = att.prepare(sql::kSelectDepartmentName).set("KP", kpd).fetchOne(tx);
  // No department with that code gives no name.
  if (!node) return std::nullopt;
  return node->at(0).toText();
}

}  // namespace qz::indexation
