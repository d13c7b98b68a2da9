// Package updaters of the early chain that act after the package's URLs are
// absolute: label-based references into cooked archives become
// identifier-based (1.1.0.11231), dependencies that nothing uses go
// (1.1.0.11517 and again 1.1.0.15933), and content items that repeat an
// earlier item's uid get a new one (1.1.0.11829).
#pragma once

#include "vgrdatacontrol/updaters/BaseUpdater.h"

namespace Tev::VGRDataControl {

class PackageUpdater11231 : public BaseUpdater<IPackageUpdater> {
public:
    PackageUpdater11231(const Version& version, int flags);
    QString title() const override;
    QString description() const override;
    bool update(int pass, Tev::VGRData::Content::Package* package, const QString& url,
                QSharedPointer<Tev::Core::Report>& item, Tev::Core::ProgressCB* progress) override;
};

class PackageUpdaterCleanDeps : public BaseUpdater<IPackageUpdater> {
public:
    PackageUpdaterCleanDeps(const Version& version, int flags);
    QString title() const override;
    QString description() const override;
    quint8 options() const override { return NoConfirmation | Silent; }
    bool update(int pass, Tev::VGRData::Content::Package* package, const QString& url,
                QSharedPointer<Tev::Core::Report>& item, Tev::Core::ProgressCB* progress) override;
};

class PackageUpdaterNewUids : public BaseUpdater<IPackageUpdater> {
public:
    PackageUpdaterNewUids(const Version& version, int flags);
    QString title() const override;
    QString description() const override;
    bool update(int pass, Tev::VGRData::Content::Package* package, const QString& url,
                QSharedPointer<Tev::Core::Report>& item, Tev::Core::ProgressCB* progress) override;
};

} // namespace Tev::VGRDataControl
