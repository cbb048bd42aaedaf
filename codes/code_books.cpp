/*
 * Reads names from the code-book tables within the caller's transaction. sqlOf maps each CodeBook
 * to two queries, one for the whole book and one for the name of a single code. The whole-book
 * query fills a code-to-name map, and the single-name query returns one text. The single-value
 * lookups return an empty string or 0 when no row is found. ScreenCodeBooks loads the five books
 * that the staffing screens show by name.
 */
#include "codes/code_books.h"

namespace qz::codes {
namespace {

struct BookSql {
  const char* all;  // code and name
  const char* one;  // the name of :K
};

BookSql sqlOf(CodeBook book) {
  switch (book) {
    case CodeBook::Titles:
      // Titles is keyed by column D, while every other book is keyed by K; both queries of a book
      // bind the code as :K.
      return {"select D, N from ZPKD", "select N from ZPKD where D=:K"};
    case CodeBook::Conditions:
      return {"select K, N from OTZUT", "select N from OTZUT where K=:K"};
    case CodeBook::Regimes:
      return {"select K, N from OTZRR", "select N from OTZRR where K=:K"};
    case CodeBook::Financing:
      return {"select K, N from OTZFIN", "select N from OTZFIN where K=:K"};
    case CodeBook::Activities:
      return {"select K, N from OTZVD", "select N from OTZVD where K=:K"};
    case CodeBook::Categories:
      return {"select K, N from ZPKAT", "select N from ZPKAT where K=:K"};
    case CodeBook::PaySystems:
      return {"select K, N from ZPKOP", "select N from ZPKOP where K=:K"};
    case CodeBook::ManagementLinks:
      return {"select K, N from OTZZU", "select N from OTZZU where K=:K"};
  }
  // Reached only for a value outside the enumerators.
  return {"", ""};
}

constexpr char kSelectAllowanceName[] = "select N from ZPKNUS where KOD=:KOD and KNU=:KNU";
constexpr char kSelectNode[] = "select SNAME, TN from OTZKPN where KP = :PKP";
constexpr char kSelectNorm[] = "select NORM from OTZYYNRM where YY = :PYY";

// Returns the first column of the first row as text, or "" when there is no row or the row has no
// columns.
std::string firstText(db::Statement& st, db::Transaction& tx) {
  const auto row = st.fetchOne(tx);
  return row && !row->empty() ? (*row)[0].toText() : std::string();
}

}  // namespace

CodeNames readCodeNames(db::Attachment& att, db::Transaction& tx, CodeBook book) {
  CodeNames names;
  // The code is narrowed to int; a code that appears twice keeps the name of the row fetched last.
  for (auto c = att.prepare(sqlOf(book).all).open(tx); c.next();) names[static_cast<int>(c[0].toInt())] = c[1].toText();
  return names;
}

std::string codeName(db::Attachment& att, db::Transaction& tx, CodeBook book, int code) {
  return firstText(att.prepare(sqlOf(book).one).setAll({{"K", code}}), tx);
}

std::string allowanceTypeName(db::Attachment& att, db::Transaction& tx, int kod, int knu) {
  return firstText(att.prepare(kSelectAllowanceName).setAll({{"KOD", kod}, {"KNU", knu}}), tx);
}

std::optional<Node> readNode(db::Attachment& att, db::Transaction& tx, int32_t kp) {
  const auto row = att.prepare(kSelectNode).setAll({{"PKP", kp}}).fetchOne(tx);
  // A kp with no row in OTZKPN gives no node rather than an empty one.
  if (!row) return std::nullopt;
  return Node{row->at(0).toText(), row->at(1).toInt()};
}

double yearlyNorm(db::Attachment& att, db::Transaction& tx, int year) {
  // Years are stored as offsets from 1980, so 2024 is looked up as YY = 44.
  const auto row = att.prepare(kSelectNorm).setAll({{"PYY", year - 1980}}).fetchOne(tx);
  return row ? row->at(0).toDouble() : 0;
}

std::string nameOf(const CodeNames& names, int code) {
  const auto it = names.find(code);
  // Uses find rather than operator[], so looking up a missing code does not add it to the map.
  return it == names.end() ? std::string() : it->second;
}

ScreenCodeBooks ScreenCodeBooks::read(db::Attachment& att, db::Transaction& tx) {
  ScreenCodeBooks books;
  books.ut = readCodeNames(att, tx, CodeBook::Conditions);
  books.rr = readCodeNames(att, tx, CodeBook::Regimes);
  books.fin = readCodeNames(att, tx, CodeBook::Financing);
  // Titles, pay systems and management links are not loaded; screens look them up by other calls.
  books.vd = readCodeNames(att, tx, CodeBook::Activities);
  books.kat = readCodeNames(att, tx, CodeBook::Categories);
  return books;
}

}  // namespace qz::codes
