// The library entry of a filter before, or instead of, a renderable one: the
// filter manager makes one per filter name under "filterDesc://<name>". It
// renders nothing and adds no fields. Its picture, when the program ships
// one, is read where it is shipped: emptying or moving the thumbnail cache
// leaves it in place. Main thread only, as every asset.
#pragma once

#include "assets/Asset.h"

#include <QString>

namespace Tev::RenderableBase {

class FilterDescAsset : public Tev::Assets::Asset {
    Q_OBJECT
public:
    static constexpr int ClassVersion = 100;
    static const QString& typeName();

    explicit FilterDescAsset(QObject* parent = nullptr);
    ~FilterDescAsset() override;

    const QString& assetTypeName() const override;
    bool fillDefaultMetaData(Tev::Assets::MetaData& metaData) override;
    // Nothing: a description has no load state worth showing.
    QStringList debugInfo() const override;

    // The shipped picture when one is set, else the cache's file.
    QString thumbnailFilePath() const override;
    // The file shipped as the filter's picture; an empty path gives the
    // description the thumbnail cache's file again.
    void setPictureFile(const QString& path);

private:
    QString m_pictureFile;
};

} // namespace Tev::RenderableBase
