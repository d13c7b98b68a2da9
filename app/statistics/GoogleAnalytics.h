// Sends usage events as legacy pixel hits (GET "/__utm.gif" with utm query
// items) to the statistics collector of the application settings, and keeps
// the anonymous visitor record that lets the collector count visits: every
// construction is one new visit. GUI thread only.
#pragma once

#include <QString>

#include <memory>

namespace Tev::Analytics {

class GoogleAnalytics {
public:
    GoogleAnalytics(const QString& hostName, const QString& propertyId);
    // Waits at most 2000 ms for the replies still pending, processing events.
    ~GoogleAnalytics();
    GoogleAnalytics(const GoogleAnalytics&) = delete;
    GoogleAnalytics& operator=(const GoogleAnalytics&) = delete;

    // Sends one event hit; the caller decides whether statistics may be sent.
    // Without a collector address nothing is sent.
    void trackEvent(const QString& category, const QString& action, const QString& label, int value);

    class Impl;

private:
    std::unique_ptr<Impl> d;
};

} // namespace Tev::Analytics
