// The update manager's checking thread: waits for the network service, then
// checks once a day (once an hour after a failure) while it is wanted. Its
// request runs on this thread with a network access manager of its own, and
// the user settings and feed address are read on the main thread, so a stop
// from the main thread aborts a check in progress and never waits for the
// feed. Started and stopped from the main thread; the shared state is guarded
// by its mutex.
#pragma once

#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QThread;

namespace Tevqt::News {
struct NewsDatabase;
}

namespace Tev::CrucGUI {

class UpdateManager;

class UpdateCheckWorker {
public:
    static constexpr std::chrono::hours checkInterval{24};
    static constexpr std::chrono::hours retryInterval{1};
    static constexpr std::chrono::seconds networkPollInterval{2};

    explicit UpdateCheckWorker(UpdateManager& manager);
    ~UpdateCheckWorker();
    UpdateCheckWorker(const UpdateCheckWorker&) = delete;
    UpdateCheckWorker& operator=(const UpdateCheckWorker&) = delete;

    bool isStarted() const;
    void start();
    // Wakes the thread, aborts its request, and joins it.
    void stop();

private:
    struct State;

    void run();
    // Waits `duration` unless stopped first; false once stopped.
    bool waitWhileRunning(std::chrono::milliseconds duration);
    bool isRunning() const;
    bool check();
    std::shared_ptr<Tevqt::News::NewsDatabase> download(const QUrl& url);

    // Runs `read` on the main thread and waits for its value; nothing when
    // stopped before the main thread got to it.
    std::optional<QString> textOnMainThread(const std::function<QString()>& read);
    std::optional<bool> flagOnMainThread(const std::function<bool()>& read);

    UpdateManager& m_manager;
    std::shared_ptr<State> m_state;
    std::unique_ptr<QThread> m_thread;
};

} // namespace Tev::CrucGUI
