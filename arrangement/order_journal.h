#pragma once
// The order journal's one store: order headers (KDSDJZ), order lines (KDSDJS) and the movement
// records of employees (KDT2IIIDVG). Order and order-line numbers come from the generators UND_GEN
// and UNSD_GEN, drawn by newOrder and newOrderLine before the row is written: the one way every
// writer of the arrangement numbers them. Every call runs in the caller's transaction.
// Owns tables: KDSDJZ, KDSDJS, KDT2IIIDVG
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "arrangement/arrangement_records.h"
#include "db/database.h"

namespace qz::arrangement {

// Generators stand outside transactions: a number drawn by a save that rolls back is never given
// again, and two users never draw the same one.
int32_t newOrderLine(db::Attachment& att, db::Transaction& tx);
int32_t newOrder(db::Attachment& att, db::Transaction& tx);
// `count` order-line numbers drawn at once, in a row; the first of them.
int32_t newOrderLines(db::Attachment& att, db::Transaction& tx, int32_t count);

// An order line (KDSDJS, KSD 0).
struct OrderLine {
  int32_t unsd = 0, ktd = 0, und = 0, kp = 0;
  std::optional<db::Date> dto;
  std::optional<std::string> motiv;
};
void insertOrderLine(db::Attachment& att, db::Transaction& tx, const OrderLine& line);

// An order header (KDSDJZ); the columns left empty stay null.
struct Order {
  int32_t und = 0, ktd = 0;
  db::Date dtv;
  std::string nd;
  std::optional<int32_t> std, rpr;
  std::optional<std::string> komm, komm2, mdol, mfio;
};
// Inserts the header; the number of rows written.
int64_t insertOrderHeader(db::Attachment& att, db::Transaction& tx, const Order& order);

// The order line (UNSD, KTD, UND, KSD 0, KP, DTO) and its order header (UND, KTD, DTV, ND).
void insertOrder(db::Attachment& att, db::Transaction& tx, int32_t unsd, int32_t ktd, int32_t und, int32_t kp,
                 std::optional<db::Date> dto, db::Date dtv, const std::string& nd);

// The order of an order line: its number, date and text, and how many lines it has.
struct LineOrder {
  int32_t und = 0;
  std::optional<db::Date> dtv;
  std::string nd;
  int64_t lines = 0;
};
std::optional<LineOrder> orderOfLine(db::Attachment& att, db::Transaction& tx, int32_t unsd);
// The orders of many (distinct) order lines at once, by UNSD (`lines` left 0); a line without an order is
// left out.
std::unordered_map<int32_t, LineOrder> ordersOfLines(db::Attachment& att, db::Transaction& tx,
                                                     const std::vector<int32_t>& unsds);
// Rewrites the date and text of order `und`.
void updateOrder(db::Attachment& att, db::Transaction& tx, int32_t und, std::optional<db::Date> dtv,
                 const std::string& nd);

// What a movement record says of the document behind it.
struct MovementDocument {
  int32_t ktd = 0;
  db::Date date;  // DTO, DTN and DOCDATE
  std::string nmds, nmdl, docpr, docosn, docn;
};
// The order lines (KSD 0) of the applied rows of round `round` staged in IXAPPLY with LDTO (payroll/index_stage.h):
// NEWUNSD of kind `ktd` in the order `und`, for the row's KP at `dto`, with `motiv`; the rows written.
int64_t insertStagedOrderLines(db::Attachment& att, db::Transaction& tx, int32_t round, int32_t ktd, int32_t und,
                               db::Date dto, const std::string& motiv);
// The movement records of the staged applied employee rows (KP above 0) of round `round` with LDTO under their order
// lines NEWUNSD: their lines' state rows with the new rate and grade (NOKL, RZ); the rows written.
int64_t insertStagedMovements(db::Attachment& att, db::Transaction& tx, int32_t round, const MovementDocument& doc);

}  // namespace qz::arrangement
