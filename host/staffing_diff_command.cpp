#include "host/host_session.h"
#include "host/view_commands.h"

namespace qz::hostapp {

int staffingDiffCommand(HostSession& session, const QString& from, const QString& to, const QString& dept,
                        const QString& xlsx) {
  return runViewCommand([&] { throw CommandRefusal("Команда ещё не готова."); });
}

}  // namespace qz::hostapp
