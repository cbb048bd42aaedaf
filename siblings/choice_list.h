#pragma once
// The rows a sibling's chooser offers, read from the payroll database.
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace qz {
class Connection;
}

namespace qz::siblings {

struct ChoiceRow {
  std::array<int64_t, 4> key{};  // the values handed back (a code, or KOD/KNU, or COTZ..VZZ)
  QString code;                  // first column, the text type-ahead matches
  QString name;
  QString extra;    // third column, when the list has one
  int parent = -1;  // index of the parent row in a tree list, -1 at the top
};

struct ChoiceList {
  QString title;
  QStringList headers;  // two or three columns
  bool tree = false;
  std::vector<ChoiceRow> rows;

  // Index of the first row whose leading keys equal `key`, or -1.
  int find(const std::vector<int64_t>& key) const;
};

// A call that cannot be served (unknown table or field, unsafe name, no database); the text is
// Russian and is shown to the user.
class CallRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A code book read by a select whose columns are K (code) and N (name), optionally RAZN and
// RAZK (a grade range shown as the third column).
ChoiceList loadCodeBook(Connection& conn, const QString& title, const char* sql);
// The organisation tree, keyed by KP and TN: departments first (by code), then employees (by
// name) under OWNER.
ChoiceList loadOrganisation(Connection& conn);
// Allowance types of ZPKNUS, keyed by KOD and KNU.
ChoiceList loadAllowances(Connection& conn);
// Rows of a cost-allocation table with N, COTZ, KPVZ, CHZ, VZZ, keyed by the four numbers.
ChoiceList loadCostCodes(Connection& conn, const std::string& table);
// Code and name fields of any table; the code field must be a whole-number column.
ChoiceList loadAnyTable(Connection& conn, const std::string& codeField, const std::string& nameField,
                        const std::string& table, const QString& title);
// The staffing list types: general, specialists, workers.
ChoiceList staffingTypes();

// The name upper-cased when it is a plain identifier that fits the engine's limit;
// throws CallRefused otherwise.
std::string checkedIdentifier(const std::string& name);

}  // namespace qz::siblings
