// Helpers of the settings tests: a private application data folder and assets
// folder per test, the settings class declared once, log capture of the
// "Settings" and "Data" modules, and small file helpers.
#pragma once

#include "settings/SettingsLogger.h"
#include "settings/SettingsPaths.h"
#include "settings/UserSettingsDataObject.h"

#include "data/DataLogger.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Tev::SettingsTest {

inline void declareSettingsOnce()
{
    // The initialiser of a function-local static runs once per process, so each test can call this
    // from its SetUp while declareType() runs a single time.
    static const bool declared = [] {
        Tev::Settings::declareType();
        return true;
    }();
    (void)declared;
}

inline QByteArray readBytes(const QString& path)
{
    QFile file(path);
    // The marker tells a file that cannot be opened from an empty one, which gives an empty array.
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return file.readAll();
}

inline void writeBytes(const QString& path, const QByteArray& bytes)
{
    // Missing parent folders are created first, as opening a file for writing does not make them.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A failed ASSERT leaves this helper but not its caller: the test is marked as failed and yet
    // goes on with its next line.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

inline QByteArray fixture(const QString& name)
{
    // The macro has to be a string literal, since it is joined to the rest at compile time. An
    // unknown name comes back as "<missing>".
    return readBytes(QStringLiteral(TEV_TEST_DATA_DIR "/app/settings/") + name);
}

// Points the application data folder (through XDG_DATA_HOME) and the assets
// folder into a temporary folder while it lives.
class ScopedSettingsHome {
public:
    ScopedSettingsHome()
        : m_previous(qgetenv("XDG_DATA_HOME"))
        , m_hadPrevious(qEnvironmentVariableIsSet("XDG_DATA_HOME"))
    {
        // Comes before appDataPath(), which is resolved from this variable on every call. The old
        // value was already saved by the initialisers.
        qputenv("XDG_DATA_HOME", m_dir.filePath(QStringLiteral("data")).toUtf8());
        QDir().mkpath(appDataPath());
        QDir().mkpath(assetsPath());
        const QString assets = assetsPath();
        // The lambda holds its own copy of the path, not a pointer to this object.
        Tev::Settings::setApplicationAssetsPathFunction([assets] { return assets; });
    }
    ~ScopedSettingsHome()
    {
        Tev::Settings::setApplicationAssetsPathFunction({});
        // qgetenv() gives an empty array both for an unset and for an empty variable, so the flag
        // decides whether to restore it or remove it.
        if (m_hadPrevious)
            qputenv("XDG_DATA_HOME", m_previous);
        else
            qunsetenv("XDG_DATA_HOME");
    }
    // A copy would reset the assets function and the environment a second time.
    ScopedSettingsHome(const ScopedSettingsHome&) = delete;
    ScopedSettingsHome& operator=(const ScopedSettingsHome&) = delete;

    QString root() const { return m_dir.path(); }
    QString appDataPath() const { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation); }
    QString assetsPath() const { return m_dir.filePath(QStringLiteral("assets")); }
    QString settingsFile() const { return QDir(appDataPath()).filePath(QStringLiteral("userSettings.json")); }
    QString materialsPath() const { return QDir(assetsPath()).filePath(QStringLiteral("Materials")); }

private:
    QTemporaryDir m_dir;
    QByteArray m_previous;
    bool m_hadPrevious;
};

// Records what the settings and data modules log while it lives.
class LogCapture {
public:
    struct Line {
        int severity;
        std::string tag;
        std::string message;
    };

    // Both loggers are copied whole before their function is replaced, so the destructor can put
    // them back as they were.
    LogCapture()
        : m_savedSettings(Tev::Settings::settingsLogger())
        , m_savedData(Tev::Data::dataLogger())
    {
        // One function serves both modules, which keeps their lines in the order they were logged.
        // It captures this, hence the restoring destructor and the deleted copy.
        const auto record = [this](int severity, const std::string& tag, const std::string& message) {
            m_lines.push_back({severity, tag, message});
        };
        Tev::Settings::settingsLogger().setFunction(record);
        Tev::Data::dataLogger().setFunction(record);
    }
    ~LogCapture()
    {
        Tev::Settings::settingsLogger() = m_savedSettings;
        Tev::Data::dataLogger() = m_savedData;
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::vector<Line>& lines() const { return m_lines; }
    // The lines whose message starts with `prefix`.
    std::vector<Line> startingWith(const std::string& prefix) const
    {
        std::vector<Line> found;
        for (const Line& line : m_lines) {
            // Searching backwards from position 0 can match at the start alone: "size" is found in
            // "size 3" but not in "a size".
            if (line.message.rfind(prefix, 0) == 0)
                found.push_back(line);
        }
        return found;
    }
    void clear() { m_lines.clear(); }

private:
    Tev::Logger m_savedSettings;
    Tev::Logger m_savedData;
    std::vector<Line> m_lines;
};

} // namespace Tev::SettingsTest
