// The QML side of the yes-or-no questions that code without a user interface
// asks: the question's key is published, a popup-visible flag raised, and the
// caller blocks until QML lowers the flag, then gets the answer QML stored.
// Installs itself as the process-wide messaging service. Requests may come
// from any thread (one worker at a time); the properties are written by QML
// on the GUI thread.
#pragma once

#include "core/messaging/MessagingService.h"

#include <QObject>
#include <QString>

#include <memory>

namespace Tev::CrucGUI {

class MessagingServicePrivate;

class MessagingService : public QObject, public Tev::CrucBase::MessagingService_ {
    Q_OBJECT
    Q_PROPERTY(bool popupVisible READ popupVisible WRITE setPopupVisible NOTIFY popupVisibleChanged)
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    Q_PROPERTY(bool confirmationResult READ confirmationResult WRITE setConfirmationResult NOTIFY
                   confirmationResultChanged)
public:
    explicit MessagingService(QObject* parent = nullptr);
    // Leaves the process without a service when this one is installed.
    ~MessagingService() override;

    // "MessagingService" and "CrucGUIMessageCodes" in "QQCrucivel" 1.0.
    static void registerQmlTypes();

    bool requestConfirmation(const std::string& message) override;

    bool popupVisible() const;
    void setPopupVisible(bool visible);
    QString message() const;
    bool confirmationResult() const;
    void setConfirmationResult(bool result);

signals:
    void popupVisibleChanged();
    void messageChanged();
    void confirmationResultChanged();

private:
    std::unique_ptr<MessagingServicePrivate> d;
};

// The message types of the information boxes.
class CrucGUIMessageCodes : public QObject {
    Q_OBJECT
public:
    enum Types { TYPE_INFO = 0, TYPE_SUCCESS = 1, TYPE_WARNING = 2, TYPE_ERROR = 3 };
    Q_ENUM(Types)

    explicit CrucGUIMessageCodes(QObject* parent = nullptr);
    ~CrucGUIMessageCodes() override;
};

} // namespace Tev::CrucGUI
