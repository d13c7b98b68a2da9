// The process-wide messaging service: who answers when services come and go.
#include "messaging/MessagingService.h"

#include "core/BaseLogger.h"
#include "core/messaging/MessagingService.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <memory>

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
