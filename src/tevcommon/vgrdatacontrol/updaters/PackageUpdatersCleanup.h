// Package updaters 1.1.0.20171 (texts that older files escaped twice get
// their angle brackets back) and 1.1.0.20172 (curve keys lose the cached
// values that are now computed).
#pragma once

#include "vgrdata/content/DataVisitor.h"
#include "vgrdatacontrol/updaters/BaseUpdater.h"

namespace Tev::VGRDataControl {

class RemoveCurveDataVisitor : public Tev::VGRData::DataVisitor {
public:
    explicit RemoveCurveDataVisitor(Tev::VGRData::Content::Package* package);
    void visitCurveFilter(Tev::VGRData::Content::CompFilter* filter) override;
    int nodes() const { return m_nodes; }
    int curves() const { return m_curves; }
    int keys() const { return m_keys; }

private:
    int m_nodes = 0;
    int m_curves = 0;
    int m_keys = 0;
};

class PackageUpdater20171 : public BaseUpdater<IPackageUpdater> {
public:
    PackageUpdater20171(const Version& version, int flags);
    QString title() const override;
    QString description() const override;
    bool update(int pass, Tev::VGRData::Content::Package* package, const QString& url,
                QSharedPointer<Tev::Core::Report>& item, Tev::Core::ProgressCB* progress) override;

    // "&lt;" and "&gt;" become '<' and '>', left to right; true when changed.
    static bool unescapeAngleBrackets(std::string& text);
};

class PackageUpdater20172 : public BaseUpdater<IPackageUpdater> {
public:
    PackageUpdater20172(const Version& version, int flags);
    QString title() const override;
    QString description() const override;
    bool update(int pass, Tev::VGRData::Content::Package* package, const QString& url,
                QSharedPointer<Tev::Core::Report>& item, Tev::Core::ProgressCB* progress) override;
};

} // namespace Tev::VGRDataControl
