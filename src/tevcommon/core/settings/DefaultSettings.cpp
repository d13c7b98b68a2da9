#include "core/settings/DefaultSettings.h"

#include "core/logging/Log.h"
#include "core/settings/XmlSettingsFormat.h"

#include <QFileInfo>
#include <QSettings>
#include <QUrl>

namespace Tev::Core {

struct DefaultSettings::Private {
    // Deleted with the store even when it has a QObject parent: callers that
    // give a parent destroy the store first.
    std::unique_ptr<QSettings> settings;
    QSettings* raw = nullptr;
    int kind = Unchosen;

    void own(QSettings* created)
    {
        settings.reset(created);
        raw = created;
    }

    void resolveKind()
    {
        if (kind != Unchosen)
            return;
        if (raw->format() == QSettings::NativeFormat)
            kind = Native;
        else if (raw->format() == QSettings::IniFormat)
            kind = Ini;
    }

    void reportStatus() const
    {
        // An unreadable or malformed file leaves the store empty: its
        // defaults apply, and the user learns why.
        const QSettings::Status status = raw->status();
        if (status == QSettings::NoError)
            return;
        const QString reason = status == QSettings::FormatError ? QStringLiteral("malformed")
                                                                : QStringLiteral("unreadable");
        Log::error(QStringLiteral("ApplicationSettings"),
                   QStringLiteral("Settings file '%1' is %2; its values are ignored and defaults apply")
                       .arg(QFileInfo(raw->fileName()).absoluteFilePath(), reason));
    }
};

namespace {

QString normalisedFileName(const QString& fileName)
{
    if (fileName.isEmpty())
        return fileName;
    QString name = fileName;
    const QUrl url(fileName, QUrl::TolerantMode);
    if (url.isLocalFile())
        name = url.toLocalFile();
    return QFileInfo(name).absoluteFilePath();
}

QSettings::Format formatOfKind(int kind)
{
    switch (kind) {
    case DefaultSettings::Native:
        return QSettings::NativeFormat;
    case DefaultSettings::Ini:
        return QSettings::IniFormat;
    case DefaultSettings::Xml:
        return XmlSettingsFormat::format();
    default:
        return QSettings::InvalidFormat;
    }
}

} // namespace

DefaultSettings::DefaultSettings(const QString& organization, const QString& application, QObject* parent)
    : d(std::make_unique<Private>())
{
    d->own(new QSettings(organization, application, parent));
    d->resolveKind();
    d->reportStatus();
}

DefaultSettings::DefaultSettings(const QString& fileName, int kind, QObject* parent) : d(std::make_unique<Private>())
{
    d->kind = kind;
    d->own(new QSettings(normalisedFileName(fileName), formatOfKind(kind), parent));
    d->reportStatus();
}

DefaultSettings::DefaultSettings(QObject* parent) : d(std::make_unique<Private>())
{
    d->own(new QSettings(parent));
    d->resolveKind();
    d->reportStatus();
}

DefaultSettings::~DefaultSettings() = default;

void DefaultSettings::beginGroup(const QString& prefix) { d->raw->beginGroup(prefix); }
void DefaultSettings::endGroup() { d->raw->endGroup(); }
QString DefaultSettings::group() const { return d->raw->group(); }
int DefaultSettings::beginReadArray(const QString& prefix) { return d->raw->beginReadArray(prefix); }
void DefaultSettings::beginWriteArray(const QString& prefix, int size) { d->raw->beginWriteArray(prefix, size); }
void DefaultSettings::endArray() { d->raw->endArray(); }
void DefaultSettings::setArrayIndex(int i) { d->raw->setArrayIndex(i); }
QStringList DefaultSettings::allKeys() const { return d->raw->allKeys(); }
QStringList DefaultSettings::childKeys() const { return d->raw->childKeys(); }
QStringList DefaultSettings::childGroups() const { return d->raw->childGroups(); }
void DefaultSettings::setValue(const QString& key, const QVariant& value) { d->raw->setValue(key, value); }
QVariant DefaultSettings::value(const QString& key, const QVariant& defaultValue) const
{
    return d->raw->value(key, defaultValue);
}
void DefaultSettings::remove(const QString& key) { d->raw->remove(key); }
bool DefaultSettings::contains(const QString& key) const { return d->raw->contains(key); }
void DefaultSettings::sync() { d->raw->sync(); }

QString DefaultSettings::fileName() const
{
    return QFileInfo(d->raw->fileName()).absoluteFilePath();
}

int DefaultSettings::format() const
{
    return d->kind;
}

QString DefaultSettings::fileExtension(int kind)
{
    if (kind == Ini)
        return QStringLiteral("ini");
    if (kind == Xml)
        return QStringLiteral("xml");
    return QString();
}

IniSettingsFile::IniSettingsFile(const QString& fileName) : DefaultSettings(fileName, Ini, nullptr) {}
IniSettingsFile::~IniSettingsFile() = default;

XmlSettingsFile::XmlSettingsFile(const QString& fileName) : DefaultSettings(fileName, Xml, nullptr) {}
XmlSettingsFile::~XmlSettingsFile() = default;

} // namespace Tev::Core
