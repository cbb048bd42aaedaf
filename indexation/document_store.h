#pragma once
// The stored indexation documents: the index OTIZTRZI, the settings OTIZTRZU, the rows OTIZTRSS and
// the rows handed over to the personnel database OTIZKDR. Every write of a document is one
// transaction on the payroll connection, committed whole or rolled back.
// Owns tables: OTIZTRZI, OTIZTRZU, OTIZTRSS, OTIZKDR
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "data/unit_of_work.h"
#include "db/database.h"
#include "db/value.h"
#include "indexation/index_header.h"
#include "indexation/index_row.h"

namespace db {
class Attachment;
class Transaction;
}  // namespace db

namespace qz {
class Connection;
}

namespace qz::indexation {

// A failed write of a document is a qz::Failure: its heading the Russian message of the failing
// table (for example "Ошибка удаления данных OTIZTRSS."), its reason the database's. Nothing of the
// write is left in the database.

// The values of a list row under its column names in OTIZTRSS and OTIZKDR: OWNER to CBKOR (UND, FD
// and DOPZP are the caller's).
db::Statement::Params rowValues(const IndexListRow& row);

// One row of the index (a record of "rotiztrzi").
struct IndexEntry {
  db::Date fd;
  int32_t nt = 0;
  int32_t und = 0;
};

// "select * from otiztrzi", in the order the table gives.
std::vector<IndexEntry> readIndex(db::Attachment& att, db::Transaction& tx);
// The settings of the document and its department's name; nothing when OTIZTRZU has no row.
std::optional<IndexDocHeader> readHeader(db::Attachment& att, db::Transaction& tx, int32_t und);
// The stored rows of the document (every OTIZTRSS row of the UND).
std::vector<IndexListRow> readDocumentRows(db::Attachment& att, db::Transaction& tx, int32_t und);

// Deletes the document's rows in OTIZTRZI, OTIZTRZU and OTIZTRSS in one transaction; rows already
// missing are no failure. Throws a Failure naming the failing table.
void deleteDocument(Connection& payroll, int32_t und);

// Flips FLZOTZ of the document and writes nothing else; a document without settings gets its
// OTIZTRZU row (FD, NT from the index, the defaults of a new document otherwise). Returns the new
// mark; throws a Failure ("Ошибка сохранения данных OTIZTRZU.").
int toggleMark(Connection& payroll, const IndexEntry& entry);

// Saves the whole document in one transaction: the index row (the old one replaced when the date
// or number changed), the settings, and exactly `rows` as its OTIZTRSS rows (department headings
// skipped). A new document (UND 0) draws UND = max + 1 inside the transaction, again when another
// user took the number meanwhile (a few times, then a Failure asks to repeat the save);
// header.und and header.stamp (of what is stored now) are set only after the commit. Refused
// inside the transaction, naming the value: dates the columns cannot hold (datesRefusal), a
// department of the header or of a row (OWNER) that OTZKPN lacks, a row's position (KD) that ZPKD
// lacks; for a stored document, its settings row is held first, and it must be neither processed
// meanwhile (when `header` is not) nor stored otherwise than `header.stamp` says. Throws a Failure
// with the Russian message of the failing step; the stored document is then as it was.
void saveDocument(Connection& payroll, IndexDocHeader& header, const std::vector<IndexListRow>& rows);

// ---- What a reader found stored --------------------------------------------------------------

// The stamp of document `und` as read: its settings (nullptr: it has no settings row) without the
// processed mark, and its rows as readDocumentRows gives them, in any order.
DocumentStamp documentStamp(int32_t und, const IndexDocHeader* settings, const std::vector<IndexListRow>& rows);
// The stamp of a stored document as a screen shows it: the settings `shown` (when the document has
// a settings row) and `rows` just read with readDocumentRows.
DocumentStamp shownStamp(db::Attachment& att, db::Transaction& tx, const IndexDocHeader& shown,
                         const std::vector<IndexListRow>& rows);
// Throws a Failure ("Документ изменил другой пользователь…") when `header` carries the stamp of its
// document and the document stored now has another; call it with the settings row held.
void refuseIfChanged(db::Attachment& att, db::Transaction& tx, const IndexDocHeader& header);

// ---- The apply's writes, in its transaction -----------------------------------------------------

// Holds the document's settings row until the transaction ends (a second apply of it fails at
// once) and returns its processed mark; nothing when the document is gone.
std::optional<int> lockDocument(db::Attachment& att, db::Transaction& tx, int32_t und);
// With the settings row held: what the save refuses (refuseIfChanged, the dates and codes), for the
// document and list about to be applied.
void checkApplied(db::Attachment& att, db::Transaction& tx, const IndexDocHeader& header,
                  const std::vector<IndexListRow>& rows);
// The applied document's index row, settings and rows as saveDocument writes them, the rows (every
// row of the list but the headings, staged in IXAPPLY: payroll/index_stage.h) under "Ошибка
// сохранения данных в OTIZTRSS."; header.stamp becomes that of what is stored.
void writeApplied(db::Attachment& att, db::Transaction& tx, IndexDocHeader& header);
// The hand-over rows of the document for the personnel database (OTIZKDR): all of them deleted, and
// the applied rows of round `round` staged in IXAPPLY with HANDOVER (payroll/index_stage.h) written
// at the indexation date `fd`; returns the rows written.
void deleteHandOver(db::Attachment& att, db::Transaction& tx, int32_t und);
int64_t insertStagedHandOver(db::Attachment& att, db::Transaction& tx, int32_t und, int32_t round, db::Date fd);

// The processed document (other than `und`) whose surcharge for closed months the employee already
// has: "документом № NT от FD" (without the date when it has none); nothing when none is found.
std::optional<std::string> surchargeDocument(db::Attachment& att, db::Transaction& tx, int32_t kp, int32_t und);

// One hand-over row of a document as the personnel database takes it, with the employee's name
// (empty when OTZKPN has none).
struct HandOverRow {
  int32_t kp = 0;
  int32_t tn = 0;
  double nokl = 0;
  int32_t rz = 0;
  std::string name;
};
// The processed mark of the document (nothing when its settings are gone) and its hand-over rows
// in key order.
std::optional<int> documentMark(db::Attachment& att, db::Transaction& tx, int32_t und);
std::vector<HandOverRow> readHandOver(db::Attachment& att, db::Transaction& tx, int32_t und);

// ---- What the list screen reads besides the document ------------------------------------------

// "OTZKDRS" of CONSTH 0 chooses the indexation on the arrangement; a missing or other value the
// staffing table.
bool arrangementVariant(db::Attachment& att, db::Transaction& tx);
// The number a new document takes: the largest one + 1, 0 past 65535.
int32_t nextDocumentNumber(db::Attachment& att, db::Transaction& tx);
// SNAME of a department (OTZKPN); nothing when it is not there.
std::optional<std::string> departmentName(db::Attachment& att, db::Transaction& tx, int32_t kpd);

}  // namespace qz::indexation
