// The controllers of the channel usages of a graph output or a connectable
// graph input: one UsageController per usage, kept in step with the usage
// list whoever changes it, additions, removals and moves announced as
// signals, and the whole list replaced as one undoable step. Owned by the
// graph-output or entry input controller; main thread only.
#pragma once

#include "data/listeners/Listener.h"
#include "data/SecuredObject.h"
#include "vgrdata/content/ParamInput.h"
#include "vgrdatacontrol/controllers/interface/ConstantValueServices.h"

#include <QList>

#include <boost/signals2/signal.hpp>

#include <cstddef>
#include <list>
#include <memory>
#include <string>

namespace Tev::VGRDataControl {

using UsageList = Tev::Data::ContainerList<Tev::VGRData::Content::Usage>;

class UsageController {
public:
    explicit UsageController(Tev::VGRData::Content::Usage* usage);
    ~UsageController();
    UsageController(const UsageController&) = delete;
    UsageController& operator=(const UsageController&) = delete;

    std::string components() const;
    std::string name() const;
    std::string colorSpace() const;
    // The stored colour space, else the default of the usage name.
    std::string resolvedColorSpace(bool linear) const;
    // With the stored colour space, also an empty one.
    UsageEntry description() const;
    Tev::VGRData::Content::Usage* usage() const { return m_usage.get(); }

    // Each one undoable step; whether it succeeded.
    bool setComponents(const std::string& components);
    bool setName(const std::string& name);
    bool setColorSpace(const std::string& colorSpace);

    boost::signals2::signal<void()> componentsChanged;
    boost::signals2::signal<void()> nameChanged;
    boost::signals2::signal<void()> colorSpaceChanged;

private:
    Tev::Data::ListenerBridge<7, 2> m_componentsBridge;
    Tev::Data::ListenerBridge<7, 2> m_nameBridge;
    Tev::Data::ListenerBridge<7, 2> m_colorSpaceBridge;
    Tev::Data::SecuredPtr<Tev::VGRData::Content::Usage> m_usage;
};

class UsagesController {
public:
    explicit UsagesController(UsageList* usages);
    // Drops the usage controllers without signals.
    ~UsagesController();
    UsagesController(const UsagesController&) = delete;
    UsagesController& operator=(const UsagesController&) = delete;

    // Replaces every usage by new ones made from the entries, as one step
    // "Set usages"; whether it succeeded.
    bool setUsages(const QList<UsageEntry>& usages);

    const std::list<std::unique_ptr<UsageController>>& usageControllers() const { return m_usageControllers; }
    UsageController* usageControllerAt(std::size_t index) const;

    boost::signals2::signal<void()> usagesChanged;
    boost::signals2::signal<void(UsageController*, std::size_t)> usageAdded;
    // Emitted while the controller is still listed.
    boost::signals2::signal<void(UsageController*, std::size_t)> usageRemoved;
    boost::signals2::signal<void(UsageController*, std::size_t, std::size_t)> usageMoved;

private:
    void onListMessage(const Tev::Data::DataMessage& message);

    Tev::Data::SecuredPtr<UsageList> m_usages;
    std::list<std::unique_ptr<UsageController>> m_usageControllers;
    Tev::Data::ListenerBridge<2, 152> m_bridge;
};

} // namespace Tev::VGRDataControl
