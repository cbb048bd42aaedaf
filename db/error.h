#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace db {

// An error reported by Firebird: its own text and the codes of its status vector.
class Error : public std::runtime_error {
 public:
  // osError: the operating system's error number the status carries (errno, or a Windows
  // server's error code), 0 when there is none.
  Error(std::string text, std::vector<int64_t> codes, int sqlCode = 0, int64_t osError = 0)
      : std::runtime_error(text), codes_(std::move(codes)), sqlCode_(sqlCode), osError_(osError) {}

  // First Firebird (gds) code of the status vector, 0 when there is none.
  int64_t code() const { return codes_.empty() ? 0 : codes_.front(); }
  const std::vector<int64_t>& codes() const { return codes_; }
  int sqlCode() const { return sqlCode_; }
  int64_t osError() const { return osError_; }
  bool hasCode(int64_t c) const;

  // Another transaction holds the row or object: "lock conflict", "update conflicts with concurrent update".
  bool isLockConflict() const;
  // A primary or unique key that another row already has.
  bool isKeyClash() const;
  // The table of the statement that failed ("" when not a statement's): which one a conflict concerns.
  const std::string& table() const { return table_; }
  void setTable(std::string table) { table_ = std::move(table); }
  // The table, view or procedure named in the statement does not exist.
  bool isUnknownTable() const;
  // The database file could not be opened or reached.
  bool isUnavailable() const;
  // An open attachment lost its server or database: the server process ended, the network broke,
  // the database was shut down under it. Never a connection that could not be made at all.
  bool isConnectionLost() const;

  // Why an attachment failed, one reason each:
  // the server refused the user name or password;
  bool isLoginRejected() const;
  // the database file does not exist where the engine (embedded or the server's) looked;
  bool isFileNotFound() const;
  // another process holds the file: Firebird 3's embedded engine opens it for its process alone;
  bool isHeldByAnotherProcess() const;
  // the server could not be reached or did not answer within the connect timeout.
  bool isServerUnreachable() const;

 private:
  std::vector<int64_t> codes_;
  int sqlCode_;
  int64_t osError_;
  std::string table_;
};

// A value that cannot be converted to the type asked for.
class ConversionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Wrong use of the layer (unknown parameter, a cursor opened twice); a program fault.
class UsageError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

}  // namespace db
