// The program's one shared network access manager: it never stores or sends a
// cookie, asks the operating system for the proxy of every request and follows
// no redirect from https to http. Start-up creates it on the main thread before
// the GUI loads and destroys it at exit; the manager belongs to the main thread.
// The process-wide pointer may be read from any thread.
#pragma once

#include <QObject>

#include <memory>

class QNetworkAccessManager;

namespace Tev::NetUtils {

class NetworkService {
public:
    // Builds the process-wide service when none exists (registering the JSON
    // value type and installing the system proxy factory for the whole
    // process) and returns it. Main thread only.
    static NetworkService* create();
    // The process-wide service, or null before create() and after destroy().
    static NetworkService* instance();
    // Deletes the process-wide service and its manager, and clears the
    // pointer. Main thread only.
    static void destroy();

    // A manager configured like the shared one (no cookies, safe redirects),
    // for code that needs a manager on a thread of its own.
    static std::unique_ptr<QNetworkAccessManager> createManager();

    ~NetworkService();
    NetworkService(const NetworkService&) = delete;
    NetworkService& operator=(const NetworkService&) = delete;

    QNetworkAccessManager* manager() const;

private:
    NetworkService();

    std::unique_ptr<QNetworkAccessManager> m_manager;
};

} // namespace Tev::NetUtils
