/*
 * Answers the asset interface for a filter's library entry, which holds no data but a picture path
 * that takes precedence over the thumbnail path of Asset.
 */
#include "renderablebase/assets/FilterDescAsset.h"

namespace Tev::RenderableBase {

const QString& FilterDescAsset::typeName()
{
    static const QString name = QStringLiteral("Tev::RenderableBase::FilterDescAsset");
    return name;
}

FilterDescAsset::FilterDescAsset(QObject* parent)
    : Asset(parent)
{
}

FilterDescAsset::~FilterDescAsset() = default;

const QString& FilterDescAsset::assetTypeName() const
{
    return typeName();
}

// False reports that nothing was filled in; metaData stays as the caller passed it.
bool FilterDescAsset::fillDefaultMetaData(Tev::Assets::MetaData& metaData)
{
    Q_UNUSED(metaData);
    return false;
}

QStringList FilterDescAsset::debugInfo() const
{
    return {};
}

QString FilterDescAsset::thumbnailFilePath() const
{
    return m_pictureFile.isEmpty() ? Asset::thumbnailFilePath() : m_pictureFile;
}

void FilterDescAsset::setPictureFile(const QString& path)
{
    m_pictureFile = path;
}

} // namespace Tev::RenderableBase
