// The objects every QML file reaches by name.
#include "context/GlobalScope.h"
#include "context/KeysManager.h"
#include "context/PauseManager.h"
#include "context/QmlUtils.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QUrl>

#include <memory>

using Tev::CrucGUI::PauseManager;

TEST(PauseManager, SwitchingTwicePausesThenResumes)
{
    PauseManager pause;
    QSignalSpy changed(&pause, &PauseManager::isPausedChanged);
    QSignalSpy paused(&pause, &PauseManager::pauseCalled);
    QSignalSpy resumed(&pause, &PauseManager::resumeCalled);
    pause.switchPause();
    EXPECT_TRUE(pause.isPaused());
    EXPECT_EQ(paused.count(), 1);
    EXPECT_EQ(resumed.count(), 0);
    pause.switchPause();
    EXPECT_FALSE(pause.isPaused());
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(paused.count(), 1);
    EXPECT_EQ(resumed.count(), 1);
}

TEST(PauseManager, WritingThePropertyFromQmlNeitherPausesNorResumes)
{
    PauseManager pause;
    QQmlEngine engine;
    engine.rootContext()->setContextProperty(QStringLiteral("PauseManager"), &pause);
    QSignalSpy changed(&pause, &PauseManager::isPausedChanged);
    QSignalSpy paused(&pause, &PauseManager::pauseCalled);
    QSignalSpy resumed(&pause, &PauseManager::resumeCalled);
    QQmlComponent component(&engine);
    component.setData("import QtQml 2.12\nQtObject { Component.onCompleted: { PauseManager.isPaused = true;"
                      " PauseManager.isPaused = true; PauseManager.switchPause() } }",
                      QUrl());
    std::unique_ptr<QObject> object(component.create());
    ASSERT_TRUE(object) << component.errorString().toStdString();
    EXPECT_FALSE(pause.isPaused());
    // Two changes: the write (the second write was no change) and the switch.
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(paused.count(), 0);
    EXPECT_EQ(resumed.count(), 1);
}

TEST(GlobalScope, EveryWriteNotifiesAlsoOfTheSameObject)
{
    Tev::CrucGUI::GlobalScope scope;
    QObject dialog;
    QSignalSpy dialogChanged(&scope, &Tev::CrucGUI::GlobalScope::imageFileDialogChanged);
    QSignalSpy menuChanged(&scope, &Tev::CrucGUI::GlobalScope::materialListItemMenuChanged);
    scope.setProperty("imageFileDialog", QVariant::fromValue<QObject*>(&dialog));
    scope.setProperty("imageFileDialog", QVariant::fromValue<QObject*>(&dialog));
    EXPECT_EQ(dialogChanged.count(), 2);
    EXPECT_EQ(scope.imageFileDialog(), &dialog);
    EXPECT_EQ(scope.materialListItemMenu(), nullptr);
    scope.setMaterialListItemMenu(&dialog);
    EXPECT_EQ(menuChanged.count(), 1);
}

TEST(QmlUtils, OnlyFileUrlsHaveALocalPath)
{
    Tev::CrucGUI::QmlUtils utils;
    const struct {
        QUrl url;
        QString path;
    } cases[] = {
        {QUrl::fromLocalFile(QStringLiteral("/tmp/some folder/image.png")),
         QDir::toNativeSeparators(QStringLiteral("/tmp/some folder/image.png"))},
        {QUrl(QStringLiteral("qrc:/crucgui/Apps/Sorbex Crucivel/Main.qml")), QString()},
        {QUrl(QStringLiteral("https://example.org/file.png")), QString()},
        {QUrl(), QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(utils.qurlToLocaleFile(c.url), c.path) << c.url.toString().toStdString();
}

TEST(KeysManager, CarriesTheModifierSignalsBetweenQmlFiles)
{
    Tev::CrucGUI::KeysManager keys;
    QQmlEngine engine;
    engine.rootContext()->setContextProperty(QStringLiteral("KeysManager"), &keys);
    QQmlComponent component(&engine);
    component.setData("import QtQml 2.12\nQtObject { property int shifts: 0\n"
                      "property Connections c: Connections { target: KeysManager; function onShiftPressed() { shifts++ } }\n"
                      "Component.onCompleted: KeysManager.shiftPressed() }",
                      QUrl());
    std::unique_ptr<QObject> object(component.create());
    ASSERT_TRUE(object) << component.errorString().toStdString();
    EXPECT_EQ(object->property("shifts").toInt(), 1);
    emit keys.shiftPressed();
    EXPECT_EQ(object->property("shifts").toInt(), 2);
}
