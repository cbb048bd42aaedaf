#pragma once
// Connections whose handler never lets an exception into Qt's event loop: a failure is shown
// as one Russian message and the screen stays open.
#include <QObject>
#include <utility>

#include "common/failure.h"

namespace qz {

template <class Sender, class Signal, class Handler>
QMetaObject::Connection connectGuarded(Sender* sender, Signal signal, QObject* context, Handler handler) {
  return QObject::connect(sender, signal, context, [handler = std::move(handler)]() mutable { runGuarded(handler); });
}

template <class Sender, class Signal, class Receiver>
QMetaObject::Connection connectGuarded(Sender* sender, Signal signal, Receiver* receiver, void (Receiver::*slot)()) {
  return connectGuarded(sender, signal, receiver, [receiver, slot] { (receiver->*slot)(); });
}

}  // namespace qz
