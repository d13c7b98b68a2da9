// QObject owner of one live-link client module, for the Qt side of the program.
#pragma once

#include "livelink/FrameworkApplication.h"

#include <QObject>

#include <memory>

namespace Tev::Link::Qt {

class LinkApplication : public QObject {
    Q_OBJECT
public:
    explicit LinkApplication(QObject* parent = nullptr);
    ~LinkApplication() override;

    // Makes this object the process's current instance of its class and gives
    // it a fresh module. Returns the current instance: this object when it
    // became (or already was) current, else the other object that is.
    virtual LinkApplication* createModule() = 0;
    // Deletes the module and gives up being current; only the current
    // instance does anything. Call it after the link is shut down.
    virtual void releaseModule() = 0;

    // The owned module, null until created.
    Framework::Application* module() const { return m_module.get(); }

protected:
    std::unique_ptr<Framework::Application> m_module;
};

} // namespace Tev::Link::Qt
