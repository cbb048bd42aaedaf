#pragma once
// Firebird access through the client's OO API: attachments, transactions, prepared statements.
//
// A location that is a file path opens the file with the embedded engine; "host:path" or
// "host/port:path" reaches a server. The connection character set is WIN1251; texts cross
// this layer as UTF-8.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/error.h"
#include "db/value.h"

namespace Firebird {
class IAttachment;
class ITransaction;
class IStatement;
class IResultSet;
class IMessageMetadata;
}  // namespace Firebird

namespace db {

class Transaction;
class Statement;

struct ConnectParams {
  std::string location;
  std::string user = "SYSDBA";
  std::string password;  // empty: none sent (the embedded engine needs none)
  std::string role;
  int connectTimeoutSeconds = 15;  // a server that does not answer is given up after this
};

class Attachment {
 public:
  static std::unique_ptr<Attachment> open(const ConnectParams& params);
  // Creates a new database (default character set WIN1251, dialect 3) and attaches to it.
  static std::unique_ptr<Attachment> create(const ConnectParams& params, int pageSize = 8192);

  ~Attachment();
  Attachment(const Attachment&) = delete;
  Attachment& operator=(const Attachment&) = delete;

  // Prepares a statement once per SQL text and attachment; later calls with the same text
  // return the same statement. Parameters are written :NAME.
  Statement& prepare(std::string_view sql);
  // Prepares a statement of the caller's own, not shared through the cache (a second
  // cursor over the same text, for instance).
  std::unique_ptr<Statement> prepareOwn(std::string_view sql);

  // Runs a statement without parameters once (DDL, GRANT): nothing is cached.
  void executeImmediate(Transaction& tx, std::string_view sql);

  // True when the table exists in this database.
  bool tableExists(std::string_view table);

  const std::string& location() const { return location_; }
  std::size_t preparedCount() const { return cache_.size(); }
  Firebird::IAttachment* raw() const { return att_; }

  // Detaches and deletes the database file.
  void dropDatabase();

 private:
  Attachment(Firebird::IAttachment* att, std::string location);
  Firebird::IAttachment* att_;
  std::string location_;
  std::unordered_map<std::string, std::unique_ptr<Statement>> cache_;
  friend class Statement;
};

// A transaction: read committed, record version, no wait, read-write. Rolls back when it
// is destroyed while still active, so a failure anywhere leaves nothing behind.
class Transaction {
 public:
  explicit Transaction(Attachment& att);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  void commit();
  void rollback();
  bool active() const { return tr_ != nullptr; }

  Attachment& attachment() const { return *att_; }
  Firebird::ITransaction* raw() const { return tr_; }

 private:
  Attachment* att_;
  Firebird::ITransaction* tr_ = nullptr;
};

struct Column {
  std::string name;  // alias, upper case as Firebird reports it
};

// A forward-only cursor over the rows of an open select.
class Cursor {
 public:
  Cursor(Cursor&& other) noexcept;
  Cursor& operator=(Cursor&&) = delete;
  ~Cursor();

  // Moves to the next row; false after the last one (the cursor is then closed).
  bool next();
  const Value& operator[](std::size_t index) const { return row_.at(index); }
  const Value& operator[](std::string_view name) const;
  const std::vector<Value>& row() const { return row_; }
  std::size_t columnCount() const { return row_.size(); }
  const std::vector<Column>& columns() const;
  // Index of a column by name (case-insensitive), or -1.
  int columnIndex(std::string_view name) const;
  void close();

 private:
  friend class Statement;
  Cursor(Statement* st, Firebird::IResultSet* rs);
  Statement* st_;
  Firebird::IResultSet* rs_;
  std::vector<Value> row_;
};

class Statement {
 public:
  struct Field;  // one parameter or column of a message buffer
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  const std::string& sql() const { return sql_; }
  // The table it reads or writes first, upper case; errors of the statement name it.
  const std::string& table() const { return table_; }
  // Parameter names in order of first appearance, upper case.
  const std::vector<std::string>& parameterNames() const { return paramNames_; }
  bool hasParameter(std::string_view name) const;

  // Binds every occurrence of :NAME (case-insensitive). An unknown name throws UsageError.
  Statement& set(std::string_view name, const Value& value);
  // Binds by position of first appearance.
  Statement& setAt(std::size_t index, const Value& value);
  // Every parameter back to NULL.
  void clearParameters();
  using Params = std::vector<std::pair<std::string, Value>>;
  // Every parameter back to NULL, then the given ones bound by name.
  Statement& setAll(const Params& params);
  // The same, leaving out the given names the statement does not have: one set of values for
  // several statements.
  Statement& setAny(const Params& params);

  // Runs a statement that returns no cursor; returns the number of rows affected (or -1).
  int64_t execute(Transaction& tx);
  // Opens the rows of a select. Only one cursor per statement can be open at a time.
  Cursor open(Transaction& tx);
  // The first row of a select, or nothing; the cursor is closed again.
  std::optional<std::vector<Value>> fetchOne(Transaction& tx);

  const std::vector<Column>& columns() const { return columns_; }
  bool isSelect() const { return isSelect_; }

 private:
  friend class Attachment;
  friend class Cursor;
  Statement(Attachment& att, std::string sql);
  void prepareMessages();
  void writeInput();
  void readRow(std::vector<Value>& row);

  Attachment* att_;
  std::string sql_;
  std::string table_;
  Firebird::IStatement* st_ = nullptr;
  Firebird::IMessageMetadata* inMeta_ = nullptr;
  Firebird::IMessageMetadata* outMeta_ = nullptr;
  std::vector<std::string> paramNames_;
  std::vector<std::size_t> positionToName_;  // for each '?' the index in paramNames_
  std::vector<Value> values_;                // one per name
  std::vector<Field> inFields_, outFields_;
  std::vector<unsigned char> inBuf_, outBuf_;
  std::vector<Column> columns_;
  bool isSelect_ = false;
  bool oneRowInsert_ = false;  // INSERT ... VALUES: one row when it succeeds, no need to ask
  bool cursorOpen_ = false;
};

// Splits ":NAME" parameters out of an SQL text: returns the text with '?' in their place,
// the distinct names (upper case) and, for each '?', the index of its name. Literals,
// quoted identifiers and comments are left alone.
struct ParsedSql {
  std::string sql;
  std::vector<std::string> names;
  std::vector<std::size_t> positions;
};
ParsedSql parseNamedParameters(std::string_view sql);

// The location of a database, split: empty host for a local file (embedded engine).
struct Location {
  std::string host;  // "" for the embedded engine
  std::string port;
  std::string path;
};
Location parseLocation(std::string_view location);

}  // namespace db
