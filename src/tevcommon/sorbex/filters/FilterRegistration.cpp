#include "sorbex/filters/FilterRegistration.h"

#include "sorbex/SorbexLogger.h"
#include "sorbex/assets/SorbexArchiveAsset.h"
#include "sorbex/assets/SorbexFilterAsset.h"
#include "sorbex/filters/FilterManager.h"

#include "assets/AssetDatabaseService.h"
#include "core/Exception.h"

#include <QDir>
#include <QDirIterator>

namespace Tev::Sorbex {

namespace {

const std::string& tag()
{
    static const std::string text("FilterControl");
    return text;
}

} // namespace

QSet<QString> registerFiltersFromDir(const QUrl& archiveUrl)
{
    QSet<QString> names;
    Tev::Assets::AssetDatabaseService& service = *Tev::Assets::AssetDatabaseService::instance();
    const Tev::Assets::AssetReference* reference = nullptr;
    try {
        reference = service.getOrCreateReference(archiveUrl, SorbexArchiveAsset::typeName());
    } catch (const Tev::Exception::BaseException& error) {
        // Logged where thrown (another asset type at that content, a URL without scheme).
        Q_UNUSED(error);
    }
    auto* archive = reference ? qobject_cast<SorbexArchiveAsset*>(service.getAsset(reference)) : nullptr;
    if (!archive) {
        sorbexLogger().warning(tag()) << "registerFiltersFromDir(): " << archiveUrl.toString()
                                      << " is not a valid VGRAR file.";
        return names;
    }
    archive->discoverChildrenRecursively();
    for (Tev::Assets::AssetReference* childReference : archive->children.values()) {
        const auto* filter = qobject_cast<const SorbexFilterAsset*>(service.getAsset(childReference));
        if (!filter)
            continue;
        names.insert(filter->name.value());
        FilterManager::instance().registerFilter(filter->name.value(), filter->ownReference());
    }
    return names;
}

void registerFilterArchivesInFolder(const QUrl& folderUrl)
{
    QDir folder(folderUrl.toLocalFile());
    folder.setNameFilters({QStringLiteral("*.vgrar")});
    // Without QDir::CaseSensitive the name filter ignores letter case.
    folder.setFilter(QDir::Files);
    QDirIterator files(folder);
    while (files.hasNext())
        registerFiltersFromDir(QUrl::fromLocalFile(files.next()));
}

} // namespace Tev::Sorbex
