#pragma once
// The code books: names of job titles, working conditions, work
// regimes, sources of financing, kinds of activity, categories, pay systems, management links,
// allowance types, nodes of the organisation tree, and the yearly hours norm. Every call runs
// in the caller's transaction.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "db/database.h"

namespace qz::codes {

enum class CodeBook { Titles, Conditions, Regimes, Financing, Activities, Categories, PaySystems, ManagementLinks };

// Names of a code book by code.
using CodeNames = std::unordered_map<int, std::string>;

// The whole code book.
CodeNames readCodeNames(db::Attachment& att, db::Transaction& tx, CodeBook book);
// The name of one code, "" when the book has none.
std::string codeName(db::Attachment& att, db::Transaction& tx, CodeBook book, int code);
// The name of an allowance type, "" when there is none.
std::string allowanceTypeName(db::Attachment& att, db::Transaction& tx, int kod, int knu);

// A node of the organisation tree OTZKPN: its short name and tab number (0 for a department).
struct Node {
  std::string sname;
  int64_t tn = 0;
};
std::optional<Node> readNode(db::Attachment& att, db::Transaction& tx, int32_t kp);

// The yearly hours norm of a year (OTZYYNRM), 0 when there is none.
double yearlyNorm(db::Attachment& att, db::Transaction& tx, int year);

// The name of the code, "" when the book has none.
std::string nameOf(const CodeNames& names, int code);

// The code books the staffing screens show by name.
struct ScreenCodeBooks {
  CodeNames ut, rr, fin, vd, kat;
  static ScreenCodeBooks read(db::Attachment& att, db::Transaction& tx);
};

}  // namespace qz::codes
