/*
 * Runs the periodic release check on a thread of its own: run() waits for the network service,
 * then repeats reading the user's setting, check() and a timed wait. Values that belong to the
 * main thread are fetched by queueing a lambda there and waiting on the condition variable. The
 * mutex in State guards the running flag, the current request and the answers; stop() clears the
 * flag, which ends these waits, and then joins the thread.
 */
#include "update/UpdateCheckWorker.h"

#include "update/CrucGuiLogger.h"
#include "update/UpdateManager.h"

#include "news/ReleaseNotes.h"

#include "network/HttpRequest.h"
#include "network/NetworkService.h"
#include "settings/UserSettingsController.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QThread>

#include <condition_variable>
#include <mutex>

namespace Tev::CrucGUI {

// Held by shared_ptr, because a lambda queued on the main thread may run after the worker is gone
// and still locks this mutex.
struct UpdateCheckWorker::State {
    std::mutex mutex;
    std::condition_variable condition;
    bool running = false;
    // The request of the check in progress, aborted by a stop; it lives on
    // the worker thread.
    Tev::NetUtils::HttpRequest* request = nullptr;
};

namespace {

// A value made on the main thread for a waiting worker; shared so that a
// late answer after a stop lands in memory that still exists.
template <class T>
struct Answer {
    std::optional<T> value;
};

template <class T, class State>
std::optional<T> askMainThread(const std::shared_ptr<State>& state, const std::function<T()>& read)
{
    QCoreApplication* application = QCoreApplication::instance();
    if (!application)
        return std::nullopt;
    auto answer = std::make_shared<Answer<T>>();
    QMetaObject::invokeMethod(
        application,
        [state, answer, read] {
            // Read before the lock is taken, so that a slow read does not hold up isRunning() or
            // stop().
            T value = read();
            {
                std::lock_guard<std::mutex> lock(state->mutex);
                answer->value = std::move(value);
            }
            state->condition.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock<std::mutex> lock(state->mutex);
    // Waits for a stop as well as for the answer: while the main thread joins the worker in stop()
    // it can't run the queued lambda, so waiting for the answer alone would deadlock.
    state->condition.wait(lock, [&] { return answer->value.has_value() || !state->running; });
    return state->running ? answer->value : std::nullopt;
}

} // namespace

UpdateCheckWorker::UpdateCheckWorker(UpdateManager& manager)
    : m_manager(manager)
    , m_state(std::make_shared<State>())
{
}

UpdateCheckWorker::~UpdateCheckWorker()
{
    stop();
}

bool UpdateCheckWorker::isStarted() const
{
    return m_thread != nullptr;
}

void UpdateCheckWorker::start()
{
    // A thread whose run() has already returned still counts as started until stop() resets the
    // pointer.
    if (m_thread)
        return;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        // Set before the thread is created; run() would otherwise see false and return at once.
        m_state->running = true;
    }
    m_thread.reset(QThread::create([this] { run(); }));
    m_thread->setObjectName(QStringLiteral("UpdateCheck"));
    m_thread->start();
}

void UpdateCheckWorker::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        if (m_state->running) {
            m_state->running = false;
            // The request lives on the worker thread, so the abort is queued to the event loop in
            // download() rather than called from here.
            if (m_state->request)
                QMetaObject::invokeMethod(m_state->request, "abort", Qt::QueuedConnection);
        }
    }
    m_state->condition.notify_all();
    if (m_thread) {
        // Joined outside the lock, because the worker needs the mutex to see the cleared flag and
        // finish.
        m_thread->wait();
        m_thread.reset();
    }
}

bool UpdateCheckWorker::isRunning() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->running;
}

bool UpdateCheckWorker::waitWhileRunning(std::chrono::milliseconds duration)
{
    std::unique_lock<std::mutex> lock(m_state->mutex);
    // wait_for() returns the predicate's value: true once stopped, false when the time ran out,
    // hence the negation.
    return !m_state->condition.wait_for(lock, duration, [this] { return !m_state->running; });
}

void UpdateCheckWorker::run()
{
    while (isRunning() && !Tev::NetUtils::NetworkService::instance()) {
        if (!waitWhileRunning(networkPollInterval))
            return;
    }
    while (isRunning()) {
        const std::optional<bool> checkAtStartup = flagOnMainThread([] {
            const Tev::Settings::UserSettingsController* controller = Tev::Settings::UserSettingsSingleton::controller();
            return !controller || controller->settings()->checkUpdatesAtStartup();
        });
        // An empty optional means a stop and ends the thread. A false value only means that the
        // setting is off: the loop goes on and reads it again a day later.
        if (!checkAtStartup)
            return;
        const bool checked = *checkAtStartup && check();
        // With the setting off or after a successful check the wait is 24 hours; after a failed
        // check, or with no address set, it is 1 hour.
        if (!waitWhileRunning(!*checkAtStartup || checked ? std::chrono::milliseconds(checkInterval)
                                                          : std::chrono::milliseconds(retryInterval)))
            return;
    }
}

bool UpdateCheckWorker::check()
{
    const std::optional<QString> address =
        textOnMainThread([] { return Tev::AppUtils::releaseNotesFeedUrl().toString(); });
    if (!address)
        return false;
    // Without a release-notes address (none is set by default) there is
    // nothing to ask: the periodic check waits for one without logging a
    // failure at every start. A check the user asks for still says why.
    if (address->isEmpty()) {
        crucGuiLogger().info("UpdateManager") << "No release-notes address is set: nothing to check";
        return false;
    }
    const std::shared_ptr<Tevqt::News::NewsDatabase> feed = download(QUrl(*address));
    // A stop abandons the check without a word.
    if (!isRunning())
        return false;
    const QPair<QString, QString> notes = Tev::AppUtils::releaseNotesFromFeed(feed);
    const std::optional<QString> ignored = textOnMainThread([] {
        const Tev::Settings::UserSettingsController* controller = Tev::Settings::UserSettingsSingleton::controller();
        return controller ? controller->settings()->latestIgnoredVersion() : QString();
    });
    if (!ignored)
        return false;
    return m_manager.applyCheck(notes, false, *ignored);
}

std::shared_ptr<Tevqt::News::NewsDatabase> UpdateCheckWorker::download(const QUrl& url)
{
    const std::unique_ptr<QNetworkAccessManager> manager = Tev::NetUtils::NetworkService::createManager();
    Tev::NetUtils::HttpRequest request(url);
    request.setNetworkAccessManager(manager.get());
    request.setMaximumResponseSize(Tev::AppUtils::maximumReleaseNotesFeedSize);
    QEventLoop loop;
    QObject::connect(&request, &Tev::NetUtils::HttpRequest::done, &loop, &QEventLoop::quit);
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        // Tested and registered under one lock, so that a stop is either seen here or finds a
        // request to abort.
        if (!m_state->running)
            return {};
        m_state->request = &request;
    }
    request.get(Tev::AppUtils::releaseNotesTimeoutMs);
    loop.exec();
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        // Cleared before the request leaves scope, so that a later stop() can't queue a call on a
        // destroyed object.
        m_state->request = nullptr;
    }
    return Tev::AppUtils::releaseNotesFeedFromReply(request);
}

std::optional<QString> UpdateCheckWorker::textOnMainThread(const std::function<QString()>& read)
{
    return askMainThread<QString>(m_state, read);
}

std::optional<bool> UpdateCheckWorker::flagOnMainThread(const std::function<bool()>& read)
{
    return askMainThread<bool>(m_state, read);
}

} // namespace Tev::CrucGUI
