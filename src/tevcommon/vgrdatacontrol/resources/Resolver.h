// The part that every resolver of resource content shares: a change signal
// for whatever the resolver hands out and a guarded reference to the
// content object it serves. Main thread only.
#pragma once

#include "data/tree/BaseObject.h"
#include "data/SecuredObject.h"

#include <QObject>

#include <boost/signals2/signal.hpp>

#include <memory>

namespace Tev::VGRDataControl {

class Resolver {
public:
    virtual ~Resolver();

    // Emitted whenever what the resolver hands out may have changed.
    boost::signals2::signal<void()> changedSignal;
    Tev::Data::SecuredPtr<Tev::Data::BaseObject> box;
};

// Users test the inner pointer before each use: the listener that made the
// resolver empties it when it dies.
using ResolverHandle = std::shared_ptr<std::unique_ptr<Resolver>>;
using ResolverWeakHandle = std::weak_ptr<std::unique_ptr<Resolver>>;

} // namespace Tev::VGRDataControl

Q_DECLARE_INTERFACE(Tev::VGRDataControl::Resolver, "Resolver")
