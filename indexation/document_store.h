#pragma once
// The stored indexation documents: the index OTIZTRZI, the settings OTIZTRZU and the rows
// OTIZTRSS. Every write is one transaction on the payroll connection, committed whole or rolled
// back.
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/failure.h"
#include "db/database.h"
#include "db/error.h"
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

// A failed write of a document: `what` is the Russian message of the failing table (for example
// "Ошибка удаления данных OTIZTRSS.") followed by a line with the database's reason. Nothing of the
// write is left in the database.
class DocumentWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Runs one step of a write; a database failure becomes DocumentWriteError with the step's message
// and the reason under it.
template <class Step>
auto writeStep(const char* message, Step&& work) {
  try {
    return work();
  } catch (const db::Error& e) { throw DocumentWriteError(std::string(message) + "\n" + failureText(e)); }
}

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
// missing are no failure. Throws DocumentWriteError naming the failing table.
void deleteDocument(Connection& payroll, int32_t und);

// Flips FLZOTZ of the document and writes nothing else; a document without settings gets its
// OTIZTRZU row (FD, NT from the index, the defaults of a new document otherwise). Returns the new
// mark; throws DocumentWriteError ("Ошибка сохранения данных OTIZTRZU.").
int toggleMark(Connection& payroll, const IndexEntry& entry);

// Saves the whole document in one transaction: the index row (the old one replaced when the date
// or number changed), the settings, and exactly `rows` as its OTIZTRSS rows (department headings
// skipped). A new document (UND 0) draws UND = max + 1 inside the transaction, again when another
// user took the number meanwhile (a few times, then DocumentWriteError asks to repeat the save);
// header.und is set only after the commit. Throws DocumentWriteError with the Russian message of
// the failing step; the stored document is then as it was.
void saveDocument(Connection& payroll, IndexDocHeader& header, const std::vector<IndexListRow>& rows);

}  // namespace qz::indexation
