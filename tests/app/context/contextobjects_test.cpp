// The objects every QML file reaches by name.
#include "context/FileDialogTypedNames.h"
#include "context/GlobalScope.h"
#include "context/ImageFileDialog.h"
#include "context/KeysManager.h"
#include "context/PauseManager.h"
#include "context/QmlUtils.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>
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

namespace {

// The file dialog the photograph dialog shows, or null.
QFileDialog* shownFileDialog()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible())
            return dialog;
    return nullptr;
}

QString canonical(const QString& folder)
{
    return QDir(folder).canonicalPath();
}

std::string urlTexts(const QList<QUrl>& urls)
{
    return QUrl::toStringList(urls).join(QLatin1Char(' ')).toStdString();
}

// Two empty photographs in walls/old under `root`, for names typed into a
// dialog.
struct TypedFiles {
    explicit TypedFiles(const QString& root)
        : folder(QDir(root).filePath(QStringLiteral("walls/old")))
        , brick(QDir(folder).filePath(QStringLiteral("brick.png")))
        , grass(QDir(folder).filePath(QStringLiteral("grass.png")))
    {
        made = QDir(root).mkpath(QStringLiteral("walls/old"));
        for (const QString& path : {brick, grass}) {
            QFile file(path);
            made = made && file.open(QIODevice::WriteOnly);
        }
    }
    QString folder;
    QString brick;
    QString grass;
    bool made = false;
};

} // namespace

