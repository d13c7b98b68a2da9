// The process-wide messaging service: who answers when services come and go.
#include "messaging/MessagingService.h"

#include "core/BaseLogger.h"
#include "core/messaging/MessagingService.h"

#include "support/HangBound.h"
#include "support/HangWatch.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

TEST(MessagingService, TheNewestServiceIsInstalledAndLeavesWhenDestroyed)
{
    EXPECT_EQ(Tev::CrucBase::messagingService(), nullptr);
    auto first = std::make_unique<Tev::CrucGUI::MessagingService>();
    EXPECT_EQ(Tev::CrucBase::messagingService(), first.get());
    auto second = std::make_unique<Tev::CrucGUI::MessagingService>();
    EXPECT_EQ(Tev::CrucBase::messagingService(), second.get());
    // An older service leaving does not uninstall the newer one.
    first.reset();
    EXPECT_EQ(Tev::CrucBase::messagingService(), second.get());
    second.reset();
    EXPECT_EQ(Tev::CrucBase::messagingService(), nullptr);
}

TEST(MessagingService, WithNobodyToAskTheAnswerIsNo)
{
    Tev::Test::LogCapture log(Tev::CrucBase::baseLogger());
    EXPECT_FALSE(Tev::CrucBase::requestConfirmation("ImportProjectWithUnavailableAsset"));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].severity, 1);
    EXPECT_NE(log.lines()[0].message.find("ImportProjectWithUnavailableAsset"), std::string::npos);
}

TEST(MessagingService, AQuestionWhileThePopupIsOpenWaitsForThatPopup)
{
    Tev::CrucGUI::MessagingService service;
    service.setPopupVisible(true);
    service.setConfirmationResult(true);
    QSignalSpy visibility(&service, &Tev::CrucGUI::MessagingService::popupVisibleChanged);
    QSignalSpy messages(&service, &Tev::CrucGUI::MessagingService::messageChanged);
    // The popup closes at the next turn of the event loop.
    QMetaObject::invokeMethod(&service, [&service] { service.setPopupVisible(false); }, Qt::QueuedConnection);
    EXPECT_TRUE(service.requestConfirmation("Key"));
    EXPECT_EQ(messages.count(), 1);
    // Only the close was signalled: the popup was open already.
    EXPECT_EQ(visibility.count(), 1);
}

// The window goes away while a question waits for the user: on a worker
// (an import asking), and on the GUI thread itself, whose event loop runs
// the window's destruction while it waits. Either question is answered no
// and returns; the service is not used after it is gone (the address
// sanitizer build reads any use of it).
TEST(MessagingService, AQuestionStillWaitingWhenTheServiceGoesIsAnsweredNo)
{
    const Tev::Test::HangWatch watch(std::chrono::milliseconds(Tev::Test::hangBound(60000)),
                                     "a question left waiting by its service");
    {
        auto service = std::make_unique<Tev::CrucGUI::MessagingService>();
        service->setConfirmationResult(true);
        std::atomic<int> answer{-1};
        std::thread worker([&answer] {
            answer = Tev::CrucBase::requestConfirmation("ImportProjectWithUnavailableAsset") ? 1 : 0;
        });
        while (!service->popupVisible())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        service.reset();
        worker.join();
        EXPECT_EQ(answer, 0);
        EXPECT_EQ(Tev::CrucBase::messagingService(), nullptr);
    }
    {
        auto service = std::make_unique<Tev::CrucGUI::MessagingService>();
        service->setConfirmationResult(true);
        Tev::CrucGUI::MessagingService* asked = service.get();
        QMetaObject::invokeMethod(QCoreApplication::instance(), [&service] { service.reset(); }, Qt::QueuedConnection);
        EXPECT_FALSE(asked->requestConfirmation("Key"));
        EXPECT_EQ(service, nullptr);
    }
}
