// The listeners that hear about changes of document objects: each has a
// priority (lower ones are told first) and a mask of the message kinds it
// hears. Used on the thread that runs the modifications.
#pragma once

#include "data/listeners/DataMessage.h"
#include "data/SecuredObject.h"

#include <boost/signals2/signal.hpp>

#include <QtGlobal>

namespace Tev::Data {

class ListenerBase : public SecuredObject {
public:
    ~ListenerBase() override = default;
    // True when the watched object deletes the listener with itself.
    virtual bool ownedByObject() const = 0;
    virtual int priority() const = 0;
    virtual quint32 mask() const = 0;
    virtual void receive(const DataMessage& message) = 0;
};

template <int P, quint32 M>
class ListenerSimple : public ListenerBase {
public:
    bool ownedByObject() const override { return false; }
    int priority() const override { return P; }
    quint32 mask() const override { return M; }
    void receive(const DataMessage& message) override { handle(message); }
    virtual void handle(const DataMessage& message) = 0;
};

// Hears nothing; the object owns it.
class ListenerDeaf : public ListenerSimple<5, 0> {
public:
    bool ownedByObject() const override { return true; }
    void handle(const DataMessage&) override {}
};

template <int P, quint32 M>
class ListenerBridgeBase : public ListenerBase {
public:
    bool ownedByObject() const override { return false; }
    int priority() const override { return P; }
    quint32 mask() const override { return M; }
};

// Hands every message on to any number of connected slots.
template <int P, quint32 M>
class ListenerBridge : public ListenerBridgeBase<P, M> {
public:
    boost::signals2::signal<void(const DataMessage&)> signal;
    void receive(const DataMessage& message) override { signal(message); }
};

template <int P, quint32 M, class U>
class ListenerBridgeWithUserData : public ListenerBridgeBase<P, M> {
public:
    explicit ListenerBridgeWithUserData(U userData = U()) : userData(std::move(userData)) {}
    boost::signals2::signal<void(const DataMessage&, const U&)> signal;
    U userData;
    void receive(const DataMessage& message) override { signal(message, userData); }
};

} // namespace Tev::Data
