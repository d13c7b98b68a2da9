// A deaf listener that a package carries for the searches over package
// content and for its controller: its state word starts with bit 0 set, and
// a search that honours packages leaves out a package whose bit 0 is clear;
// it hands out the package's one shared controller, holding it only weakly.
// Owned by the package; main thread only.
#pragma once

#include "data/listeners/Listener.h"
#include "data/SecuredObject.h"
#include "vgrdata/content/Package.h"

#include <QSharedPointer>
#include <QWeakPointer>
#include <QtGlobal>

namespace Tev::VGRDataControl {

class PackageController;

class PackageListener : public Tev::Data::ListenerDeaf {
public:
    enum StateBit : quint32 { Searchable = 0x1 };

    ~PackageListener() override;

    // The package's listener, attached on first use.
    static PackageListener* getOrCreate(Tev::VGRData::Content::Package& package);

    quint32 state() const { return m_state; }
    void setState(quint32 state) { m_state = state; }
    bool isSearchable() const { return (m_state & Searchable) != 0; }

    // The same controller while anybody holds it; built again afterwards.
    QSharedPointer<PackageController> controller();

private:
    explicit PackageListener(Tev::VGRData::Content::Package* package) : m_package(package) {}

    quint32 m_state = Searchable;
    Tev::Data::SecuredPtr<Tev::VGRData::Content::Package> m_package;
    QWeakPointer<PackageController> m_controller;
};

} // namespace Tev::VGRDataControl
