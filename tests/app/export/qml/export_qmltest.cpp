// The export front end's QML types as the export panel meets them, run by Qt
// Quick Test in a window (under xvfb) after the registration start-up makes,
// with a folder holding one exported file.
#include "export/qml/QQExportController.h"

#include <QDir>
#include <QFile>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QUrl>
#include <QtQuickTest>

class Setup : public QObject {
    Q_OBJECT
public slots:
    void applicationAvailable() { Tev::CrucGUI::QQExportController::registerQmlTypes(); }
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        QDir(m_folder.path()).mkpath(QStringLiteral("Wood"));
        QFile file(QDir(m_folder.path()).filePath(QStringLiteral("Wood/Wood_normal.png")));
        if (file.open(QIODevice::WriteOnly))
            file.close();
        engine->rootContext()->setContextProperty(QStringLiteral("exportFolder"), QUrl::fromLocalFile(m_folder.path()));
    }

private:
    QTemporaryDir m_folder;
};

QUICK_TEST_MAIN_WITH_SETUP(app_export_qml, Setup)

#include "export_qmltest.moc"
