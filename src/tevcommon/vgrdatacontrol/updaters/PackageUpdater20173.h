// Package updater 1.1.0.20173: the binary baking options of mesh resources
// become readable options, and the binary record of the converter that
// produced a baked resource becomes that converter's identifier.
#pragma once

#include "vgrdatacontrol/updaters/BakingOptions.h"
#include "vgrdatacontrol/updaters/BaseUpdater.h"

#include <QMultiMap>

namespace Tev::Data {
class BaseObject;
}

namespace Tev::VGRDataControl {

// Where readable baking options go: the resource's option list, or its
// settings tree (the form that every file meeting this updater has, since
// 1.1.0.201804 moved the options into the tree before the import).
class BakingOptionSink {
public:
    virtual ~BakingOptionSink() = default;
    virtual void add(const QString& name, const QString& value) = 0;
};

using ConverterIdentifiers = QMultiMap<QString, QString>;

// Appends the readable options of the record and gives the identifiers of
// its converters by converter id.
ConverterIdentifiers writeBakingOptions(BakingOptionSink& sink, const BakingSceneOptions& options);

class PackageUpdater20173 : public BaseUpdater<IPackageUpdater> {
public:
    PackageUpdater20173(const Version& version, int flags);
    QString title() const override;
    QString description() const override;
    quint8 options() const override { return 0; }
    bool update(int pass, Tev::VGRData::Content::Package* package, const QString& url,
                QSharedPointer<Tev::Core::Report>& item, Tev::Core::ProgressCB* progress) override;

private:
    bool convertResourceBakingOptions(Tev::Data::BaseObject* object);

    ConverterIdentifiers m_converterIdentifiers;
};

} // namespace Tev::VGRDataControl
