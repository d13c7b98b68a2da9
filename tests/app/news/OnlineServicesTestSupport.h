// Application settings of the online-services tests: an in-memory store in
// place of the native one while the object lives, with the changelog host
// pointed at a local server.
#pragma once

#include "news/OnlineServicesSettings.h"

#include "core/settings/ApplicationSettings.h"
#include "core/settings/VariantSettings.h"

namespace Tev::NetTest {

class ScopedApplicationSettings {
public:
    class Delegate : public Tev::Core::ApplicationSettingsDefaultDelegate {
    public:
        explicit Delegate(Tev::Core::ISettingsSPtr store) : m_store(std::move(store)) {}
        Tev::Core::ISettingsSPtr settings(const QString&) override { return m_store; }

    private:
        Tev::Core::ISettingsSPtr m_store;
    };

    ScopedApplicationSettings()
        : m_store(new Tev::Core::VariantSettings())
    {
        Tev::Core::ApplicationSettings::instance().setDelegate(QSharedPointer<Delegate>::create(m_store));
    }
    ~ScopedApplicationSettings()
    {
        Tev::Core::ApplicationSettings::instance().setDelegate(
            QSharedPointer<Tev::Core::ApplicationSettingsDefaultDelegate>::create());
    }
    ScopedApplicationSettings(const ScopedApplicationSettings&) = delete;
    ScopedApplicationSettings& operator=(const ScopedApplicationSettings&) = delete;

    void setChangelogHost(const QString& host) { m_store->setValue(Tev::AppUtils::changelogHostKey(), host); }
    Tev::Core::ISettings& store() { return *m_store; }

private:
    Tev::Core::ISettingsSPtr m_store;
};

} // namespace Tev::NetTest
