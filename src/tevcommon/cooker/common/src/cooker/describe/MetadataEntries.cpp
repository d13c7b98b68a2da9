// The extra entries of a cooked archive: every file that the main package's
// metadata points to, mapped rather than copied, and "metadata.json" listing
// each metadata entry.
#include "cooker/describe/ExternalFile.h"
#include "core/files/RegularFile.h"
#include "cooker/HandleImpl.h"

#include "vgrdata/content/Package.h"
#include "vgrdata/content/Resource.h"
#include "vgrdata/content/Tree.h"
#include "vgrdatacontrol/packages/PkgUrl.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace Tev::Cooker::Detail {

namespace {

using Tev::VGRData::Content::ExternalCopy;
using Tev::VGRData::Content::Package;
using Tev::VGRData::Content::PackagesList;
using Tev::VGRData::Content::Resource;
using Tev::VGRData::Content::TreeValueStr;
using Tev::VGRData::Content::TreeValueUrl;

// A file of the machine handed to the archive writer through a read-only map,
// so its bytes are never copied into memory.
class ExternalFileQFile : public ExternalFile {
public:
    ExternalFileQFile(std::string name, const QString& sourcePath) : ExternalFile(std::move(name))
    {
        if (Tev::CrucBase::openRegularFile(m_file, sourcePath) && m_file.size() > 0)
            m_map = m_file.map(0, m_file.size());
    }
    // The QFile closes the file and releases its map.
    ~ExternalFileQFile() override = default;

    bool isMapped() const { return m_map != nullptr; }
    const char* data() const override { return reinterpret_cast<const char*>(m_map); }
    uint64_t size() const override { return static_cast<uint64_t>(m_file.size()); }

private:
    QFile m_file;
    uchar* m_map = nullptr;
};

QString cleanAbsolute(const QString& path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

} // namespace

QString HandleImpl::metadataSourcePath(Tev::Data::BaseObject* context, const std::string& url) const
{
    const auto objects = Tev::VGRDataControl::PkgUrl::resolve(context, QString::fromStdString(url));
    if (objects.empty())
        return QString();
    auto* resource = dynamic_cast<Resource*>(objects.front().get());
    if (resource == nullptr)
        return QString();
    QString path;
    if (auto* copy = dynamic_cast<ExternalCopy*>(resource->source.held()))
        path = QString::fromStdString(copy->filename.value());
    if (path.isEmpty())
        path = QString::fromStdString(resource->filepath.value());
    if (path.isEmpty())
        return QString();
    if (QFileInfo(path).isRelative() && m_context.packageFilePath) {
        const QString packageFile = m_context.packageFilePath(Tev::Data::findAncestor<Package>(resource));
        path = QFileInfo(packageFile).dir().filePath(path);
    }
    path = cleanAbsolute(path);
    // The metadata of a package must not pack arbitrary files of the machine.
    return isAllowedFile(path) ? path : QString();
}

void HandleImpl::addMetadataEntries(ExternalFiles& files)
{
    Package* package = m_currentPackage.get();
    if (package == nullptr || !package->isAttachedToRoot() || package->tree.count() == 0)
        return;
    Tev::Data::BaseObject* context = dynamic_cast<PackagesList*>(static_cast<Tev::Data::BaseObject*>(package));
    if (context == nullptr)
        context = Tev::Data::findAncestor<PackagesList>(package);

    QJsonObject entries;
    int referenced = 0;
    for (size_t i = 0; i < package->tree.count(); ++i) {
        const auto* node = package->tree.elementAt(i);
        const QString key = QString::fromStdString(node->name.value());
        if (const auto* text = dynamic_cast<const TreeValueStr*>(node)) {
            entries.insert(key, QString::fromStdString(text->value.value()));
            continue;
        }
        const auto* link = dynamic_cast<const TreeValueUrl*>(node);
        if (link == nullptr)
            continue;
        // Only resources of the package are read: a bare file URL could name
        // any file of the machine.
        const QString sourcePath = metadataSourcePath(context, link->value.value());
        if (sourcePath.isEmpty())
            continue;
        const QString fileName = QUrl::fromLocalFile(sourcePath).fileName(QUrl::FullyDecoded);
        const QString entryName = QStringLiteral("resources/%1/%2").arg(referenced).arg(fileName);
        auto file = std::make_unique<ExternalFileQFile>(entryName.toStdString(), sourcePath);
        if (!file->isMapped())
            continue;
        entries.insert(key, entryName);
        files.push_back(std::move(file));
        ++referenced;
    }
    files.push_back(makeExternalFile(std::string("metadata.json"), QJsonDocument(entries).toJson(QJsonDocument::Indented)));
}

} // namespace Tev::Cooker::Detail
