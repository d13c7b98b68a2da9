// The asset of one built-in filter ("filter://<name>"), so that a built-in
// filter goes into layer stacks like any filter asset: its IO description is
// the filter's own and its renders go to the filter evaluation manager. It is
// available exactly when its name is registered in the running process.
#pragma once

#include "renderablebase/assets/RenderableAsset.h"

#include "data/objects/Field.h"

#include <QByteArray>
#include <QString>

namespace Tev::Filters {

class CppFilterAsset : public Tev::RenderableBase::RenderableAsset {
    Q_OBJECT
public:
    static constexpr int ClassVersion = 100;
    static const QString& typeName();
    // The asset id of a filter name: UTF-8 of "filter://" and the name.
    static QByteArray idOf(const QString& filterName);

    explicit CppFilterAsset(QObject* parent = nullptr);
    ~CppFilterAsset() override;

    // The copy keeps this asset's availability.
    Tev::Data::SerializableData* clone(QObject* parent) const override;
    // Available when the name is registered; stored assets load before the
    // filters are registered, so this is false until registration.
    void onLoadedFromDisk() override;

    const QString& assetTypeName() const override;
    const QString& assetKind() const override;
    bool fillDefaultMetaData(Tev::Assets::MetaData& metaData) override;
    QStringList debugInfo() const override;

    // The filter's own description; empty for a name nobody registered.
    Tev::RenderableBase::RenderableIODesc* getIODesc() override;
    // May be called from any thread.
    QFuture<Tev::RenderableBase::Results> render(Tev::RenderableBase::RenderParameters parameters,
                                                 std::shared_ptr<Tev::Async::AsyncController> controller) override;
    bool isMaterialFilter() const;

    QString filterName() const { return filter.value(); }

    Tev::Data::Field<QString> filter;
};

// Declares the class (version 100, and its older name), its meta type and
// its asset type. Runs once, whoever calls it first.
void registerCppFilterAssetType();

} // namespace Tev::Filters
