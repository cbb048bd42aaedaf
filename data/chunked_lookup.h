#pragma once
// Looking codes up by an IN list, a chunk of them per statement: one round trip per chunk, and one
// prepared statement whatever the number of codes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "db/database.h"

namespace qz {

// Codes are looked up this many per statement. Firebird checks an IN list once per row it finds,
// so longer lists cost more than they save (measured: 8..16 is the best).
inline constexpr std::size_t kLookupChunk = 16;

// "<head>:I1, ..., :I16)" for a lookup by an IN list.
inline std::string inList(const char* head) {
  std::string s = head;
  for (std::size_t i = 1; i <= kLookupChunk; ++i) s += (i > 1 ? ", :I" : ":I") + std::to_string(i);
  return s + ")";
}

// Runs the lookup (a statement made by inList) for every chunk of the (distinct) codes, padding the
// last chunk with its last code, and hands each row found to `take`.
template <class Take>
void lookup(db::Attachment& att, db::Transaction& tx, const std::string& sql, const std::vector<int32_t>& codes,
            Take take) {
  if (codes.empty()) return;
  auto& st = att.prepare(sql);
  for (std::size_t from = 0; from < codes.size(); from += kLookupChunk) {
    for (std::size_t i = 0; i < kLookupChunk; ++i) st.setAt(i, codes[std::min(from + i, codes.size() - 1)]);
    auto c = st.open(tx);
    while (c.next()) take(c);
  }
}

}  // namespace qz