// The photograph dialog is in its folder as it shows, before any event of
// its own is handled: the default one at first, then the folder of the
// files chosen last, also in a dialog made later; a kept folder that is gone
// gives the default one again.
TEST(ImageFileDialog, OpensInTheFolderOfTheFilesChosenLast)
{
    QTemporaryDir settings;
    QTemporaryDir photographs;
    ASSERT_TRUE(settings.isValid() && photographs.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    const QString photograph = photographs.filePath(QStringLiteral("brick.png"));
    QFile file(photograph);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QString defaultFolder = Tev::CrucGUI::ImageFileDialog::defaultFolder();
    ASSERT_NE(canonical(defaultFolder), canonical(photographs.path()));
    {
        Tev::CrucGUI::ImageFileDialog dialog;
        dialog.setTitle(QStringLiteral("Photographs"));
        EXPECT_EQ(dialog.folder(), QUrl::fromLocalFile(defaultFolder));
        QSignalSpy accepted(&dialog, &Tev::CrucGUI::ImageFileDialog::accepted);
        QSignalSpy folderChanged(&dialog, &Tev::CrucGUI::ImageFileDialog::folderChanged);
        dialog.open();
        QFileDialog* shown = shownFileDialog();
        ASSERT_NE(shown, nullptr);
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(shown->windowTitle(), QStringLiteral("Photographs"));
        EXPECT_EQ(canonical(shown->directory().path()), canonical(defaultFolder));
        shown->selectFile(photograph);
        static_cast<QDialog*>(shown)->accept();
        ASSERT_EQ(accepted.count(), 1);
        EXPECT_EQ(dialog.fileUrls(), QList<QUrl>{QUrl::fromLocalFile(photograph)});
        EXPECT_EQ(folderChanged.count(), 1);
        EXPECT_EQ(canonical(dialog.folder().toLocalFile()), canonical(photographs.path()));
        EXPECT_FALSE(dialog.isVisible());
        // Moved away meanwhile, the dialog opens again in the folder kept,
        // its name field empty for the next name typed.
        shown->setDirectory(defaultFolder);
        dialog.open();
        EXPECT_EQ(canonical(shown->directory().path()), canonical(photographs.path()));
        const auto* name = shown->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(name->text(), QString());
        QSignalSpy rejected(&dialog, &Tev::CrucGUI::ImageFileDialog::rejected);
        dialog.close();
        EXPECT_EQ(rejected.count(), 1);
        EXPECT_EQ(accepted.count(), 1);
    }
    Tev::CrucGUI::ImageFileDialog later;
    later.open();
    ASSERT_NE(shownFileDialog(), nullptr);
    EXPECT_EQ(canonical(shownFileDialog()->directory().path()), canonical(photographs.path()));
    later.close();
    const QString gone = photographs.path();
    ASSERT_TRUE(photographs.remove());
    EXPECT_EQ(later.folder(), QUrl::fromLocalFile(defaultFolder)) << gone.toStdString();
}

// What the name field holds when Return is pressed is what opens: a whole
// path typed into a dialog that is not the active window (a loaded machine
// hands it back late while the completion list shows) left each folder of
// the path selected in the file list, and the dialog went into the first of
// them with the field emptied instead of opening the photograph. A folder
// typed is still entered, the dialog staying open.
TEST(ImageFileDialog, ReturnOpensTheFilesTypedIntoTheNameField)
{
    QTemporaryDir settings;
    QTemporaryDir photographs;
    ASSERT_TRUE(settings.isValid() && photographs.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    const TypedFiles made(photographs.path());
    ASSERT_TRUE(made.made);
    const QString& brick = made.brick;
    const QString& grass = made.grass;
    const struct {
        QString typed;
        QList<QUrl> opened;
    } cases[] = {
        {brick, {QUrl::fromLocalFile(brick)}},
        {QStringLiteral("\"%1\"").arg(grass), {QUrl::fromLocalFile(grass)}},
        {QStringLiteral("\"%1\" \"%2\"").arg(brick, grass), {QUrl::fromLocalFile(brick), QUrl::fromLocalFile(grass)}},
        // A name alone, in the folder of the files chosen last.
        {QStringLiteral("grass.png"), {QUrl::fromLocalFile(grass)}},
    };
    Tev::CrucGUI::ImageFileDialog dialog;
    QSignalSpy accepted(&dialog, &Tev::CrucGUI::ImageFileDialog::accepted);
    for (const auto& c : cases) {
        dialog.open();
        QFileDialog* shown = shownFileDialog();
        ASSERT_NE(shown, nullptr);
        auto* name = shown->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        const int before = accepted.count();
        QTest::keyClicks(name, c.typed);
        QTest::keyClick(name, Qt::Key_Return);
        ASSERT_EQ(accepted.count(), before + 1) << c.typed.toStdString() << " left the dialog in "
                                                << shown->directory().path().toStdString();
        EXPECT_EQ(dialog.fileUrls(), c.opened) << c.typed.toStdString();
        EXPECT_FALSE(dialog.isVisible());
    }
    dialog.open();
    QFileDialog* shown = shownFileDialog();
    ASSERT_NE(shown, nullptr);
    auto* name = shown->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    QTest::keyClicks(name, photographs.filePath(QStringLiteral("walls")));
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(canonical(shown->directory().path()), canonical(photographs.filePath(QStringLiteral("walls"))));
    EXPECT_EQ(name->text(), QString());
    dialog.close();
}

// The dialogs of QtQuick.Dialogs are Qt's widget dialog here, made and shown
// by Qt's own code: they too take what the name field holds at Return, also
// a whole path typed into one that is not the active window. They took the
// first folders of the path instead: a file dialog went into / with the
// field emptied, a folder dialog chose / and /tmp.
TEST(FileDialogTypedNames, QmlFileDialogsTakeWhatTheNameFieldHolds)
{
    QTemporaryDir files;
    ASSERT_TRUE(files.isValid());
    const TypedFiles made(files.path());
    ASSERT_TRUE(made.made);
    const QString& folder = made.folder;
    const QString& brick = made.brick;
    const QString& grass = made.grass;
    const struct {
        const char* properties;
        QString typed;
        QList<QUrl> taken;
    } cases[] = {
        {"nameFilters: [\"Images (*.png)\"]", brick, {QUrl::fromLocalFile(brick)}},
        {"selectMultiple: true", QStringLiteral("\"%1\" \"%2\"").arg(brick, grass),
         {QUrl::fromLocalFile(brick), QUrl::fromLocalFile(grass)}},
        {"selectFolder: true", folder, {QUrl::fromLocalFile(folder)}},
    };
    const Tev::CrucGUI::FileDialogTypedNames typedNames;
    QQmlEngine engine;
    for (const auto& c : cases) {
        QQmlComponent component(&engine);
        component.setData(
            QStringLiteral("import QtQuick 2.12\nimport QtQuick.Dialogs 1.3\nFileDialog { folder: \"%1\"; %2 }")
                .arg(QUrl::fromLocalFile(files.path()).toString(), QLatin1String(c.properties))
                .toUtf8(),
            QUrl());
        std::unique_ptr<QObject> dialog(component.create());
        ASSERT_TRUE(dialog) << component.errorString().toStdString();
        QSignalSpy accepted(dialog.get(), SIGNAL(accepted()));
        QMetaObject::invokeMethod(dialog.get(), "open");
        QFileDialog* shown = shownFileDialog();
        ASSERT_NE(shown, nullptr) << c.properties;
        auto* name = shown->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        QTest::keyClicks(name, c.typed);
        QTest::keyClick(name, Qt::Key_Return);
        ASSERT_EQ(accepted.count(), 1) << c.typed.toStdString() << " left the dialog in "
                                       << shown->directory().path().toStdString();
        EXPECT_EQ(urlTexts(dialog->property("fileUrls").value<QList<QUrl>>()), urlTexts(c.taken));
        EXPECT_FALSE(shown->isVisible());
    }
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
