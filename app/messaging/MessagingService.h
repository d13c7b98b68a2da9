// The QML side of the yes-or-no questions that code without a user interface
// asks: the question's key is published, a popup-visible flag raised, and the
// caller blocks until QML lowers the flag, then gets the answer QML stored.
// Information told without a question is published one text at a time, with
// its own visible flag: QML lowers it when the user closed the box, and the
// next waiting text follows.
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
    Q_PROPERTY(bool informationVisible READ informationVisible WRITE setInformationVisible NOTIFY
                   informationChanged)
    Q_PROPERTY(QString information READ information NOTIFY informationChanged)
    Q_PROPERTY(int informationType READ informationType NOTIFY informationChanged)
public:
    explicit MessagingService(QObject* parent = nullptr);
    // Leaves the process without a service when this one is installed;
    // questions still waiting are answered no.
    ~MessagingService() override;

    // "MessagingService" and "CrucGUIMessageCodes" in "QQCrucivel" 1.0.
    static void registerQmlTypes();

    bool requestConfirmation(const std::string& message) override;
    void showInformation(int messageType, const std::string& text) override;

    bool popupVisible() const;
    void setPopupVisible(bool visible);
    QString message() const;
    bool confirmationResult() const;
    void setConfirmationResult(bool result);
    bool informationVisible() const;
    // Writing false closes the information shown and shows the next waiting.
    void setInformationVisible(bool visible);
    QString information() const;
    int informationType() const;

signals:
    void popupVisibleChanged();
    void messageChanged();
    void confirmationResultChanged();
    void informationChanged();

private:
    // On the GUI thread: shows the first waiting information when none is shown.
    void showNextInformation();

    // Shared with the questions waiting on it, which may outlive the service.
    std::shared_ptr<MessagingServicePrivate> d;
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
