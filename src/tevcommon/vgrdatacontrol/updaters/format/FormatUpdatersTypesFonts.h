// Format updaters 1.1.0.17091 (resource types stored as text), 1.1.0.19817
// (a plain format version step) and 1.1.0.20104 (the unit separators of font
// data, not allowed in XML, become '|').
#pragma once

#include "vgrdatacontrol/updaters/format/FormatUpdaterBase.h"

namespace Tev::VGRDataControl {

class VGRFormatUpdater17091ChangeResourcesType : public FormatUpdaterBase {
public:
    VGRFormatUpdater17091ChangeResourcesType(const Version& version, int flags);
    QString title() const override;
    QString description() const override;
    quint8 options() const override { return Silent; }

protected:
    bool rewrite(QDomDocument& document, const QSharedPointer<Tev::Core::Report>& item) override;
    QString parseFailureText(int line, int column, const QString& message) const override;
};

// Only raises the format version: the device is neither read nor written.
class VGRFormatUpdater19817 : public FormatUpdaterBase {
public:
    VGRFormatUpdater19817(const Version& version, int flags);
    QString title() const override;
    QString description() const override;
    bool update(QIODevice* device, QSharedPointer<Tev::Core::Report>& item,
                Tev::Core::ProgressCB* progress) override;

protected:
    bool rewrite(QDomDocument& document, const QSharedPointer<Tev::Core::Report>& item) override;
};

// Works on the raw bytes: the text it repairs does not parse as XML.
class VGRFormatUpdater20104 : public FormatUpdaterBase {
public:
    VGRFormatUpdater20104(const Version& version, int flags);
    QString title() const override;
    QString description() const override;
    quint8 options() const override { return NoConfirmation; }
    bool update(QIODevice* device, QSharedPointer<Tev::Core::Report>& item,
                Tev::Core::ProgressCB* progress) override;

protected:
    bool rewrite(QDomDocument& document, const QSharedPointer<Tev::Core::Report>& item) override;
};

} // namespace Tev::VGRDataControl
