/*
 * Builds the ChoiceList each chooser shows, with one loader per kind of list plus a fixed list of
 * staffing types. Each database loader reads its rows through readIn. Every row gets key (the
 * values handed back), code (the text type-ahead matches) and name, and sometimes extra. Table and
 * field names that come from callers pass through checkedIdentifier, then requireRelation and
 * requireField look them up in the system tables before they are quoted into a select, so an
 * unknown name ends in CallRefused rather than in a failed query. Only loadOrganisation builds a
 * tree, linking each row to its owner's row by index.
 */
#include "siblings/choice_list.h"

#include <algorithm>
#include <unordered_map>

#include "data/connection.h"
#include "data/tdm.h"
#include "data/unit_of_work.h"

namespace qz::siblings {
namespace {

// Every node of the organisation is read; a TN of 0 marks a department row, and a nonzero TN marks
// an employee, whose number becomes the third column.
constexpr char kOrganisationSql[] = "select KP, OWNER, TN, SNAME from OTZKPN";
constexpr char kAllowancesSql[] = "select KOD, KNU, N from ZPKNUS order by KOD, KNU";
// A returned row is enough to prove the table exists; :NAME gets the upper-cased name from
// checkedIdentifier.
constexpr char kRelationSql[] = "select 1 from RDB$RELATIONS where RDB$RELATION_NAME = :NAME";
constexpr char kFieldSql[] =
    "select f.RDB$FIELD_TYPE, f.RDB$FIELD_SCALE from RDB$RELATION_FIELDS rf "
    "join RDB$FIELDS f on f.RDB$FIELD_NAME = rf.RDB$FIELD_SOURCE "
    "where rf.RDB$RELATION_NAME = :RELATION and rf.RDB$FIELD_NAME = :FIELD";

// Identifiers of the engine in use are at most 31 bytes long.
constexpr std::size_t kMaxIdentifier = 31;
// The RDB$FIELD_TYPE values that loadAnyTable accepts for a code field.
constexpr int kSmallint = 7;
constexpr int kInteger = 8;

// Trims leading and trailing blanks, so names sort and match type-ahead on their visible text.
QString textOf(const db::Value& v) {
  return QString::fromStdString(v.toText()).trimmed();
}

QString number(int64_t v) {
  return QString::number(v);
}

void requireRelation(db::Attachment& att, db::Transaction& tx, const std::string& relation) {
  if (!att.prepare(kRelationSql).set("NAME", relation).fetchOne(tx))
    throw CallRefused("В базе данных нет таблицы " + relation);
}

// Returns the field's type and scale; throws when the table has no such field.
std::pair<int, int> requireField(db::Attachment& att, db::Transaction& tx, const std::string& relation,
                                 const std::string& field) {
  // The scale comes back with the type because loadAnyTable needs both; loadCostCodes only needs
  // the field to exist.
  auto row = att.prepare(kFieldSql).set("RELATION", relation).set("FIELD", field).fetchOne(tx);
  if (!row) throw CallRefused("В таблице " + relation + " нет поля " + field);
  return {static_cast<int>((*row)[0].toInt()), static_cast<int>((*row)[1].toInt())};
}

// Only names that already passed checkedIdentifier are quoted here, so the quoted name is the
// upper-cased one the system tables were searched for.
std::string quoted(const std::string& identifier) {
  return "\"" + identifier + "\"";
}

}  // namespace

// Compares only key.size() leading keys: {5} matches the first row whose key[0] is 5, whatever its
// key[1]. An empty key matches row 0 when there is one.
int ChoiceList::find(const std::vector<int64_t>& key) const {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (std::equal(key.begin(), key.end(), rows[i].key.begin())) return static_cast<int>(i);
  }
  return -1;
}

// For example, "otzkpn" becomes "OTZKPN", while a 32-byte name is refused before any query runs.
std::string checkedIdentifier(const std::string& name) {
  if (name.size() > kMaxIdentifier || !isPlainIdentifier(name))
    throw CallRefused("Недопустимое имя таблицы или поля: \"" + name + "\"");
  std::string upper = name;
  // Only ASCII a–z change; other bytes pass through unchanged, and the cast to unsigned char keeps
  // bytes of 128 and above from going negative.
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); });
  return upper;
}

