#include "messaging/MessagingService.h"

#include "core/logging/Log.h"

#include <QCoreApplication>
#include <QThread>
#include <QtQml>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace Tev::CrucGUI {

class MessagingServicePrivate {
public:
    explicit MessagingServicePrivate(MessagingService* owner) : owner(owner) {}

    bool popupVisible = false;       // guarded by mutex
    // The service is going away: questions are answered no; guarded by mutex.
    bool closing = false;
    QString message;                 // guarded by mutex
    bool confirmationResult = false; // guarded by mutex
    mutable std::mutex mutex;
    std::condition_variable wakeUp;
    MessagingService* owner;

    // The information shown, and what waits behind it; guarded by mutex.
    bool informationVisible = false;
    QString information;
    int informationType = CrucGUIMessageCodes::TYPE_INFO;
    std::deque<std::pair<int, QString>> waitingInformation;
};

MessagingService::MessagingService(QObject* parent)
    : QObject(parent), d(std::make_shared<MessagingServicePrivate>(this))
{
    Tev::CrucBase::setMessagingService(this);
}

MessagingService::~MessagingService()
{
    // A question still waiting has nobody left to answer it: it is let go
    // with a no, and the object stays until every other thread's call into
    // it has returned. A question asked on this thread (whose event loop
    // destroys the service) holds the state it waits on.
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->closing = true;
    }
    d->wakeUp.notify_all();
    Tev::CrucBase::leaveMessagingService(this);
}

void MessagingService::registerQmlTypes()
{
    qmlRegisterType<MessagingService>("QQCrucivel", 1, 0, "MessagingService");
    qmlRegisterType<CrucGUIMessageCodes>("QQCrucivel", 1, 0, "CrucGUIMessageCodes");
}

bool MessagingService::requestConfirmation(const std::string& message)
{
    // Past the wait only the state is used: the service may be gone by then.
    const std::shared_ptr<MessagingServicePrivate> state = d;
    const QString key = QString::fromStdString(message);
    bool messageChangedNow = false;
    bool shownNow = false;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        if (d->closing)
            return false;
        if (key != d->message) {
            d->message = key;
            messageChangedNow = true;
        }
        if (!d->popupVisible) {
            d->popupVisible = true;
            shownNow = true;
        }
    }
    if (messageChangedNow)
        emit messageChanged();
    if (shownNow)
        emit popupVisibleChanged();

    QCoreApplication* application = QCoreApplication::instance();
    const auto answered = [&state] { return !state->popupVisible || state->closing; };
    if (application && QThread::currentThread() == application->thread()) {
        // The event loop keeps running, so QML can show the popup and take the click.
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(state->mutex);
                if (answered())
                    break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            QCoreApplication::processEvents();
        }
    } else {
        std::unique_lock<std::mutex> lock(state->mutex);
        state->wakeUp.wait(lock, answered);
    }
    std::lock_guard<std::mutex> lock(state->mutex);
    return !state->closing && state->confirmationResult;
}

void MessagingService::showInformation(int messageType, const std::string& text)
{
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->waitingInformation.emplace_back(messageType, QString::fromStdString(text));
    }
    // Shown from the GUI thread's event loop, whichever thread told it and
    // whatever the GUI thread was doing when it did.
    QMetaObject::invokeMethod(this, [this] { showNextInformation(); }, Qt::QueuedConnection);
}

void MessagingService::showNextInformation()
{
    QString shown;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        if (d->informationVisible || d->waitingInformation.empty())
            return;
        d->informationType = d->waitingInformation.front().first;
        d->information = std::move(d->waitingInformation.front().second);
        d->waitingInformation.pop_front();
        d->informationVisible = true;
        shown = d->information;
    }
    // What the user was told, for whoever reads the log after them.
    Tev::Core::Log::info(QStringLiteral("Messaging"), QStringLiteral("Information shown: ") + shown);
    emit informationChanged();
}

bool MessagingService::informationVisible() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->informationVisible;
}

void MessagingService::setInformationVisible(bool visible)
{
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        // Only QML closes an information; it is opened by showInformation.
        if (visible || !d->informationVisible)
            return;
        d->informationVisible = false;
        d->information.clear();
    }
    emit informationChanged();
    showNextInformation();
}

QString MessagingService::information() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->information;
}

int MessagingService::informationType() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->informationType;
}

bool MessagingService::popupVisible() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->popupVisible;
}

void MessagingService::setPopupVisible(bool visible)
{
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        if (visible == d->popupVisible)
            return;
        d->popupVisible = visible;
        if (!visible)
            d->wakeUp.notify_one();
    }
    emit popupVisibleChanged();
}

QString MessagingService::message() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->message;
}

bool MessagingService::confirmationResult() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->confirmationResult;
}

void MessagingService::setConfirmationResult(bool result)
{
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        if (result == d->confirmationResult)
            return;
        d->confirmationResult = result;
    }
    emit confirmationResultChanged();
}

CrucGUIMessageCodes::CrucGUIMessageCodes(QObject* parent)
    : QObject(parent)
{
}

CrucGUIMessageCodes::~CrucGUIMessageCodes() = default;

} // namespace Tev::CrucGUI
