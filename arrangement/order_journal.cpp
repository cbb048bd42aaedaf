/*
 * Draws order and order line numbers from the UND_GEN and UNSD_GEN generators, writes order lines
 * (KDSDJS) and order headers (KDSDJZ), reads an order back by its lines, and copies an indexation
 * round staged in IXAPPLY into order lines and movement records. Every call runs in the caller's
 * transaction. insertOrder writes a line and then its header under the same UND. For a round,
 * newOrderLines reserves a block of line numbers in one step, and the two staged inserts each take
 * the round's rows with LDTO set.
 */
#include "arrangement/order_journal.h"

#include "data/chunked_lookup.h"

namespace qz::arrangement {
namespace {

// Each call advances the generator by one and returns the new value, so two callers never draw the
// same number.
constexpr char kOrderLineNumberSql[] = "select gen_id(UNSD_GEN, 1) from RDB$DATABASE";
constexpr char kOrderNumberSql[] = "select gen_id(UND_GEN, 1) from RDB$DATABASE";
constexpr char kInsertOrderLineSql[] =
    "insert into KDSDJS (UNSD, KTD, UND, KSD, KP, DTO, MOTIV) values (:PUNSD, :PKTD, :PUND, 0, :PKP, :PDTO, :PMOTIV)";
constexpr char kInsertOrderSql[] =
    "insert into KDSDJZ (UND, KTD, DTV, STD, ND, RPR, KOMM, KOMM2, MDOL, MFIO) "
    "values (:PUND, :PKTD, :PDTV, :PSTD, :PND, :PRPR, :PKOMM, :PKOMM2, :PMDOL, :PMFIO)";
// The fourth column counts every line sharing the order, so a caller can tell whether the order
// serves this line alone.
constexpr char kLineOrderSql[] =
    "select j.UND, z.DTV, z.ND, (select count(*) from KDSDJS o where o.UND = j.UND) "
    "from KDSDJS j join KDSDJZ z on z.UND = j.UND where j.UNSD = :PUNSD";
constexpr char kUpdateOrderSql[] = "update KDSDJZ set DTV = :PDTV, ND = :PND where UND = :PUND";
// Advances the generator by N in one step; the value returned is the last of the N numbers.
constexpr char kOrderLinesSql[] = "select gen_id(UNSD_GEN, cast(:N as bigint)) from RDB$DATABASE";
// One order line per staged row of the round with LDTO set, numbered by its NEWUNSD and bound to
// the one order UND; the casts give the server a type for each parameter used as a selected value.
constexpr char kInsertStagedOrderLinesSql[] =
    "insert into KDSDJS (UNSD, KTD, UND, KSD, KP, DTO, MOTIV) select NEWUNSD, cast(:PKTD as integer), "
    "cast(:PUND as integer), 0, KP, cast(:PDTO as date), cast(:PMOTIV as varchar(200)) from IXAPPLY "
    "where RND = :RND and LDTO is not null";
// The state row's columns as a row read into ArrangementRow holds them: empty ones 0 or ''.
constexpr char kInsertStagedMovementsSql[] =
    "INSERT INTO KDT2IIIDVG (UNSD, KP, DTO, OWNER, KD, NKD, KTD, KTHT, OKL, NADV, STV, KAT, RZ, OPL, KUT, KVR, KHR, "
    "KRT, KRR, DTN, DTI, KOSD, NMDS, NMDL, NMDD, PRIMD, NPMR, NPPF, DOCPR, DOCOSN, DOCN, DOCDATE, CONTRACTUNSD, KTPD, "
    "PUP, MDD, BOOK, TSTG1, TSTG2, TSTG4, TSTG8, TSTG16, TSTG32, TSTG64, PPR, MTUV, PREMOLD, PREMTEC, PSZD) "
    "select s.NEWUNSD, r.KP, cast(:DTO as date), r.OWNER, r.KD, r.NKD, cast(:KTD as integer), coalesce(r.KTHT, 0), "
    "s.NOKL, coalesce(r.NADV, 0), coalesce(r.STV, 0), coalesce(r.KAT, 0), s.RZ, coalesce(r.OPL, 0), "
    "coalesce(r.KUT, 0), coalesce(r.KVR, 0), coalesce(r.KHR, 0), coalesce(r.KRT, 0), coalesce(r.KRR, 0), "
    "cast(:DTO as date), cast(:DTI as date), 0, cast(:NMDS as varchar(100)), cast(:NMDL as varchar(100)), "
    "coalesce(r.NMDD, ''), coalesce(r.PRIMD, ''), '', '', cast(:DOCPR as varchar(100)), "
    "cast(:DOCOSN as varchar(200)), cast(:DOCN as varchar(20)), cast(:DTO as date), 0, coalesce(r.KTPD, 0), 0, "
    "'', 0, 0, 0, 0, 0, 0, 0, 0, 0, '', 0, 0, 0 "
    "from IXAPPLY s join KDHTRO r on r.OWNER = s.OWNER and r.KD = s.KD and r.NKD = s.NKD and r.KP = s.KP and "
    "r.DTO = s.LDTO and r.KTD = s.LKTD and r.UNSD = s.LUNSD and r.PPZ = s.LPPZ where s.RND = :RND and s.LDTO is not "
    "null and s.KP > 0";

// The date the movement record writes for a date it does not have.
const db::Date kNoDate = db::kEmptyDateMark;

// An absent optional is bound as SQL null, a present one as its value.
template <class T>
db::Value valueOr(const std::optional<T>& v) {
  return v ? db::Value(*v) : db::Value::null();
}

// Runs a one-row select and returns its first column as an int32; 0 when no row comes back.
int32_t drawn(db::Attachment& att, db::Transaction& tx, const char* sql) {
  const auto row = att.prepare(sql).fetchOne(tx);
  return static_cast<int32_t>(row ? (*row)[0].toInt() : 0);
}

}  // namespace

int32_t newOrderLine(db::Attachment& att, db::Transaction& tx) {
  return drawn(att, tx, kOrderLineNumberSql);
}

int32_t newOrder(db::Attachment& att, db::Transaction& tx) {
  return drawn(att, tx, kOrderNumberSql);
}

// DTO and MOTIV go in as null when absent; the statement always writes KSD 0.
void insertOrderLine(db::Attachment& att, db::Transaction& tx, const OrderLine& line) {
  att.prepare(kInsertOrderLineSql)
      .setAll({{"PUNSD", line.unsd},
               {"PKTD", line.ktd},
               {"PUND", line.und},
               {"PKP", line.kp},
               {"PDTO", valueOr(line.dto)},
               {"PMOTIV", valueOr(line.motiv)}})
      .execute(tx);
}

// Returns the rows inserted; STD, RPR, KOMM, KOMM2, MDOL and MFIO go in as null when absent.
int64_t insertOrderHeader(db::Attachment& att, db::Transaction& tx, const Order& o) {
  return att.prepare(kInsertOrderSql)
      .setAll({{"PUND", o.und},
               {"PKTD", o.ktd},
               {"PDTV", o.dtv},
               {"PSTD", valueOr(o.std)},
               {"PND", o.nd},
               {"PRPR", valueOr(o.rpr)},
               {"PKOMM", valueOr(o.komm)},
               {"PKOMM2", valueOr(o.komm2)},
               {"PMDOL", valueOr(o.mdol)},
               {"PMFIO", valueOr(o.mfio)}})
      .execute(tx);
}

// The line is written before its header, and both carry the same UND; the line's MOTIV is null and
// the header gets only UND, KTD, DTV and ND from here.
void insertOrder(db::Attachment& att, db::Transaction& tx, int32_t unsd, int32_t ktd, int32_t und, int32_t kp,
                 std::optional<db::Date> dto, db::Date dtv, const std::string& nd) {
  insertOrderLine(att, tx, {unsd, ktd, und, kp, dto, std::nullopt});
  Order order;
  order.und = und;
  order.ktd = ktd;
  order.dtv = dtv;
  order.nd = nd;
  insertOrderHeader(att, tx, order);
}

// None when no line has this UNSD; a null DTV becomes an absent date, and the fourth field is the
// count of the order's lines.
std::optional<LineOrder> orderOfLine(db::Attachment& att, db::Transaction& tx, int32_t unsd) {
  const auto row = att.prepare(kLineOrderSql).setAll({{"PUNSD", unsd}}).fetchOne(tx);
  if (!row) return std::nullopt;
  const auto& o = *row;
  return LineOrder{static_cast<int32_t>(o[0].toInt()), o[1].isNull() ? std::nullopt : std::optional(o[1].toDate()),
                   o[2].toText(), o[3].toInt()};
}

// Keyed by UNSD; an UNSD with no line or no order is missing from the map, and the line count is
// not read here, so it is left 0.
std::unordered_map<int32_t, LineOrder> ordersOfLines(db::Attachment& att, db::Transaction& tx,
                                                     const std::vector<int32_t>& unsds) {
  static const std::string sql =
      inList("select j.UNSD, j.UND, z.DTV, z.ND from KDSDJS j join KDSDJZ z on z.UND = j.UND where j.UNSD in (");
  std::unordered_map<int32_t, LineOrder> orders;
  lookup(att, tx, sql, unsds, [&](const db::Cursor& c) {
    orders[static_cast<int32_t>(c[0].toInt())] = {static_cast<int32_t>(c[1].toInt()),
                                                  c[2].isNull() ? std::nullopt : std::optional(c[2].toDate()),
                                                  c[3].toText(), 0};
  });
  return orders;
}

// Rewrites only the date and number of the order, which every line with this UND shares; no date
// writes null.
void updateOrder(db::Attachment& att, db::Transaction& tx, int32_t und, std::optional<db::Date> dtv,
                 const std::string& nd) {
  att.prepare(kUpdateOrderSql).setAll({{"PDTV", valueOr(dtv)}, {"PND", nd}, {"PUND", und}}).execute(tx);
}

// The first of the reserved numbers: with the generator at 100 and count 5 it returns 105, so the
// result is 105 - 5 + 1 = 101 and the block is 101..105.
int32_t newOrderLines(db::Attachment& att, db::Transaction& tx, int32_t count) {
  const auto row = att.prepare(kOrderLinesSql).setAll({{"N", count}}).fetchOne(tx);
  return static_cast<int32_t>((row ? (*row)[0].toInt() : 0) - count + 1);
}

// Returns the number of order lines inserted.
int64_t insertStagedOrderLines(db::Attachment& att, db::Transaction& tx, int32_t round, int32_t ktd, int32_t und,
                               db::Date dto, const std::string& motiv) {
  return att.prepare(kInsertStagedOrderLinesSql)
      .setAll({{"RND", round}, {"PKTD", ktd}, {"PUND", und}, {"PDTO", dto}, {"PMOTIV", motiv}})
      .execute(tx);
}

// A staged row with KP > 0 writes a movement only while its KDHTRO row still matches the recorded
// LDTO, LKTD, LUNSD and LPPZ; one changed meanwhile joins nothing. The document date also fills
// DTN and DOCDATE, and DTI gets the no-date mark.
int64_t insertStagedMovements(db::Attachment& att, db::Transaction& tx, int32_t round, const MovementDocument& doc) {
  return att.prepare(kInsertStagedMovementsSql)
      .setAll({{"RND", round},
               {"DTO", doc.date},
               {"KTD", doc.ktd},
               {"DTI", kNoDate},
               {"NMDS", doc.nmds},
               {"NMDL", doc.nmdl},
               {"DOCPR", doc.docpr},
               {"DOCOSN", doc.docosn},
               {"DOCN", doc.docn}})
      .execute(tx);
}

}  // namespace qz::arrangement
