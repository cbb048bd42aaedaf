// Document locks: a row of SPCONST keyed by the document's lock text names who edits it.
#include <QDate>
#include <QTime>
#include <stdexcept>

#include "common/compark.h"
#include "common/failure.h"
#include "common/handle_registry.h"
#include "common/screen_context.h"
#include "data/tdm.h"
#include "messages/messages.h"

namespace qz {
namespace {

constexpr const char* kSelectLock = "select * from SPCONST where idconst=:PIDC";
constexpr const char* kInsertLock = "insert into SPCONST (IDCONST, CNST, NAME) values (:IDCONST, :CNST, :NAME)";
constexpr const char* kDeleteLock = "delete from SPCONST where IDCONST=:IDCONST";

// One SPCONST row read for a lock key: whether it was found, the CNST text naming the editor, and
// the NAME text giving when the lock was taken.
struct LockRow {
  bool exists = false;
  std::string holder;
  std::string since;
};

// Closes the shared qryTmp before its SQL is replaced, then reads inside a transaction on the
// query's own connection.
LockRow readLock(Query& q, const std::string& key) {
  q.close();
  q.setSql(kSelectLock);
  q.setParam("PIDC", key);
  return readIn(q.connection(), [&](db::Attachment&, db::Transaction& tx) {
    q.open(tx);
    LockRow row{!q.field("IDCONST").isNull(), q.field("CNST").toText(), q.field("NAME").toText()};
    q.close();
    return row;
  });
}

}  // namespace

bool compark::GetLocEx(const std::string& key) {
  return readLock(dataModuleOf(*this).qryTmp, key).exists;
}

// Returns true only when the row was inserted or deleted; a lock already held, an absent lock to
// release, or a database failure returns false, the first and last after a message box.
bool compark::SetLocEx(const std::string& key, bool lock) {
  Tdm& d = dataModuleOf(*this);
  const LockRow row = readLock(d.qryTmp, key);
  if (lock && row.exists) {
    ShowBox(1, nullptr, "Приказ корректируется другим пользователем.\r\n" + row.holder + "\r\n" + row.since);
    return false;
  }
  // Nothing to unlock: the request cannot be carried out, and there is no holder to name.
  if (!lock && !row.exists) return false;

  try {
    TransactionGuard guard(d.ADOConnection);
    db::Attachment& att = guard.attachment();
    if (lock) {
      // Joins the user name and the two user texts with '::'; since is the time as hh:mm:ss, then
      // the date as dd.MM.yyyy, and the refusal above shows both back to the next user who tries.
      const std::string holder =
          registry->text(userName) + "::" + registry->text(userText2) + "::" + registry->text(userText3);
      const std::string since = QTime::currentTime().toString(QStringLiteral("hh:mm:ss")).toStdString() +
                                " :: " + QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")).toStdString();
      att.prepare(kInsertLock).setAll({{"IDCONST", key}, {"CNST", holder}, {"NAME", since}}).execute(guard.tx());
    } else {
      att.prepare(kDeleteLock).setAll({{"IDCONST", key}}).execute(guard.tx());
    }
    guard.commit();
    return true;
  } catch (const db::Error& e) {
    ShowBox(1, nullptr, std::string("Ошибка блокировки приказа\r\n") + failureText(e));
  } catch (...) { ShowBox(1, nullptr, "Ошибка блокировки приказа\r\nНеизвестное исключение"); }
  return false;
}

}  // namespace qz
