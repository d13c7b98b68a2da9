// Application settings of the statistics tests: an in-memory main store while
// the object lives, with the collector pointed at a local server.
#pragma once

#include "statistics/StatisticsSettings.h"

#include "network/TestHttpServer.h"

#include "core/settings/ApplicationSettings.h"
#include "core/settings/VariantSettings.h"

#include <QUrlQuery>

namespace Tev::StatisticsTest {

// Swaps the application-wide settings delegate for one that hands out a single in-memory store,
// and puts a fresh default delegate back on destruction. It does not restore whatever delegate
// stood before, so two of these must not overlap. The free functions take apart the query of a
// request the test server recorded.
class ScopedStatisticsSettings {
public:
    class Delegate : public Tev::Core::ApplicationSettingsDefaultDelegate {
    public:
        explicit Delegate(Tev::Core::ISettingsSPtr store) : m_store(std::move(store)) {}
        // The argument is ignored: whichever settings a caller asks for, it gets the one shared
        // store.
        Tev::Core::ISettingsSPtr settings(const QString&) override { return m_store; }

    private:
        Tev::Core::ISettingsSPtr m_store;
    };

    ScopedStatisticsSettings()
        : m_store(new Tev::Core::VariantSettings())
    {
        Tev::Core::ApplicationSettings::instance().setDelegate(QSharedPointer<Delegate>::create(m_store));
    }
    ~ScopedStatisticsSettings()
    {
        Tev::Core::ApplicationSettings::instance().setDelegate(
            QSharedPointer<Tev::Core::ApplicationSettingsDefaultDelegate>::create());
    }
    ScopedStatisticsSettings(const ScopedStatisticsSettings&) = delete;
    ScopedStatisticsSettings& operator=(const ScopedStatisticsSettings&) = delete;

    void set(const QString& key, const QVariant& value) { m_store->setValue(key, value); }
    Tev::Core::ISettings& store() { return *m_store; }

private:
    Tev::Core::ISettingsSPtr m_store;
};

// The decoded query items of a recorded hit, in their order.
inline QList<QPair<QString, QString>> hitItems(const Tev::NetTest::HttpRequestRecord& record)
{
    // The target is a path with its query and no host, which QUrl still splits at the question
    // mark.
    const QUrl url(QString::fromUtf8(record.target));
    return QUrlQuery(url).queryItems(QUrl::FullyDecoded);
}

inline QString hitItem(const Tev::NetTest::HttpRequestRecord& record, const QString& key)
{
    // A missing key and an empty value both give an empty string; hitItems tells them apart.
    return QUrlQuery(QUrl(QString::fromUtf8(record.target))).queryItemValue(key, QUrl::FullyDecoded);
}

} // namespace Tev::StatisticsTest
