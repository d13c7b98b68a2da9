/*
 * Translates between the image asset a parameter value names and the URL of that asset's file.
 * Reading looks the asset up on each call; writing resolves the URL to an asset reference and
 * commits it through the base class, whose valueChanged signal also drives imageUrlChanged.
 */
#include "tweaks/views/ImageParameterView.h"

#include "simpleassets/ImageAsset.h"
#include "simpleassets/VersionedImage.h"

#include "sorbex/SorbexLogger.h"

#include "assets/AssetDatabaseService.h"

namespace Tev::Sorbex {

namespace {
const std::string kTag("ImageParameterView");
}

ImageParameterView::ImageParameterView(TweakListModel* model, int row)
    : ParameterView(model, row)
{
    connect(this, &ParameterView::valueChanged, this, &ImageParameterView::imageUrlChanged);
}

ImageParameterView::~ImageParameterView() = default;

QUrl ImageParameterView::imageUrl() const
{
    const QVariant current = value();
    // A value of another type, a reference that resolves to no image asset and an absent database
    // service all give an empty URL.
    if (!current.canConvert<Tev::SimpleAssets::VersionedImage>())
        return {};
    const auto image = current.value<Tev::SimpleAssets::VersionedImage>();
    auto* service = Tev::Assets::AssetDatabaseService::instance();
    auto* asset = qobject_cast<Tev::SimpleAssets::ImageAsset*>(service ? service->getAsset(image.assetReference()) : nullptr);
    return asset ? asset->externalFileUrl() : QUrl();
}

void ImageParameterView::setImageUrl(const QUrl& url)
{
    if (!url.isValid()) {
        setCommittedValue(QVariant());
        return;
    }
    // Both ways of failing, an exception and a null reference, are logged and return before the
    // commit, so the old value stays and no undo step is made.
    Tev::Assets::AssetReference* reference = nullptr;
    try {
        reference = Tev::Assets::AssetDatabaseService::instance()->getOrCreateReference(
            url, Tev::SimpleAssets::ImageAsset::typeName());
    } catch (const std::exception& error) {
        sorbexLogger().warning(kTag) << "Tev::Sorbex::ImageParameterView::setImageUrl(): cannot use "
                                     << url.toString() << ": " << error.what();
        return;
    }
    if (!reference) {
        sorbexLogger().warning(kTag) << "Tev::Sorbex::ImageParameterView::setImageUrl(): no image asset for "
                                     << url.toString();
        return;
    }
    setCommittedValue(QVariant::fromValue(Tev::SimpleAssets::VersionedImage(reference, 0)));
}

} // namespace Tev::Sorbex
