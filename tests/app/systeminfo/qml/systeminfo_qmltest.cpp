// Runs the QML tests of the system information item with a file in a private
// temporary folder that the tests can ask for.
#include "systeminfo/SystemInfo.h"
#include "systeminfo/qml/QQSystemInfo.h"

#include <QFile>
#include <QQmlContext>
#include <QQmlEngine>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QUrl>
#include <QtQuickTest>

// What the QML tests compare the item's answers with.
class VolumeFacts : public QObject {
    Q_OBJECT
public:
    explicit VolumeFacts(const QString& file) : m_file(file) {}

    Q_INVOKABLE QUrl fileUrl() const { return QUrl::fromLocalFile(m_file); }
    // The index of the file's volume in the probe's list, found independently.
    Q_INVOKABLE int expectedIndex() const
    {
        const std::string root = QStorageInfo(m_file).rootPath().toStdString();
        const auto volumes = Tevqt::SystemInfo::listVolumes();
        for (std::size_t i = 0; i < volumes.size(); ++i) {
            if (volumes[i].rootPath == root)
                return static_cast<int>(i);
        }
        return -1;
    }
    Q_INVOKABLE int volumeCount() const { return static_cast<int>(Tevqt::SystemInfo::listVolumes().size()); }
    Q_INVOKABLE QString totalText() const
    {
        return QString::fromStdString(Tevqt::SystemInfo::humanReadableSize(
            static_cast<std::uint64_t>(qMax<qint64>(0, QStorageInfo(m_file).bytesTotal())), 1, 0));
    }

private:
    QString m_file;
};

class Setup : public QObject {
    Q_OBJECT
public slots:
    void applicationAvailable()
    {
        QFile file(m_folder.filePath(QStringLiteral("export.png")));
        if (file.open(QIODevice::WriteOnly))
            file.write("x");
        m_facts = std::make_unique<VolumeFacts>(file.fileName());
        Tev::CrucGUI::QQSystemInfo::registerQmlType();
    }
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        engine->rootContext()->setContextProperty(QStringLiteral("volumeFacts"), m_facts.get());
    }

private:
    QTemporaryDir m_folder;
    std::unique_ptr<VolumeFacts> m_facts;
};

QUICK_TEST_MAIN_WITH_SETUP(app_systeminfo_qml, Setup)

#include "systeminfo_qmltest.moc"
