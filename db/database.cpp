/*
 * Wraps the Firebird object-oriented client API for the rest of the program. An Attachment opens
 * or creates a database, first checking the server's port within the connect timeout, and caches
 * prepared Statements by their text. A Transaction is read-committed and no-wait and rolls back if
 * left uncommitted. A Statement turns :NAME parameters into markers, packs values into its input
 * message and unpacks output rows, converting WIN1251 text and TDateTime dates. A Cursor steps
 * through a select's rows and frees its statement when it ends. Every client exception passes
 * through toError, which keeps the engine's codes, SQL code and operating-system error for the
 * Error classifiers.
 */
#include "db/database.h"

#include <firebird/Interface.h>
#include <ibase.h>
#include <iberror.h>

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <regex>

#include "text/win1251.h"

using Firebird::FbException;
using Firebird::IMaster;
using Firebird::IXpbBuilder;
using Firebird::ThrowStatusWrapper;

namespace db {
namespace {

// Fetched once and kept for the life of the process; every other client call starts from it.
IMaster* master() {
  static IMaster* const m = Firebird::fb_get_master_interface();
  return m;
}

// One reusable status per thread: the generated wrappers clear it before every call.
ThrowStatusWrapper& status() {
  // Each thread has its own wrapper, so calls on different threads do not share error state.
  thread_local ThrowStatusWrapper s(master()->getStatus());
  return s;
}

std::string upper(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return r;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

// The operating system's error of a status argument. A server sends its errno as text, in its
// system's words; "file not found" is recognised in those of Linux and Windows.
int64_t systemError(ISC_STATUS tag, ISC_STATUS value) {
  switch (tag) {
    case isc_arg_unix:
      return value;
    case isc_arg_win32:  // ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND
      return value == 2 || value == 3 ? ENOENT : value;
    case isc_arg_interpreted: {
      // For this tag the value carries a pointer to message text, not a number; text other than
      // the three not-found messages gives 0.
      const std::string_view text(reinterpret_cast<const char*>(value));
      for (const char* notFound : {"No such file or directory", "The system cannot find the file specified.",
                                   "The system cannot find the path specified."})
        if (text == notFound) return ENOENT;
      return 0;
    }
    default:
      return 0;
  }
}

// Walks the status vector: a gds tag is followed by one code, a counted string by a length and a
// pointer, and any other tag by one value. E.g. {gds, io_error, string, path, unix, 2, end} yields
// codes [io_error] and osError 2. String arguments get 0 from systemError and leave osError unset,
// so the first real OS error is kept.
Error toError(const FbException& e) {
  char buf[2048];
  master()->getUtilInterface()->formatStatus(buf, sizeof buf, e.getStatus());
  std::vector<int64_t> codes;
  int64_t osError = 0;
  const ISC_STATUS* v = e.getStatus()->getErrors();
  for (std::size_t i = 0; v && v[i] != isc_arg_end;) {
    const ISC_STATUS tag = v[i];
    if (tag == isc_arg_gds) {
      codes.push_back(v[i + 1]);
      i += 2;
    } else if (tag == isc_arg_cstring) {
      i += 3;
    } else {
      if (osError == 0) osError = systemError(tag, v[i + 1]);
      i += 2;
    }
  }
  const int sqlCode = v ? static_cast<int>(isc_sqlcode(v)) : 0;
  // The formatted text comes back in WIN1251 and is converted to UTF-8 for the message.
  return Error(text::win1251ToUtf8(buf), std::move(codes), sqlCode, osError);
}

// Runs a client call and turns Firebird's exception into ours.
template <typename F>
auto guarded(F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const FbException& e) { throw toError(e); }
}

// As guarded, naming the statement's table in the error.
template <typename F>
auto guardedOn(const std::string& table, F&& f) -> decltype(f()) {
  // Only an empty table is filled in, so a table already named by an inner call or the error
  // itself is kept.
  try {
    return guarded(std::forward<F>(f));
  } catch (Error& e) {
    if (e.table().empty()) e.setTable(table);
    throw;
  }
}

// The table a statement reads or writes first: the one a lock conflict concerns.
std::string targetTable(const std::string& sql) {
  // The leftmost keyword match wins and the name is uppercased: "delete from otzkpht where ..."
  // gives OTZKPHT, and "select k.* from OTZHTR k" gives OTZHTR. Text with no match gives an empty
  // name, and errors then name no table.
  static const std::regex target(
      R"(\b(?:insert\s+into|merge\s+into|update|delete\s+from|from)\s+([A-Za-z_][A-Za-z0-9_$]*))", std::regex::icase);
  std::smatch m;
  if (!std::regex_search(sql, m, target)) return {};
  std::string table = m[1].str();
  for (char& c : table) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return table;
}

// ISC_DATE counts days from 17 November 1858; a TDateTime from 30 December 1899.
constexpr int32_t kIscDateToTDateTime = 15018;
// ISC_TIME counts ten-thousandths of a second, so one day is 864,000,000 units.
constexpr double kTimeUnitsPerDay = 86400.0 * ISC_TIME_SECONDS_PRECISION;

// Owns a parameter-block builder and disposes it on scope exit, including when a later insert
// throws.
class XpbBuilder {
 public:
  explicit XpbBuilder(unsigned kind) : b_(master()->getUtilInterface()->getXpbBuilder(&status(), kind, nullptr, 0)) {}
  ~XpbBuilder() { b_->dispose(); }
  IXpbBuilder* operator->() { return b_; }
  unsigned length() { return b_->getBufferLength(&status()); }
  const unsigned char* buffer() { return b_->getBuffer(&status()); }

