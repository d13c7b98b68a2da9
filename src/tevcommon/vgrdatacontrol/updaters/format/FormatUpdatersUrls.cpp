#include "vgrdatacontrol/updaters/format/FormatUpdatersUrls.h"

#include "vgrdatacontrol/updaters/PackageXmlUtils.h"

namespace Tev::VGRDataControl {

using Tev::Core::Report;
using Replacement = PackageXmlUtils::ValueReplacement;

namespace {

// Returns whether the value was changed; the element is written and the report filled only in that
// case. The handle is a copy, but it refers to the document's own node.
bool fixValue(QDomElement element, const QSharedPointer<Report>& item)
{
    QString value = PackageXmlUtils::value(element);
    const QString before = value;
    if (!VGRFormatUpdater14547FixAliasedUrl::fixAliasedUrl(value))
        return false;
    PackageXmlUtils::setValue(element, value);
    // The arg() call with two strings fills both places in one pass. With two chained calls, a
    // sequence such as "%2F" in the old URL could be taken for the second place marker.
    if (item)
        item->addChild(QStringLiteral("Fix: %1 to %2").arg(before, value), 2);
    return true;
}

void collectDescendants(const QDomElement& parent, QList<QDomElement>& result)
{
    // Adds each child before its own descendants, which gives document order. `parent` itself is
    // not added, and the recursion goes as deep as the elements are nested.
    for (QDomElement child = parent.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        result.append(child);
        collectDescendants(child, result);
    }
}

} // namespace

// 1.1.0.14547

VGRFormatUpdater14547FixAliasedUrl::VGRFormatUpdater14547FixAliasedUrl(const Version& version, int flags)
    : FormatUpdaterBase(version, flags)
{
}

QString VGRFormatUpdater14547FixAliasedUrl::title() const
{
    return updaterText("VGRFormatUpdater14547FixAliasedUrl", "Aliased URl format Fix");
}

QString VGRFormatUpdater14547FixAliasedUrl::description() const
{
    return updaterText("VGRFormatUpdater14547FixAliasedUrl", "Fix wrong formated aliased url");
}

QString VGRFormatUpdater14547FixAliasedUrl::parseFailureText(int line, int column, const QString& message) const
{
    return spacedParseFailureText(line, column, message);
}

bool VGRFormatUpdater14547FixAliasedUrl::fixAliasedUrl(QString& value)
{
    const int index = value.indexOf(QLatin1String(":/"));
    // An index below 2 covers both a missing ":/" (-1) and a drive letter, as in "C:/a.png" (1).
    // The size test must come before at(), which may not read past the end: "vgr:/" has size 5 and
    // stops there. A second slash means the URL already has the right form.
    if (index < 2 || index + 2 >= value.size() || value.at(index + 2) == QLatin1Char('/'))
        return false;
    value = value.left(index) + QStringLiteral("://") + value.mid(index + 2);
    return true;
}

bool VGRFormatUpdater14547FixAliasedUrl::rewrite(QDomDocument& document, const QSharedPointer<Report>& item)
{
    const PackageXmlUtils xml(&document);
    bool changed = false;
    for (const QDomElement& dependency : xml.dependencyElements()) {
        const QDomElement fileName = dependency.firstChildElement(QStringLiteral("filename"));
        // fixValue() stands on the left of || so that it runs for each file name. With `changed`
        // first, the repairs would stop after the first one that succeeded.
        if (!fileName.isNull())
            changed = fixValue(fileName, item) || changed;
    }
    for (const QDomElement& fileName :
         PackageXmlUtils::findElements(xml.contentElement(), QStringLiteral("filename"), true))
        changed = fixValue(fileName, item) || changed;
    return changed;
}

// 1.1.0.15284

VGRFormatUpdater15284ChangeUrls::VGRFormatUpdater15284ChangeUrls(const Version& version, int flags)
    : FormatUpdaterBase(version, flags)
{
}

QString VGRFormatUpdater15284ChangeUrls::title() const
{
    return updaterText("VGRFormatUpdater15284ChangeUrls", "Aliased URl format Fix");
}

QString VGRFormatUpdater15284ChangeUrls::description() const
{
    return updaterText("VGRFormatUpdater15284ChangeUrls", "Fix wrong formated aliased url");
}

QString VGRFormatUpdater15284ChangeUrls::parseFailureText(int line, int column, const QString& message) const
{
    return spacedParseFailureText(line, column, message);
}

// The instance rules look for the form with two slashes, so they find nothing in paths that
// VGRFormatUpdater17134fixpkgurls has already converted. This step adds nothing to the report.
bool VGRFormatUpdater15284ChangeUrls::rewrite(QDomDocument& document, const QSharedPointer<Report>&)
{
    const QList<Replacement> packages{
        {QStringLiteral("vgr://materials/pbr/concrete_06.vgr"),
         QStringLiteral("vgr://materials/pbr/classic_brown_concrete.vgr"), Replacement::WholeText},
        {QStringLiteral("vgr://materials/pbr/concrete_08.vgr"),
         QStringLiteral("vgr://materials/pbr/rough_concrete_with_lines.vgr"), Replacement::WholeText},
        {QStringLiteral("vgr://materials/pbr/tiles_11.vgr"), QStringLiteral("vgr://materials/pbr/tiles_011.vgr"),
         Replacement::WholeText}};
    // The "?" keeps a longer name with the same start out.
    const QList<Replacement> instances{
        {QStringLiteral("pkg://concrete_06?"), QStringLiteral("pkg://classic_brown_concrete?"), Replacement::Prefix},
        {QStringLiteral("pkg://concrete_08?"), QStringLiteral("pkg://rough_concrete_with_lines?"), Replacement::Prefix},
        {QStringLiteral("pkg://tiles_11?"), QStringLiteral("pkg://tiles_011?"), Replacement::Prefix}};
    const PackageXmlUtils xml(&document);
    QList<QDomElement> fileNames = xml.dependencyFileNameElements();
    QList<QDomElement> paths = xml.instancePathValueElements();
    // The two results are kept in variables so that both replacements run. Joined directly with
    // ||, a renamed package would skip the instance paths and leave them on the old name.
    const bool renamedPackages = PackageXmlUtils::replaceValues(fileNames, packages);
    const bool movedInstances = PackageXmlUtils::replaceValues(paths, instances);
    return renamedPackages || movedInstances;
}

// 1.1.0.17134

VGRFormatUpdater17134fixpkgurls::VGRFormatUpdater17134fixpkgurls(const Version& version, int flags)
    : FormatUpdaterBase(version, flags)
{
}

QString VGRFormatUpdater17134fixpkgurls::title() const
{
    return updaterText("VGRFormatUpdater17134fixpkgurls", "Fix data urls");
}

QString VGRFormatUpdater17134fixpkgurls::description() const
{
    return updaterText("VGRFormatUpdater17134fixpkgurls", "Remove the hostname in internal Url");
}

QString VGRFormatUpdater17134fixpkgurls::parseFailureText(int line, int column, const QString& message) const
{
    return spacedParseFailureText(line, column, message);
}

bool VGRFormatUpdater17134fixpkgurls::rewrite(QDomDocument& document, const QSharedPointer<Report>& item)
{
    static const QString hostForm = QStringLiteral("pkg://");
    static const QString pathForm = QStringLiteral("pkg:///");
    static const QString valueName = QStringLiteral("v");
    QList<QDomElement> elements;
    // Gathers elements of any name, since a URL may stand in any 'v' attribute. The root element
    // itself is not among them.
    collectDescendants(document.documentElement(), elements);
    int count = 0;
    for (QDomElement& element : elements) {
        if (!element.hasAttribute(valueName))
            continue;
        const QString value = element.attribute(valueName);
        if (!value.startsWith(hostForm) || value.startsWith(pathForm))
            continue;
        const QString fixed = pathForm + value.mid(hostForm.size());
        element.setAttribute(valueName, fixed);
        if (item)
            item->addChild(updaterText("VGRFormatUpdater17134fixpkgurls", "%1 updated").arg(fixed), 0);
        ++count;
    }
    // The total follows the single entries written for each URL in the loop.
    if (count > 0 && item)
        item->addChild(updaterText("VGRFormatUpdater17134fixpkgurls", "%1 urls updated").arg(count), 0);
    return count > 0;
}

} // namespace Tev::VGRDataControl
