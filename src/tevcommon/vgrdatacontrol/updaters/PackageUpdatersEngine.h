// Package updaters that follow the library and the engine: instances of the
// library PBR materials take their output 'basecolor' for 'diffuse'
// (1.1.0.14365), and the engine version 4 changes of blend opacity, FX-map
// quadrant inputs and function samplers (1.1.0.15151).
#pragma once

#include "vgrdata/content/DataVisitor.h"
#include "vgrdatacontrol/updaters/BaseUpdater.h"

namespace Tev::VGRDataControl {

// Counts as it goes: m_count starts at zero and the class declares no reset, so a visitor reused
// for a second package would carry the first total along. Of the visits, it overrides the one for
// instances.
class PackageVisitor_DiffuseToBaseColor : public Tev::VGRData::DataVisitor {
public:
    explicit PackageVisitor_DiffuseToBaseColor(Tev::VGRData::Content::Package* package);
    void visitCompInstance(Tev::VGRData::Content::CompInstance* instance) override;
    int count() const { return m_count; }

private:
    // A raw pointer that this class declares no destructor to free, so the package has to outlive
    // the visitor.
    Tev::VGRData::Content::Package* m_package;
    int m_count = 0;
};

// Overrides the visit of blend filters alone. Unlike the visitor above it keeps no package member,
// so the constructor argument is not stored here.
class PackageVisitorEngineV4BlendNode : public Tev::VGRData::DataVisitor {
public:
    explicit PackageVisitorEngineV4BlendNode(Tev::VGRData::Content::Package* package);
    void visitBlendFilter(Tev::VGRData::Content::CompFilter* filter) override;
    int count() const { return m_count; }

private:
    int m_count = 0;
};

// Same shape as the blend visitor, but hooked on FX-map data, so the two totals stay separate.
class PackageVisitorEngineV4FXMapQuadrantInputs : public Tev::VGRData::DataVisitor {
public:
    explicit PackageVisitorEngineV4FXMapQuadrantInputs(Tev::VGRData::Content::Package* package);
    void visitFxMapData(Tev::VGRData::Content::FxMapData* data) override;
    int count() const { return m_count; }

private:
    int m_count = 0;
};

class PackageUpdaterDiffuseToBaseColor : public BaseUpdater<IPackageUpdater> {
public:
    PackageUpdaterDiffuseToBaseColor(const Version& version, int flags);
    QString title() const override;
    QString description() const override;
    // Adds Silent to NoConfirmation, whereas the engine 4 updater below sets NoConfirmation alone.
    quint8 options() const override { return NoConfirmation | Silent; }
    bool update(int pass, Tev::VGRData::Content::Package* package, const QString& url,
                QSharedPointer<Tev::Core::Report>& item, Tev::Core::ProgressCB* progress) override;
};

class PackageUpdaterEngineV4 : public BaseUpdater<IPackageUpdater> {
public:
    PackageUpdaterEngineV4(const Version& version, int flags);
    QString title() const override;
    QString description() const override;
    quint8 options() const override { return NoConfirmation; }
    // The report pointer comes by non-const reference, so an implementation is able to replace the
    // caller's report as well as add to it.
    bool update(int pass, Tev::VGRData::Content::Package* package, const QString& url,
                QSharedPointer<Tev::Core::Report>& item, Tev::Core::ProgressCB* progress) override;
};

} // namespace Tev::VGRDataControl