 private:
  IXpbBuilder* b_;
};

}  // namespace

// ----------------------------------------------------------------------------- Error

bool Error::hasCode(int64_t c) const {
  return std::find(codes_.begin(), codes_.end(), c) != codes_.end();
}

// Any of these codes counts as contention with another transaction; with no-wait transactions they
// are reported at once.
bool Error::isLockConflict() const {
  return hasCode(isc_lock_conflict) || hasCode(isc_update_conflict) || hasCode(isc_deadlock) ||
         hasCode(isc_concurrent_transaction) || hasCode(isc_lock_timeout);
}

bool Error::isKeyClash() const {
  return hasCode(isc_unique_key_violation) || hasCode(isc_no_dup);
}

bool Error::isUnknownTable() const {
  return hasCode(isc_dsql_relation_err) || (sqlCode() == -204 && hasCode(isc_dsql_error));
}

bool Error::isUnavailable() const {
  return hasCode(isc_io_error) || hasCode(isc_network_error) || hasCode(isc_net_connect_err) ||
         hasCode(isc_unavailable) || hasCode(isc_bad_db_format) || hasCode(isc_login) || hasCode(isc_shutdown) ||
         hasCode(isc_net_read_err) || hasCode(isc_net_write_err);
}

bool Error::isConnectionLost() const {
  // Codes of a connection never made take precedence. The error built by unreachable carries both
  // network_error and net_connect_err, so it reads as unreachable, not lost.
  const bool neverConnected = hasCode(isc_net_connect_err) || hasCode(isc_connect_reject) ||
                              hasCode(isc_net_lookup_err) || hasCode(isc_login) || hasCode(isc_io_error);
  if (neverConnected) return false;
  return hasCode(isc_network_error) || hasCode(isc_net_read_err) || hasCode(isc_net_write_err) ||
         hasCode(isc_lost_db_connection) || hasCode(isc_conn_lost) || hasCode(isc_att_shutdown) ||
         hasCode(isc_shutdown);
}

bool Error::isLoginRejected() const {
  return hasCode(isc_login);
}

bool Error::isFileNotFound() const {
  // Needs both the I/O error code and ENOENT from systemError, so Windows codes 2 and 3 or a
  // not-found message text also qualify.
  return hasCode(isc_io_error) && osError_ == ENOENT;
}

bool Error::isHeldByAnotherProcess() const {
  return hasCode(isc_already_opened);
}

bool Error::isServerUnreachable() const {
  // A server that accepts the connection but never answers is reported as a rejected connection
  // once the connect timeout has passed.
  return hasCode(isc_network_error) || hasCode(isc_net_connect_err) || hasCode(isc_connect_reject) ||
         hasCode(isc_net_read_err) || hasCode(isc_net_write_err);
}

// ----------------------------------------------------------------------------- parsing

ParsedSql parseNamedParameters(std::string_view sql) {
  // Rewrites :NAME markers as ? and records, for each marker, the index of its uppercased name;
  // literals, quoted identifiers and comments are copied untouched. E.g. "where A=:a and B=:A and
  // C=':x'" gives "where A=? and B=? and C=':x'", names [A], positions [0, 0].
  ParsedSql out;
  out.sql.reserve(sql.size());
  const auto isNameChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; };
  for (std::size_t i = 0; i < sql.size();) {
    const char c = sql[i];
    if (c == '\'' || c == '"') {  // literal or quoted identifier; a doubled quote stays inside
      std::size_t j = i + 1;
      while (j < sql.size()) {
        if (sql[j] == c) {
          if (j + 1 < sql.size() && sql[j + 1] == c) {
            j += 2;
            continue;
          }
          break;
        }
        ++j;
      }
      // An unterminated literal runs to the end of the text.
      j = std::min(j + 1, sql.size());
      out.sql.append(sql.substr(i, j - i));
      i = j;
    } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      const std::size_t j = std::min(sql.find('\n', i), sql.size());
      out.sql.append(sql.substr(i, j - i));
      i = j;
    } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
      const std::size_t e = sql.find("*/", i + 2);
      const std::size_t j = e == std::string_view::npos ? sql.size() : e + 2;
      out.sql.append(sql.substr(i, j - i));
      i = j;
    } else if (c == ':' && i + 1 < sql.size() && isNameChar(sql[i + 1]) && !(i > 0 && sql[i - 1] == ':')) {
      std::size_t j = i + 1;
      while (j < sql.size() && isNameChar(sql[j])) ++j;
      const std::string name = upper(sql.substr(i + 1, j - i - 1));
      auto it = std::find(out.names.begin(), out.names.end(), name);
      if (it == out.names.end()) it = out.names.insert(out.names.end(), name);
      out.positions.push_back(static_cast<std::size_t>(it - out.names.begin()));
      out.sql += '?';
      i = j;
    } else {
      out.sql += c;
      ++i;
    }
  }
  return out;
}