ChoiceList loadCodeBook(Connection& conn, const QString& title, const char* sql) {
  ChoiceList list{title, {QStringLiteral("Код"), QStringLiteral("Наименование")}, false, {}};
  list.rows = readIn(conn, [&](db::Attachment& att, db::Transaction& tx) {
    std::vector<ChoiceRow> rows;
    auto cursor = att.prepare(sql).open(tx);
    // The select decides the third column: a RAZN column in its result adds the "Разряды" header
    // to the list captured by reference.
    const bool grades = cursor.columnIndex("RAZN") >= 0;
    if (grades) list.headers << QStringLiteral("Разряды");
    while (cursor.next()) {
      // A row without a code could not be handed back, so it is left out.
      if (cursor["K"].isNull()) continue;
      ChoiceRow row;
      row.key[0] = cursor["K"].toInt();
      row.code = number(row.key[0]);
      row.name = textOf(cursor["N"]);
      if (grades && !cursor["RAZN"].isNull())
        row.extra = number(cursor["RAZN"].toInt()) + QStringLiteral("–") + number(cursor["RAZK"].toInt());
      rows.push_back(std::move(row));
    }
    return rows;
  });
  return list;
}

ChoiceList loadOrganisation(Connection& conn) {
  struct Node {
    int64_t kp, owner, tn;
    QString name;
  };
  auto nodes = readIn(conn, [&](db::Attachment& att, db::Transaction& tx) {
    std::vector<Node> nodes;
    auto cursor = att.prepare(kOrganisationSql).open(tx);
    while (cursor.next()) {
      nodes.push_back({cursor[0].toInt(), cursor[1].toInt(), cursor[2].toInt(), textOf(cursor[3])});
    }
    return nodes;
  });
  // Departments before employees among brothers, so the tree reads as the organisation.
  std::stable_sort(nodes.begin(), nodes.end(), [](const Node& a, const Node& b) {
    // Sorting is over the whole list: all departments (TN 0) come first by KP, then all employees
    // by name, and stable_sort keeps the read order of equal names.
    if ((a.tn != 0) != (b.tn != 0)) return a.tn == 0;
    return a.tn == 0 ? a.kp < b.kp : a.name < b.name;
  });

  ChoiceList list{QStringLiteral("Выбор подразделения"),
                  {QStringLiteral("Код"), QStringLiteral("Наименование"), QStringLiteral("Таб. №")},
                  true,
                  {}};
  // Maps a KP to the index of its row, so an OWNER can be turned into a parent index.
  std::unordered_map<int64_t, int> indexOf;
  for (const Node& n : nodes) {
    ChoiceRow row;
    row.key[0] = n.kp;
    row.key[1] = n.tn;
    row.code = number(n.kp);
    row.name = n.name;
    if (n.tn != 0) row.extra = number(n.tn);
    // emplace never replaces an existing key, so when rows share a KP the first one wins, and
    // since departments were sorted ahead, owners resolve to the department.
    indexOf.emplace(n.kp, static_cast<int>(list.rows.size()));
    list.rows.push_back(std::move(row));
  }
  // A second pass is needed because an owner may come later in the sorted list than the rows it
  // owns.
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const auto it = indexOf.find(nodes[i].owner);
    // An OWNER with no row of that KP leaves the row at the top (parent -1).
    if (it != indexOf.end()) list.rows[i].parent = it->second;
  }
  // A node caught in a cycle of owners would hang below nothing: put it at the top.
  for (std::size_t i = 0; i < list.rows.size(); ++i) {
    // Walks up the parents from row i. Parents already reset for earlier rows end a walk, so a
    // cycle is broken once: for rows 0 and 1 owning each other, row 0 goes to the top, and row 1
    // then reaches -1 and stays under row 0.
    int p = list.rows[i].parent;
    std::size_t steps = 0;
    // The step bound ends a walk that enters a cycle not containing i, which would otherwise never
    // reach -1 or i.
    while (p >= 0 && p != static_cast<int>(i) && steps <= list.rows.size()) {
      p = list.rows[static_cast<std::size_t>(p)].parent;
      ++steps;
    }
    // p still at or above 0 means the walk came back to i or ran out of steps; in both cases the
    // row is put at the top.
    if (p >= 0) list.rows[i].parent = -1;
  }
  return list;
}

ChoiceList loadAllowances(Connection& conn) {
  ChoiceList list{
      QStringLiteral("Виды надбавок"), {QStringLiteral("Код/КНУ"), QStringLiteral("Наименование")}, false, {}};
  list.rows = readIn(conn, [&](db::Attachment& att, db::Transaction& tx) {
    std::vector<ChoiceRow> rows;
    auto cursor = att.prepare(kAllowancesSql).open(tx);
    while (cursor.next()) {
      ChoiceRow row;
      row.key[0] = cursor[0].toInt();
      row.key[1] = cursor[1].toInt();
      // KOD 12 and KNU 3 show as "12/3".
      row.code = number(row.key[0]) + QLatin1Char('/') + number(row.key[1]);
      row.name = textOf(cursor[2]);
      rows.push_back(std::move(row));
    }
    return rows;
  });
  return list;
}

