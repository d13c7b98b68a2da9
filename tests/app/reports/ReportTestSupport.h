// Helpers of the report dialog tests: private settings stores (application
// settings in memory, the user-support store and the data folder in a
// temporary folder), a driver that answers the modal windows a dialog opens,
// and decoders of what the report server receives.
#pragma once

#include "reports/ReportServerSettings.h"

#include "network/TestHttpServer.h"

#include "core/settings/ApplicationSettings.h"
#include "core/settings/VariantSettings.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QMessageBox>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <json/reader.h>
#include <json/value.h>

#include <functional>
#include <map>
#include <string>

namespace Tev::ReportTest {

constexpr char testSalt[] = "s4lt-of-14-chr";

class ScopedReportSettings {
public:
    class Delegate : public Tev::Core::ApplicationSettingsDefaultDelegate {
    public:
        explicit Delegate(Tev::Core::ISettingsSPtr store) : m_store(std::move(store)) {}
        Tev::Core::ISettingsSPtr settings(const QString&) override { return m_store; }

    private:
        Tev::Core::ISettingsSPtr m_store;
    };

    ScopedReportSettings()
        : m_store(new Tev::Core::VariantSettings())
        , m_previousData(qgetenv("XDG_DATA_HOME"))
    {
        Tev::Core::ApplicationSettings::instance().setDelegate(QSharedPointer<Delegate>::create(m_store));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.filePath(QStringLiteral("config")));
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_dir.filePath(QStringLiteral("config")));
        qputenv("XDG_DATA_HOME", m_dir.filePath(QStringLiteral("data")).toUtf8());
        m_store->setValue(Tev::Reports::reportSaltKey(), QString::fromLatin1(testSalt));
        m_store->setValue(Tev::Reports::supportForumKey(), QStringLiteral("https://forum.test/support"));
    }
    ~ScopedReportSettings()
    {
        qputenv("XDG_DATA_HOME", m_previousData);
        Tev::Core::ApplicationSettings::instance().setDelegate(
            QSharedPointer<Tev::Core::ApplicationSettingsDefaultDelegate>::create());
    }
    ScopedReportSettings(const ScopedReportSettings&) = delete;
    ScopedReportSettings& operator=(const ScopedReportSettings&) = delete;

    void set(const QString& key, const QVariant& value) { m_store->setValue(key, value); }
    QString path(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    Tev::Core::ISettingsSPtr m_store;
    QByteArray m_previousData;
};

// Answers every modal window that opens while it lives: message boxes are
// recorded and closed with OK; anything else goes to the handler, which
// returns true when it dealt with the window.
class ModalDriver {
public:
    struct Box {
        QString title;
        QString text;
        QMessageBox::Icon icon;
    };
    using Handler = std::function<bool(QWidget*)>;

    explicit ModalDriver(Handler handler = {})
        : m_handler(std::move(handler))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start(20);
    }
    void setHandler(Handler handler) { m_handler = std::move(handler); }
    const std::vector<Box>& boxes() const { return m_boxes; }
    void clear() { m_boxes.clear(); }

private:
    void poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || modal == m_handled)
            return;
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            m_boxes.push_back({box->windowTitle(), box->text(), box->icon()});
            m_handled = box;
            box->done(QMessageBox::Ok);
            return;
        }
        if (m_handler && m_handler(modal))
            m_handled = modal;
    }

    QTimer m_timer;
    Handler m_handler;
    std::vector<Box> m_boxes;
    QPointer<QWidget> m_handled;
};

inline Json::Value parseJson(const QByteArray& body)
{
    Json::Value value;
    Json::Reader reader;
    reader.parse(body.constData(), body.constData() + body.size(), value, false);
    return value;
}

// The files of a report's "attachments", decoded and uncompressed.
inline std::map<std::string, QByteArray> decodedAttachments(const Json::Value& report)
{
    std::map<std::string, QByteArray> files;
    const Json::Value& attachments = report["attachments"];
    for (const std::string& name : attachments.getMemberNames())
        files[name] = qUncompress(QByteArray::fromBase64(QByteArray::fromStdString(attachments[name].asString())));
    return files;
}

// The user and password of a Basic authorization header.
inline std::pair<QString, QString> basicCredentials(const QByteArray& header)
{
    if (!header.startsWith("Basic "))
        return {};
    const QString decoded = QString::fromUtf8(QByteArray::fromBase64(header.mid(6)));
    const int colon = decoded.indexOf(QLatin1Char(':'));
    return {decoded.left(colon), decoded.mid(colon + 1)};
}

// The digest the report server computes for `user`.
inline QString serverDigest(const QString& user)
{
    const QString salt = QString::fromLatin1(testSalt);
    return QString::fromLatin1(
        QCryptographicHash::hash((salt + user + salt).toUtf8(), QCryptographicHash::Sha1).toBase64());
}

inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

inline Tev::NetTest::HttpResponse jsonResponse(const QByteArray& body, int status = 200)
{
    Tev::NetTest::HttpResponse response;
    response.status = status;
    response.body = body;
    response.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    return response;
}

} // namespace Tev::ReportTest
