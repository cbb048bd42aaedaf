/*
 * Maps each database kind to its file name and embedded DDL script, splits a script into
 * statements, and creates a schema in two committed passes: tables, sequences and generators
 * first, then everything else. initDemoDatabases checks which of the three files exist and builds
 * all three under ".part" names. It fills them through generateDemo and renames them into place
 * only after every attachment is closed. On any failure it removes whatever this call produced and
 * rethrows.
 */
#include "schema/schema.h"

#include <cctype>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "ddl_text.h"

namespace fs = std::filesystem;

namespace schema {
namespace {

// The throw is reached only for a value outside the three enumerators, such as an integer cast to
// DatabaseKind.
const char* scriptOf(DatabaseKind kind) {
  switch (kind) {
    case DatabaseKind::Payroll:
      return detail::kPayrollSql;
    case DatabaseKind::System:
      return detail::kSystemSql;
    case DatabaseKind::Personnel:
      return detail::kPersonnelSql;
  }
  throw std::invalid_argument("unknown database kind");
}

// Returns an empty string when s holds only whitespace; "  a b \n" becomes "a b".
std::string trimmed(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n");
  return s.substr(first, last - first + 1);
}

// Splits a script at the ';' that end statements; "--" comments are dropped, quoted texts
// and identifiers are kept whole.
std::vector<std::string> splitScript(std::string_view script) {
  std::vector<std::string> statements;
  std::string current;
  for (std::size_t i = 0; i < script.size(); ++i) {
    const char c = script[i];
    // The inner loop stops with i on the '\n', and the outer ++i steps past it; the appended
    // newline keeps the words on either side of the comment apart.
    if (c == '-' && i + 1 < script.size() && script[i + 1] == '-') {
      while (i < script.size() && script[i] != '\n') ++i;
      current += '\n';
      continue;
    }
    // Copies through the matching quote, so a ';' or "--" inside stays in the statement; an
    // unclosed quote runs to the end of the script. A doubled quote like 'it''s' is copied as two
    // adjacent quoted pieces and stays whole.
    if (c == '\'' || c == '"') {
      const std::size_t close = script.find(c, i + 1);
      const std::size_t end = close == std::string_view::npos ? script.size() : close + 1;
      current.append(script.substr(i, end - i));
      i = end - 1;
      continue;
    }
    // Statements that are empty after trimming, as between ";;", are dropped.
    if (c == ';') {
      if (auto s = trimmed(current); !s.empty()) statements.push_back(std::move(s));
      current.clear();
      continue;
    }
    current += c;
  }
  // Keeps a final statement that has no terminating ';'.
  if (auto s = trimmed(current); !s.empty()) statements.push_back(std::move(s));
  return statements;
}

// Builds an upper-cased prefix exactly as long as words, with tabs and newlines read as spaces;
// "create\ttable T" gives "CREATE TABLE". A statement shorter than words never matches.
bool startsWithWord(const std::string& statement, std::string_view words) {
  std::string head;
  for (char c : statement) {
    if (head.size() >= words.size()) break;
    head += (c == '\n' || c == '\t') ? ' ' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return head == words;
}

// Objects that later statements build on: they are committed first.
bool isBaseObject(const std::string& statement) {
  return startsWithWord(statement, "CREATE TABLE") || startsWithWord(statement, "CREATE SEQUENCE") ||
         startsWithWord(statement, "CREATE GENERATOR");
}

// symlink_status means a symlink is not followed and is never removed; every error is swallowed
// through ec.
void removeQuietly(const fs::path& p) {
  std::error_code ec;
  if (fs::is_regular_file(fs::symlink_status(p, ec))) fs::remove(p, ec);
}

}  // namespace

const char* fileName(DatabaseKind kind) {
  switch (kind) {
    case DatabaseKind::Payroll:
      return kPayrollFile;
    case DatabaseKind::System:
      return kSystemFile;
    case DatabaseKind::Personnel:
      return kPersonnelFile;
  }
  throw std::invalid_argument("unknown database kind");
}

std::string databasePath(const std::string& dir, DatabaseKind kind) {
  return (fs::path(dir) / fileName(kind)).string();
}

std::vector<std::string> ddlStatements(DatabaseKind kind) {
  return splitScript(scriptOf(kind));
}

void createSchema(db::Attachment& att, DatabaseKind kind) {
  const auto statements = ddlStatements(kind);
  // Firebird builds indexes and constraints only on tables whose creation is committed.
  for (const bool base : {true, false}) {
    db::Transaction tx(att);
    for (const auto& statement : statements) {
      if (isBaseObject(statement) == base) att.executeImmediate(tx, statement);
    }
    tx.commit();
  }
}

InitResult initDemoDatabases(const std::string& dir, const DemoOptions& options) {
  if (options.employees < 1 || options.employees > kMaxDemoEmployees) {
    throw std::invalid_argument("Число сотрудников демонстрационной базы должно быть от 1 до " +
                                std::to_string(kMaxDemoEmployees));
  }
  const DatabaseKind kinds[] = {DatabaseKind::Payroll, DatabaseKind::System, DatabaseKind::Personnel};
  fs::create_directories(dir);

  std::vector<fs::path> finals, parts;
  std::string present, missing;
  for (auto kind : kinds) {
    finals.push_back(fs::absolute(fs::path(dir) / fileName(kind)));
    parts.push_back(fs::path(finals.back().string() + ".part"));
    std::error_code ec;
    // symlink_status makes even a dangling link count as present.
    std::string& list = fs::exists(fs::symlink_status(finals.back(), ec)) ? present : missing;
    list += (list.empty() ? "" : ", ") + finals.back().string();
  }
  // When all three exist, nothing is touched.
  if (missing.empty()) return InitResult::AlreadyExists;
  if (!present.empty()) {
    throw std::runtime_error("Демонстрационные базы неполные: есть " + present + "; нет " + missing +
                             ". Удалите имеющиеся или восстановите недостающие.");
  }

  // Each path is recorded before its database is created, so a half-made file is removed as well.
  std::vector<fs::path> created;  // part files made by this call
  std::size_t renamed = 0;
  try {
    {
      // The inner scope destroys the attachments before any rename.
      std::unique_ptr<db::Attachment> atts[3];
      for (std::size_t i = 0; i < 3; ++i) {
        removeQuietly(parts[i]);  // left over from an interrupted run
        created.push_back(parts[i]);
        db::ConnectParams params;
        params.location = parts[i].string();
        atts[i] = db::Attachment::create(params);
        createSchema(*atts[i], kinds[i]);
      }
      generateDemo(*atts[0], *atts[1], *atts[2], options);
    }  // detached here: the files are complete and closed
    // renamed counts the files already moved; the existence check is repeated because a file may
    // have appeared since the check above.
    for (; renamed < 3; ++renamed) {
      std::error_code ec;
      if (fs::exists(fs::symlink_status(finals[renamed], ec))) {
        throw std::runtime_error("База появилась во время создания демонстрационных баз: " + finals[renamed].string());
      }
      fs::rename(parts[renamed], finals[renamed]);
    }
  } catch (...) {
    // Files renamed by this call are deleted; their part paths no longer exist, and removeQuietly
    // ignores them.
    for (std::size_t i = 0; i < renamed; ++i) removeQuietly(finals[i]);
    for (const auto& p : created) removeQuietly(p);
    throw;
  }
  return InitResult::Created;
}

}  // namespace schema
