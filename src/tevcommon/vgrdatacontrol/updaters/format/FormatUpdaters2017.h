// The small format updaters from 1.1.0.20177 to 1.1.0.201802: one XML level
// removed around leaf values, unread package and graph members dropped, an
// absolute 'pixelratio' on every graph, misspelt element names corrected, a
// plain version step, and scene resources moved into their own element kind.
#pragma once

#include "vgrdatacontrol/updaters/format/FormatUpdaterBase.h"

namespace Tev::VGRDataControl {

class VGRFormatUpdater20177 : public FormatUpdaterBase {
public:
    VGRFormatUpdater20177(const Version& version, int flags);
    QString title() const override;
    QString description() const override;

protected:
    bool rewrite(QDomDocument& document, const QSharedPointer<Tev::Core::Report>& item) override;
};

class VGRFormatUpdater20178 : public FormatUpdaterBase {
public:
    VGRFormatUpdater20178(const Version& version, int flags);
    QString title() const override;
    QString description() const override;

protected:
    bool rewrite(QDomDocument& document, const QSharedPointer<Tev::Core::Report>& item) override;
};

class VGRFormatUpdater20179 : public FormatUpdaterBase {
public:
    VGRFormatUpdater20179(const Version& version, int flags);
    QString title() const override;
    QString description() const override;

protected:
    bool rewrite(QDomDocument& document, const QSharedPointer<Tev::Core::Report>& item) override;
    QString parseFailureText(int line, int column, const QString& message) const override;
};

class VGRFormatUpdater201710 : public FormatUpdaterBase {
public:
    VGRFormatUpdater201710(const Version& version, int flags);
    QString title() const override;
    QString description() const override;

protected:
    bool rewrite(QDomDocument& document, const QSharedPointer<Tev::Core::Report>& item) override;
};

// Only raises the version: the device is neither read nor written.
class VGRFormatUpdater201801 : public FormatUpdaterBase {
public:
    VGRFormatUpdater201801(const Version& version, int flags);
    QString title() const override;
    QString description() const override;
    quint8 options() const override { return Silent; }
    bool update(QIODevice* device, QSharedPointer<Tev::Core::Report>& item,
                Tev::Core::ProgressCB* progress) override;

protected:
    bool rewrite(QDomDocument& document, const QSharedPointer<Tev::Core::Report>& item) override;
};

class VGRFormatUpdater201802 : public FormatUpdaterBase {
public:
    VGRFormatUpdater201802(const Version& version, int flags);
    QString title() const override;
    QString description() const override;

protected:
    bool rewrite(QDomDocument& document, const QSharedPointer<Tev::Core::Report>& item) override;
};

} // namespace Tev::VGRDataControl