ChoiceList loadCostCodes(Connection& conn, const std::string& tableName) {
  // The name is checked before any query, so an unacceptable name never reaches the database.
  const std::string table = checkedIdentifier(tableName);
  ChoiceList list{
      QStringLiteral("ЦО/ПДР/ЦЕХ/ВИД"), {QStringLiteral("ЦО/ПДР/ЦЕХ/ВИД"), QStringLiteral("Наименование")}, false, {}};
  list.rows = readIn(conn, [&](db::Attachment& att, db::Transaction& tx) {
    std::vector<ChoiceRow> rows;
    requireRelation(att, tx, table);
    // All five fields must exist before the select below is built from them.
    for (const char* field : {"N", "COTZ", "KPVZ", "CHZ", "VZZ"}) requireField(att, tx, table, field);
    const std::string sql = "select N, COTZ, KPVZ, CHZ, VZZ from " + quoted(table) + " order by COTZ, KPVZ, CHZ, VZZ";
    auto cursor = att.prepare(sql).open(tx);
    while (cursor.next()) {
      ChoiceRow row;
      QStringList parts;
      // Result columns 1 to 4 are COTZ, KPVZ, CHZ and VZZ, so 1, 20, 3 and 4 show as "1/20/3/4".
      for (std::size_t i = 0; i < 4; ++i) {
        row.key[i] = cursor[i + 1].toInt();
        parts << number(row.key[i]);
      }
      row.code = parts.join(QLatin1Char('/'));
      row.name = textOf(cursor[0]);
      rows.push_back(std::move(row));
    }
    return rows;
  });
  return list;
}

ChoiceList loadAnyTable(Connection& conn, const std::string& codeField, const std::string& nameField,
                        const std::string& tableName, const QString& title) {
  const std::string code = checkedIdentifier(codeField);
  const std::string name = checkedIdentifier(nameField);
  const std::string table = checkedIdentifier(tableName);
  // An empty title falls back to the checked, upper-cased table name.
  ChoiceList list{title.isEmpty() ? QString::fromStdString(table) : title,
                  {QStringLiteral("Код"), QStringLiteral("Наименование")},
                  false,
                  {}};
  list.rows = readIn(conn, [&](db::Attachment& att, db::Transaction& tx) {
    std::vector<ChoiceRow> rows;
    requireRelation(att, tx, table);
    // Only whole-number types with scale 0 are accepted, because the code is narrowed to 32 bits
    // when it is handed back.
    const auto [type, scale] = requireField(att, tx, table, code);
    // The code goes back as a 32-bit integer.
    if ((type != kSmallint && type != kInteger) || scale != 0)
      throw CallRefused("Поле " + code + " таблицы " + table + " не является целочисленным кодом");
    requireField(att, tx, table, name);
    // "order by 1" sorts by the code column.
    const std::string sql = "select " + quoted(code) + ", " + quoted(name) + " from " + quoted(table) + " order by 1";
    auto cursor = att.prepare(sql).open(tx);
    while (cursor.next()) {
      // A null code could not be handed back, so its row is skipped.
      if (cursor[0].isNull()) continue;
      ChoiceRow row;
      row.key[0] = cursor[0].toInt();
      row.code = number(row.key[0]);
      row.name = textOf(cursor[1]);
      rows.push_back(std::move(row));
    }
    return rows;
  });
  return list;
}

// Built without the database: keys 0, 1 and 2, with the codes shown as the same numbers.
ChoiceList staffingTypes() {
  ChoiceList list{
      QStringLiteral("Тип штатного расписания"), {QStringLiteral("Код"), QStringLiteral("Наименование")}, false, {}};
  const QString names[] = {QStringLiteral("Общее штатное расписание"),
                           QStringLiteral("Штатное расписание специалистов"),
                           QStringLiteral("Штатное расписание рабочих")};
  for (int i = 0; i < 3; ++i) {
    ChoiceRow row;
    row.key[0] = i;
    row.code = number(i);
    row.name = names[i];
    list.rows.push_back(std::move(row));
  }
  return list;
}

}  // namespace qz::siblings
