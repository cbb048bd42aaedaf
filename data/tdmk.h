#pragma once
// The host's personnel data module: the personnel database, its transaction and two queries.
#include <string>

#include "data/connection.h"

namespace qz {

class TDMK {
 public:
  TDMK() : qryPodr(dbKdr), qryWrite(dbKdr) {}
  TDMK(const TDMK&) = delete;
  TDMK& operator=(const TDMK&) = delete;

  Connection dbKdr;  // its transactions: TransactionGuard on it
  Query qryPodr;
  Query qryWrite;

  using Params = std::vector<std::pair<std::string, db::Value>>;
  // Runs a select on the query, in the connection's open transaction or in one of its own;
  // values go in as :NAME parameters.
  void OpenPodr(const std::string& sql, const Params& params = {}) { openQuery(qryPodr, sql, params); }
  void OpenWrite(const std::string& sql, const Params& params = {}) { openQuery(qryWrite, sql, params); }
  // A field of the current row; NULL reads as the integer 0.
  db::Value PodrValue(const std::string& fieldName) const { return valueOf(qryPodr, fieldName); }
  db::Value WriteValue(const std::string& fieldName) const { return valueOf(qryWrite, fieldName); }

 private:
  static void openQuery(Query& q, const std::string& sql, const Params& params);
  static db::Value valueOf(const Query& q, const std::string& fieldName);
};

}  // namespace qz
