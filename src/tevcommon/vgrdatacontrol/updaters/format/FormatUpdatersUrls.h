// Format updaters that rewrite URL texts before the import: aliased file
// names written with ":/" (1.1.0.14547), the renamed library PBR material
// packages (1.1.0.15284), and internal "pkg://" URLs whose first segment
// stood where a host name goes (1.1.0.17134).
#pragma once

#include "vgrdatacontrol/updaters/format/FormatUpdaterBase.h"

namespace Tev::VGRDataControl {

class VGRFormatUpdater14547FixAliasedUrl : public FormatUpdaterBase {
public:
    VGRFormatUpdater14547FixAliasedUrl(const Version& version, int flags);
    QString title() const override;
    QString description() const override;
    quint8 options() const override { return NoConfirmation | Silent; }

    // "alias:/x" becomes "alias://x"; a drive letter, "://" or a trailing
    // ":/" stay. True when the value changed.
    static bool fixAliasedUrl(QString& value);

protected:
    bool rewrite(QDomDocument& document, const QSharedPointer<Tev::Core::Report>& item) override;
    QString parseFailureText(int line, int column, const QString& message) const override;
};

class VGRFormatUpdater15284ChangeUrls : public FormatUpdaterBase {
public:
    VGRFormatUpdater15284ChangeUrls(const Version& version, int flags);
    QString title() const override;
    QString description() const override;
    quint8 options() const override { return NoConfirmation | Silent; }

protected:
    bool rewrite(QDomDocument& document, const QSharedPointer<Tev::Core::Report>& item) override;
    QString parseFailureText(int line, int column, const QString& message) const override;
};

class VGRFormatUpdater17134fixpkgurls : public FormatUpdaterBase {
public:
    VGRFormatUpdater17134fixpkgurls(const Version& version, int flags);
    QString title() const override;
    QString description() const override;
    quint8 options() const override { return Silent; }

protected:
    bool rewrite(QDomDocument& document, const QSharedPointer<Tev::Core::Report>& item) override;
    QString parseFailureText(int line, int column, const QString& message) const override;
};

} // namespace Tev::VGRDataControl
