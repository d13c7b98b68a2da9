// Runs the QML tests of the messaging service: a popup of the test answers
// questions asked from a worker thread or from the GUI thread.
#include "messaging/MessagingService.h"

#include "core/messaging/MessagingService.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

#include <thread>

// Asks questions the way code without a user interface does.
class ConfirmationAsker : public QObject {
    Q_OBJECT
public:
    ~ConfirmationAsker() override { join(); }

    // Asks on a worker thread; `answered` follows on the GUI thread.
    Q_INVOKABLE void askFromWorker(const QString& key)
    {
        join();
        m_worker = std::thread([this, key] {
            const bool answer = Tev::CrucBase::requestConfirmation(key.toStdString());
            QMetaObject::invokeMethod(this, [this, answer] { emit answered(answer); }, Qt::QueuedConnection);
        });
    }
    // Asks on the GUI thread, which keeps handling events meanwhile.
    Q_INVOKABLE bool askHere(const QString& key) { return Tev::CrucBase::requestConfirmation(key.toStdString()); }

signals:
    void answered(bool answer);

private:
    void join()
    {
        if (m_worker.joinable())
            m_worker.join();
    }
    std::thread m_worker;
};

class Setup : public QObject {
    Q_OBJECT
public slots:
    void applicationAvailable() { Tev::CrucGUI::MessagingService::registerQmlTypes(); }
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        engine->rootContext()->setContextProperty(QStringLiteral("asker"), &m_asker);
    }

private:
    ConfirmationAsker m_asker;
};

QUICK_TEST_MAIN_WITH_SETUP(app_messaging_qml, Setup)

#include "messaging_qmltest.moc"