Location parseLocation(std::string_view location) {
  Location loc;
  const std::string s(location);
  // "host:path" or "host/port:path"; a one-letter "host" is a Windows drive, not a server.
  const auto colon = s.find(':');
  // "srv:/db/pay.fdb" gives host srv and path /db/pay.fdb; "srv/3051:pay" adds port 3051.
  // "C:\db\pay.fdb" has its colon at index 1 and stays a path. Text starting with "/" or a server
  // part holding a backslash is a path too.
  if (colon != std::string::npos && colon > 1 && s.find('/') != 0) {
    const std::string server = s.substr(0, colon);
    if (server.find('\\') == std::string::npos) {
      const auto slash = server.find('/');
      loc.host = server.substr(0, slash);
      if (slash != std::string::npos) loc.port = server.substr(slash + 1);
      loc.path = s.substr(colon + 1);
      return loc;
    }
  }
  loc.path = s;
  return loc;
}

// ----------------------------------------------------------------------------- Attachment

namespace {

std::string clientLocation(const ConnectParams& p) {
  // The client library takes "host/port:path" as it is; a plain path opens the file embedded.
  return text::utf8ToWin1251(p.location);
}

// The user name and the WIN1251 character set are always sent; the password and role only when
// non-empty, and the timeout only when positive. The character set matches the WIN1251 conversion
// applied to every text value.
void fillDpb(XpbBuilder& dpb, const ConnectParams& p) {
  dpb->insertString(&status(), isc_dpb_user_name, p.user.c_str());
  if (!p.password.empty()) dpb->insertString(&status(), isc_dpb_password, p.password.c_str());
  if (!p.role.empty()) dpb->insertString(&status(), isc_dpb_sql_role_name, p.role.c_str());
  dpb->insertString(&status(), isc_dpb_lc_ctype, "WIN1251");
  if (p.connectTimeoutSeconds > 0) dpb->insertInt(&status(), isc_dpb_connect_timeout, p.connectTimeoutSeconds);
}

}  // namespace

Attachment::Attachment(Firebird::IAttachment* att, std::string location) : att_(att), location_(std::move(location)) {}

namespace {

// The port the client library uses when a location names none.
std::string defaultPort() {
  // The configuration object is released after the read; a zero or negative setting falls back to
  // 3050.
  Firebird::IFirebirdConf* conf = master()->getConfigManager()->getFirebirdConf();
  const int port = static_cast<int>(conf->asInteger(conf->getKey("RemoteServicePort")));
  conf->release();
  return std::to_string(port > 0 ? port : 3050);
}

// Firebird's own report of a server that could not be reached, for the case it does not report itself.
Error unreachable(const std::string& host, int osError) {
  const std::string hostText = text::utf8ToWin1251(host);
  // A real status vector with the host as a string argument lets formatStatus word the message as
  // Firebird would. The Error lists network_error and net_connect_err, which isServerUnreachable
  // accepts and isConnectionLost rejects.
  const ISC_STATUS vector[] = {
      isc_arg_gds, isc_network_error,   isc_arg_string, reinterpret_cast<ISC_STATUS>(hostText.c_str()),
      isc_arg_gds, isc_net_connect_err, isc_arg_unix,   osError,
      isc_arg_end};
  Firebird::IStatus* st = master()->getStatus();
  st->setErrors(vector);
  char buf[1024];
  master()->getUtilInterface()->formatStatus(buf, sizeof buf, st);
  st->dispose();
  return Error(text::win1251ToUtf8(buf), {isc_network_error, isc_net_connect_err}, -902, osError);
}

// Firebird bounds the wait for a server's answer by the connect timeout, but not the TCP connect
// itself: a host that drops the request would hold the caller for the system's two minutes. So
// the server's port is reached here first, within the timeout; every other failure is left to
// Firebird, which names it.
void reachServer(const ConnectParams& params) {
  const Location loc = parseLocation(params.location);
  // Embedded paths and a zero timeout skip the check, and so does a host that does not resolve;
  // Firebird reports those itself.
  if (loc.host.empty() || params.connectTimeoutSeconds <= 0) return;
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* addresses = nullptr;
  const std::string port = loc.port.empty() ? defaultPort() : loc.port;
  if (getaddrinfo(loc.host.c_str(), port.c_str(), &hints, &addresses) != 0) return;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(params.connectTimeoutSeconds);
  bool timedOut = false;
  // Addresses are tried in turn with a non-blocking connect, all sharing one deadline. The first
  // success stops the loop and a refusal moves on to the next address; only running out of time
  // throws.
  for (const addrinfo* a = addresses; a && !timedOut; a = a->ai_next) {
    const int fd = socket(a->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) continue;
    int error = connect(fd, a->ai_addr, a->ai_addrlen) == 0 ? 0 : errno;
    if (error == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      int ready = 0;
      do {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // The remaining time is clamped at zero, so past the deadline poll returns at once; an
        // interrupted poll is retried with the time still left.
        ready = poll(&p, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
      } while (ready < 0 && errno == EINTR);
      socklen_t size = sizeof error;
      // A zero result means no answer before the deadline; otherwise SO_ERROR gives the outcome of
      // the pending connect.
      if (ready == 0)
        timedOut = true;
      else if (ready < 0 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
        error = errno;
    }
    close(fd);
    if (error == 0) break;
  }
  freeaddrinfo(addresses);
  if (timedOut) throw unreachable(loc.host, ETIMEDOUT);
}

// Attaches to (or creates) a database through the client's dispatcher.
Firebird::IAttachment* attachThroughDispatcher(const ConnectParams& params, XpbBuilder& dpb, bool create) {
  // The port check runs before the provider is fetched, so a timeout throws with nothing to
  // release.
  reachServer(params);
  Firebird::IProvider* prov = master()->getDispatcher();
  try {
    const std::string location = clientLocation(params);
    Firebird::IAttachment* att = create ? prov->createDatabase(&status(), location.c_str(), dpb.length(), dpb.buffer())
                                        : prov->attachDatabase(&status(), location.c_str(), dpb.length(), dpb.buffer());
    // The provider is released on both paths; the attachment handle goes to the caller.
    prov->release();
    return att;
  } catch (...) {
    prov->release();
    throw;
  }
}

}  // namespace

std::unique_ptr<Attachment> Attachment::open(const ConnectParams& params) {
  // guarded turns any Firebird exception from building the block or attaching into db::Error.
  return guarded([&] {
    XpbBuilder dpb(IXpbBuilder::DPB);
    fillDpb(dpb, params);
    return std::unique_ptr<Attachment>(new Attachment(attachThroughDispatcher(params, dpb, false), params.location));
  });
}

std::unique_ptr<Attachment> Attachment::create(const ConnectParams& params, int pageSize) {
  return guarded([&] {
    XpbBuilder dpb(IXpbBuilder::DPB);
    fillDpb(dpb, params);
    // A new database gets the page size, SQL dialect 3 and WIN1251 as its default character set.
    dpb->insertInt(&status(), isc_dpb_page_size, pageSize);
    dpb->insertInt(&status(), isc_dpb_sql_dialect, 3);
    dpb->insertString(&status(), isc_dpb_set_db_charset, "WIN1251");
    return std::unique_ptr<Attachment>(new Attachment(attachThroughDispatcher(params, dpb, true), params.location));
  });
}

Attachment::~Attachment() {
  // Statements are freed first, while the attachment they were prepared on still exists.
  cache_.clear();
  if (!att_) return;
  try {
    att_->detach(&status());
  } catch (const FbException&) {
    // The connection may already be gone; the handle is released anyway.
    att_->release();
  }
}

Statement& Attachment::prepare(std::string_view sql) {
  // Statements are cached by exact text, so callers with the same SQL share one object and its
  // parameter values; text differing only in spacing prepares a second one. References stay valid
  // until the attachment is destroyed or its database dropped.
  auto it = cache_.find(std::string(sql));
  if (it != cache_.end()) return *it->second;
  std::unique_ptr<Statement> st(new Statement(*this, std::string(sql)));
  Statement& ref = *st;
  cache_.emplace(std::string(sql), std::move(st));
  return ref;
}

std::unique_ptr<Statement> Attachment::prepareOwn(std::string_view sql) {
  // Not cached: the caller owns the statement, and it is freed with the pointer.
  return std::unique_ptr<Statement>(new Statement(*this, std::string(sql)));
}

void Attachment::executeImmediate(Transaction& tx, std::string_view sql) {
  guarded([&] {
    att_->execute(&status(), tx.raw(), 0, text::utf8ToWin1251(sql).c_str(), SQL_DIALECT_V6, nullptr, nullptr, nullptr,
                  nullptr);
  });
}

bool Attachment::tableExists(std::string_view table) {
  // Runs in a short transaction of its own; the name is uppercased, as the catalog stores unquoted
  // identifiers.
  Transaction tx(*this);
  Statement& st = prepare("select 1 from RDB$RELATIONS where RDB$RELATION_NAME = :NAME");
  st.set("NAME", upper(table));
  const bool found = st.fetchOne(tx).has_value();
  tx.commit();
  return found;
}

void Attachment::dropDatabase() {
  // Statements go before the drop, and clearing att_ afterwards makes the destructor skip
  // detaching.
  cache_.clear();
  guarded([&] { att_->dropDatabase(&status()); });
  att_ = nullptr;
}

// ----------------------------------------------------------------------------- Transaction

Transaction::Transaction(Attachment& att) : att_(&att) {
  guarded([&] {
    XpbBuilder tpb(IXpbBuilder::TPB);
    // Read-committed with record versions and no wait: a row held by another transaction fails at
    // once with a lock-conflict code instead of blocking.
    tpb->insertTag(&status(), isc_tpb_read_committed);
    tpb->insertTag(&status(), isc_tpb_rec_version);
    tpb->insertTag(&status(), isc_tpb_nowait);
    tpb->insertTag(&status(), isc_tpb_write);
    tr_ = att.raw()->startTransaction(&status(), tpb.length(), tpb.buffer());
  });
}

Transaction::~Transaction() {
  // A transaction still open at destruction is rolled back, so leaving a scope without commit
  // undoes its work; rollback errors are swallowed and the handle released.
  if (!tr_) return;
  try {
    tr_->rollback(&status());
  } catch (const FbException&) { tr_->release(); }
  tr_ = nullptr;
}

void Transaction::commit() {
  // tr_ is cleared only after a successful commit, so after a failed commit the destructor still
  // rolls back.
  if (!tr_) throw UsageError("commit of a finished transaction");
  guarded([&] { tr_->commit(&status()); });
  tr_ = nullptr;
}

void Transaction::rollback() {
  if (!tr_) return;
  // The handle is taken out before rolling back, so a failing rollback is not repeated by the
  // destructor; the error is still thrown.
  Firebird::ITransaction* t = tr_;
  tr_ = nullptr;
  try {
    t->rollback(&status());
  } catch (const FbException& e) {
    t->release();
    throw toError(e);
  }
}

// ----------------------------------------------------------------------------- Statement

struct Statement::Field {
  unsigned type = 0;  // without the nullable bit
  int scale = 0;
  unsigned length = 0;
  // Offsets point into the statement's input or output buffer, and the null indicator sits at
  // nullOffset.
  unsigned offset = 0;
  unsigned nullOffset = 0;
  unsigned charset = 0;
  std::string name;
};

namespace {

std::vector<Statement::Field> describe(Firebird::IMessageMetadata* meta, bool useAlias);
bool insertsOneRow(std::string_view sql);

}  // namespace

// The target table is remembered for error messages; markers are parsed before preparing because
// the engine receives only the ? form.
Statement::Statement(Attachment& att, std::string sql) : att_(&att), sql_(std::move(sql)), table_(targetTable(sql_)) {
  ParsedSql parsed = parseNamedParameters(sql_);
  paramNames_ = std::move(parsed.names);
  positionToName_ = std::move(parsed.positions);
  values_.resize(paramNames_.size());
  guarded([&] {
    // Preparing needs a transaction for the metadata it reads; a short one of its own.
    Transaction tx(att);
    st_ = att.raw()->prepare(&status(), tx.raw(), 0, text::utf8ToWin1251(parsed.sql).c_str(), SQL_DIALECT_V6,
                             Firebird::IStatement::PREPARE_PREFETCH_METADATA);
    tx.commit();
    const unsigned type = st_->getType(&status());
    // Only plain selects and selects for update may open a cursor; everything else runs through
    // execute.
    isSelect_ = type == isc_info_sql_stmt_select || type == isc_info_sql_stmt_select_for_upd;
    oneRowInsert_ = insertsOneRow(sql_);
    inMeta_ = st_->getInputMetadata(&status());
    outMeta_ = st_->getOutputMetadata(&status());
  });
  prepareMessages();
}

Statement::~Statement() {
  if (inMeta_) inMeta_->release();
  if (outMeta_) outMeta_->release();
  if (st_) {
    try {
      st_->free(&status());
    } catch (const FbException&) { st_->release(); }
  }
}

namespace {

// Input columns are named by field and output columns by alias, so a select's columns go by their
// AS names; the nullable bit is cleared from each type.
std::vector<Statement::Field> describe(Firebird::IMessageMetadata* meta, bool useAlias) {
  std::vector<Statement::Field> fields;
  guarded([&] {
    const unsigned n = meta->getCount(&status());
    fields.resize(n);
    for (unsigned i = 0; i < n; ++i) {
      auto& f = fields[i];
      f.type = meta->getType(&status(), i) & ~1u;
      f.scale = meta->getScale(&status(), i);
      f.length = meta->getLength(&status(), i);
      f.offset = meta->getOffset(&status(), i);
      f.nullOffset = meta->getNullOffset(&status(), i);
      f.charset = meta->getCharSet(&status(), i);
      f.name = text::win1251ToUtf8(useAlias ? meta->getAlias(&status(), i) : meta->getField(&status(), i));
    }
  });
  return fields;
}

}  // namespace

void Statement::prepareMessages() {
  // The engine's marker count must equal the markers the parser found; a raw ? written into the
  // text, for one, makes them differ.
  if (positionToName_.size() != guarded([&] { return inMeta_->getCount(&status()); }))
    throw UsageError("parameters of the statement do not match its text: " + sql_);
  inFields_ = describe(inMeta_, false);
  outFields_ = describe(outMeta_, true);
  // Both buffers are sized from the metadata, zeroed, and reused by every execution.
  inBuf_.assign(guarded([&] { return inMeta_->getMessageLength(&status()); }), 0);
  outBuf_.assign(guarded([&] { return outMeta_->getMessageLength(&status()); }), 0);
  columns_.clear();
  // Column names are stored uppercased; lookups compare them without case.
  for (const auto& f : outFields_) columns_.push_back(Column{upper(f.name)});
}

bool Statement::hasParameter(std::string_view name) const {
  return std::any_of(paramNames_.begin(), paramNames_.end(),
                     [&](const std::string& n) { return equalsNoCase(n, name); });
}

// Names match without case. A value stays until it is set again or cleared by setAll or setAny,
// even across executions and between callers of a cached statement. An unknown name throws.
Statement& Statement::set(std::string_view name, const Value& value) {
  for (std::size_t i = 0; i < paramNames_.size(); ++i) {
    if (equalsNoCase(paramNames_[i], name)) {
      values_[i] = value;
      return *this;
    }
  }
  throw UsageError("no parameter :" + std::string(name) + " in: " + sql_);
}

Statement& Statement::setAt(std::size_t index, const Value& value) {
  // The index counts distinct names in order of first appearance, not markers; an index out of
  // range throws std::out_of_range.
  values_.at(index) = value;
  return *this;
}

void Statement::clearParameters() {
  std::fill(values_.begin(), values_.end(), Value());
}

// setAll clears every value, then requires each name to exist. setAny below skips names the
// statement lacks, so one parameter list can serve several statements.
Statement& Statement::setAll(const Params& params) {
  clearParameters();
  for (const auto& [name, value] : params) set(name, value);
  return *this;
}

Statement& Statement::setAny(const Params& params) {
  clearParameters();
  for (const auto& [name, value] : params)
    if (hasParameter(name)) set(name, value);
  return *this;
}

namespace {

[[noreturn]] void overflow(const std::string& what) {
  throw ConversionError("arithmetic exception, numeric overflow, or string truncation: " + what);
}

template <typename T>
void putInt(unsigned char* p, int64_t v, const std::string& name) {
  // E.g. 40000 into a SMALLINT parameter throws here rather than wrapping.
  if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max()) overflow("parameter " + name);
  const T t = static_cast<T>(v);
  std::memcpy(p, &t, sizeof t);
}

int64_t scaled(const Value& v, int scale) {
  // Scaled columns receive the value times 10^-scale, rounded: 1.5 for a scale -2 column is sent
  // as 150.
  if (scale == 0) return v.toInt();
  return static_cast<int64_t>(std::llround(v.toDouble() * std::pow(10.0, -scale)));
}

}  // namespace

void Statement::writeInput() {
  // Each marker takes the value of its name, so a name used twice fills both slots; a null value
  // only sets the indicator to -1.
  for (std::size_t pos = 0; pos < inFields_.size(); ++pos) {
    const Field& f = inFields_[pos];
    const Value& v = values_[positionToName_[pos]];
    const std::string& name = paramNames_[positionToName_[pos]];
    unsigned char* p = inBuf_.data() + f.offset;
    auto* nullFlag = reinterpret_cast<short*>(inBuf_.data() + f.nullOffset);
    if (v.isNull()) {
      *nullFlag = -1;
      continue;
    }
    *nullFlag = 0;
    switch (f.type) {
      case SQL_SHORT:
        putInt<int16_t>(p, scaled(v, f.scale), name);
        break;
      case SQL_LONG:
        putInt<int32_t>(p, scaled(v, f.scale), name);
        break;
      case SQL_INT64:
        putInt<int64_t>(p, scaled(v, f.scale), name);
        break;
      case SQL_DOUBLE:
      case SQL_D_FLOAT: {
        const double d = v.toDouble();
        std::memcpy(p, &d, sizeof d);
        break;
      }
      case SQL_FLOAT: {
        const float d = static_cast<float>(v.toDouble());
        std::memcpy(p, &d, sizeof d);
        break;
      }
      case SQL_BOOLEAN:
        *p = v.toInt() != 0;
        break;
      case SQL_TYPE_DATE: {
        // E.g. TDateTime day 0, which is 30 December 1899, is sent as ISC_DATE 15018.
        const ISC_DATE d = v.toDate().days + kIscDateToTDateTime;
        std::memcpy(p, &d, sizeof d);
        break;
      }
      case SQL_TYPE_TIME: {
        const double t = v.toDateTime();
        // Only the fraction of the day counts, and the modulo turns a fraction that rounds up to a
        // whole day into midnight; e.g. 0.5 gives 432,000,000.
        const ISC_TIME tm = static_cast<ISC_TIME>(std::llround((t - std::floor(t)) * kTimeUnitsPerDay)) %
                            static_cast<ISC_TIME>(kTimeUnitsPerDay);
        std::memcpy(p, &tm, sizeof tm);
        break;
      }
      case SQL_TIMESTAMP: {
        const double t = v.toDateTime();
        const double day = std::floor(t);
        ISC_TIMESTAMP ts;
        ts.timestamp_date = static_cast<ISC_DATE>(day) + kIscDateToTDateTime;
        ts.timestamp_time = static_cast<ISC_TIME>(std::llround((t - day) * kTimeUnitsPerDay));
        // A time part that rounds to a full day is held at the last unit of the same day rather
        // than moving to the next day.
        if (ts.timestamp_time >= static_cast<ISC_TIME>(kTimeUnitsPerDay)) ts.timestamp_time -= 1;
        std::memcpy(p, &ts, sizeof ts);
        break;
      }
      case SQL_TEXT:
      case SQL_VARYING: {
        // Charset 1 (OCTETS) takes the bytes as they are, while other text is converted to
        // WIN1251. The limit is checked on the converted bytes, so a 3-byte value for a 2-byte
        // column throws.
        const std::string bytes = f.charset == 1 /* OCTETS */ ? v.toText() : text::utf8ToWin1251(v.toText());
        if (bytes.size() > f.length) overflow("parameter " + name + " longer than " + std::to_string(f.length));
        if (f.type == SQL_TEXT) {
          // CHAR is padded with blanks to its full length; VARCHAR gets a two-byte length prefix
          // before the bytes.
          std::memset(p, ' ', f.length);
          std::memcpy(p, bytes.data(), bytes.size());
        } else {
          const auto len = static_cast<uint16_t>(bytes.size());
          std::memcpy(p, &len, sizeof len);
          std::memcpy(p + sizeof len, bytes.data(), bytes.size());
        }
        break;
      }
      case SQL_NULL:
        break;  // "? is null": only the flag counts
      default:
        throw UsageError("parameter type " + std::to_string(f.type) + " is not supported: " + sql_);
    }
  }
}

namespace {

// A value of a message buffer, which need not be aligned for its type.
template <typename T>
T load(const unsigned char* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace

void Statement::readRow(std::vector<Value>& row) {
  row.resize(outFields_.size());
  for (std::size_t i = 0; i < outFields_.size(); ++i) {
    const Field& f = outFields_[i];
    const unsigned char* p = outBuf_.data() + f.offset;
    // A non-zero indicator means NULL and gives an empty Value.
    if (load<short>(outBuf_.data() + f.nullOffset)) {
      row[i] = Value();
      continue;
    }
    auto scaledValue = [&](int64_t raw) -> Value {
      if (f.scale == 0) return Value(raw);
      // Scaled integers come back as double: raw 1234 with scale -2 reads as 12.34.
      return Value(static_cast<double>(raw) * std::pow(10.0, f.scale));
    };
    switch (f.type) {
      case SQL_SHORT:
        row[i] = scaledValue(load<int16_t>(p));
        break;
      case SQL_LONG:
        row[i] = scaledValue(load<int32_t>(p));
        break;
      case SQL_INT64:
        row[i] = scaledValue(load<int64_t>(p));
        break;
      case SQL_DOUBLE:
      case SQL_D_FLOAT:
        row[i] = Value(load<double>(p));
        break;
      case SQL_FLOAT:
        row[i] = Value(static_cast<double>(load<float>(p)));
        break;
      case SQL_BOOLEAN:
        row[i] = Value(static_cast<int>(*p != 0));
        break;
      case SQL_TYPE_DATE:
        // The reverse of the input shift: ISC_DATE 15018 reads as day 0.
        row[i] = Value(Date{static_cast<int32_t>(load<ISC_DATE>(p)) - kIscDateToTDateTime});
        break;
      case SQL_TYPE_TIME:
        row[i] = Value(Timestamp{load<ISC_TIME>(p) / kTimeUnitsPerDay});
        break;
      case SQL_TIMESTAMP: {
        const auto ts = load<ISC_TIMESTAMP>(p);
        row[i] = Value(Timestamp{static_cast<double>(static_cast<int32_t>(ts.timestamp_date) - kIscDateToTDateTime) +
                                 ts.timestamp_time / kTimeUnitsPerDay});
        break;
      }
      case SQL_TEXT: {
        std::string_view s(reinterpret_cast<const char*>(p), f.length);
        // CHAR values come padded with blanks; the screens compare them trimmed.
        while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
        row[i] = Value(f.charset == 1 ? std::string(s) : text::win1251ToUtf8(s));
        break;
      }
      case SQL_VARYING: {
        const auto len = load<uint16_t>(p);
        std::string_view s(reinterpret_cast<const char*>(p + sizeof len), len);
        row[i] = Value(f.charset == 1 ? std::string(s) : text::win1251ToUtf8(s));
        break;
      }
      default:
        throw UsageError("column type " + std::to_string(f.type) + " is not supported: " + sql_);
    }
  }
}

namespace {

// "insert ... values" stores exactly one row when it succeeds (the engine reports 1 even through
// views and triggers), and asking the engine for the count costs about a sixth of such an insert.
bool insertsOneRow(std::string_view sql) {
  // ASCII tests inline: this runs on every execute.
  const auto isWordChar = [](char c) {
    const auto u = static_cast<unsigned char>(c);
    // Bytes from 0x80 up count as word characters, so non-ASCII names are not split into words.
    return static_cast<unsigned>((u | 0x20) - 'a') < 26u || static_cast<unsigned>(u - '0') < 10u || c == '_' ||
           c == '$' || u >= 0x80;
  };
  const auto isKeyword = [](std::string_view word, std::string_view upperKeyword) {
    if (word.size() != upperKeyword.size()) return false;
    for (std::size_t k = 0; k < word.size(); ++k)
      if ((word[k] & ~0x20) != upperKeyword[k]) return false;
    return true;
  };
  // Scans words outside literals and comments: the first must be INSERT, then the first top-level
  // VALUES gives true and a top-level SELECT gives false. "insert into T (A) values (:A)" is true
  // and "insert into T select ..." false; VALUES inside parentheses and a :VALUES parameter are
  // ignored.
  int depth = 0;
  bool first = true;
  for (std::size_t i = 0; i < sql.size();) {
    const char c = sql[i];
    if (c == '\'' || c == '"') {  // a doubled quote reads as two literals, which is harmless here
      const std::size_t e = sql.find(c, i + 1);
      i = e == std::string_view::npos ? sql.size() : e + 1;
    } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      i = std::min(sql.find('\n', i), sql.size());
    } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
      const std::size_t e = sql.find("*/", i + 2);
      i = e == std::string_view::npos ? sql.size() : e + 2;
    } else if (c == '(' || c == ')') {
      depth += c == '(' ? 1 : -1;
      ++i;
    } else if (isWordChar(c)) {
      std::size_t j = i;
      while (j < sql.size() && isWordChar(sql[j])) ++j;
      const std::string_view word = sql.substr(i, j - i);
      if (first) {
        if (!isKeyword(word, "INSERT")) return false;
        first = false;
      } else if (depth == 0 && sql[i - 1] != ':') {
        if (isKeyword(word, "VALUES")) return true;
        if (isKeyword(word, "SELECT")) return false;
      }
      i = j;
    } else {
      ++i;
    }
  }
  return false;
}

}  // namespace

int64_t Statement::execute(Transaction& tx) {
  // A statement with an open cursor cannot run again until that cursor is closed or exhausted.
  if (cursorOpen_) throw UsageError("statement has an open cursor: " + sql_);
  writeInput();
  return guardedOn(table_, [&]() -> int64_t {
    st_->execute(&status(), tx.raw(), inMeta_, inBuf_.data(), outMeta_, outBuf_.data());
    // Single-row inserts report 1 without asking the engine; other statements return the engine's
    // affected-record count.
    if (oneRowInsert_) return 1;
    return static_cast<int64_t>(st_->getAffectedRecords(&status()));
  });
}

Cursor Statement::open(Transaction& tx) {
  if (cursorOpen_) throw UsageError("statement has an open cursor: " + sql_);
  if (!isSelect_) throw UsageError("statement is not a select: " + sql_);
  writeInput();
  Firebird::IResultSet* rs =
      guardedOn(table_, [&] { return st_->openCursor(&status(), tx.raw(), inMeta_, inBuf_.data(), outMeta_, 0); });
  // The flag stays set until the Cursor closes, blocking execute and open on this statement
  // meanwhile.
  cursorOpen_ = true;
  return Cursor(this, rs);
}

std::optional<std::vector<Value>> Statement::fetchOne(Transaction& tx) {
  // Non-select statements return their output row from the execution, or nothing when they have no
  // output columns.
  if (!isSelect_) {
    // EXECUTE PROCEDURE or INSERT ... RETURNING: the output row comes with the execution.
    execute(tx);
    if (outFields_.empty()) return std::nullopt;
    std::vector<Value> row;
    readRow(row);
    return row;
  }
  Cursor c = open(tx);
  if (!c.next()) return std::nullopt;
  std::vector<Value> row = c.row();
  // The cursor is closed after the first row, so the statement is free for the next call; any
  // later rows are ignored.
  c.close();
  return row;
}

// ----------------------------------------------------------------------------- Cursor

Cursor::Cursor(Statement* st, Firebird::IResultSet* rs) : st_(st), rs_(rs) {}

Cursor::Cursor(Cursor&& other) noexcept : st_(other.st_), rs_(other.rs_), row_(std::move(other.row_)) {
  // Only the result set is taken from the source; nulling it there keeps the source's destructor
  // from closing the cursor.
  other.rs_ = nullptr;
}

Cursor::~Cursor() {
  try {
    close();
  } catch (...) {
    // Closing a cursor whose transaction ended cannot be reported from a destructor.
  }
}

bool Cursor::next() {
  if (!rs_) return false;
  // Rows land in the statement's output buffer and are copied into row_, so a row stays readable
  // until the next fetch.
  const int r = guardedOn(st_->table_, [&] { return rs_->fetchNext(&status(), st_->outBuf_.data()); });
  if (r != Firebird::IStatus::RESULT_OK) {
    // Reaching the end closes the cursor at once, which releases the statement for reuse.
    close();
    return false;
  }
  st_->readRow(row_);
  return true;
}

const std::vector<Column>& Cursor::columns() const {
  return st_->columns_;
}

int Cursor::columnIndex(std::string_view name) const {
  const auto& cols = st_->columns_;
  for (std::size_t i = 0; i < cols.size(); ++i)
    if (equalsNoCase(cols[i].name, name)) return static_cast<int>(i);
  return -1;
}

const Value& Cursor::operator[](std::string_view name) const {
  const int i = columnIndex(name);
  // An unknown column throws here, while columnIndex returns -1 for callers that only probe.
  if (i < 0) throw UsageError("no column " + std::string(name) + " in: " + st_->sql_);
  return row_.at(static_cast<std::size_t>(i));
}

void Cursor::close() {
  if (!rs_) return;
  Firebird::IResultSet* rs = rs_;
  // State is reset before the server call, so even a failed close leaves the statement usable.
  rs_ = nullptr;
  st_->cursorOpen_ = false;
  try {
    rs->close(&status());
  } catch (const FbException& e) {
    rs->release();
    throw toError(e);
  }
}

}  // namespace db
