/*
 * Replaces deprecated library dependencies in a package document and redirects the instances that
 * used the old library graphs. rewrite() hands the document to updateLibraryDependencies(), which
 * first lets planDependencies() and planInstances() fill a LibraryPlan without touching the
 * document, and changes elements only after both have succeeded. The plan carries the elements to
 * remove, the uids in use and the instances grouped by new package URL. The apply step removes the
 * old dependencies, then adds one dependency per group and writes its uid into the paths of that
 * group.
 */
#include "vgrdatacontrol/updaters/format/VGRFormatUpdater11000.h"

#include "vgrdatacontrol/utilities/Identifiers.h"
#include "vgrdatacontrol/updaters/LibraryUrlMap.h"
#include "vgrdatacontrol/updaters/PackageXmlUtils.h"

#include <QMap>
#include <QVector>

#include <limits>

namespace Tev::VGRDataControl {

using Tev::Core::Report;

namespace {

const char* const className = "VGRFormatUpdater11000";

QString text(const char* source)
{
    return updaterText(className, source);
}

const QString& dependencyMarker()
{
    static const QString marker = QStringLiteral("?dependency=");
    return marker;
}

// A QDomElement shares its node with the document, so setting the text through this value later
// changes the instance in place.
struct MovedInstance {
    QString newPath;
    QDomElement value;
};

// What the rewrite will do, gathered before anything changes.
struct LibraryPlan {
    // Collected instead of removed during the walk, because a removed element no longer leads to
    // its next sibling.
    QList<QDomElement> removed;
    // Uids of the dependencies that stay, joined by the ones drawn during the rewrite.
    QVector<unsigned int> usedUids;
    // Ordered by new package URL.
    QMap<QString, QList<MovedInstance>> moved;
};

void warn(const QSharedPointer<Report>& item, const QString& message)
{
    if (item)
        item->addChild(message, 0);
}

// Splits the dependencies into those to remove and those that stay. Returns false at the first one
// without a file name or, if it would stay, without a valid uid; the caller then drops the whole
// plan.
bool planDependencies(const QDomElement& dependencies, LibraryPlan& plan, const QSharedPointer<Report>& item)
{
    for (QDomElement dependency = dependencies.firstChildElement(); !dependency.isNull();
         dependency = dependency.nextSiblingElement()) {
        const QString url = PackageXmlUtils::value(dependency.firstChildElement(QStringLiteral("filename")));
        if (url.isEmpty()) {
            warn(item, text("WARNING: Library dependencies left unchanged: a dependency has no file name"));
            return false;
        }
        // Checked before the uid is read, so a malformed uid on a deprecated dependency does not
        // stop the rewrite.
        if (deprecatedLibraryUrls().contains(url)) {
            plan.removed.append(dependency);
            continue;
        }
        // Parsed as 64 bits so that both -2147483648 and 4294967295 fit before the range check.
        bool ok = false;
        const qlonglong uid =
            PackageXmlUtils::value(dependency.firstChildElement(QStringLiteral("uid"))).toLongLong(&ok, 10);
        // Uids are unsigned 32-bit numbers; older writers also wrote them signed.
        if (!ok || uid < std::numeric_limits<int>::min() || uid > std::numeric_limits<unsigned int>::max()) {
            warn(item, text("WARNING: Library dependencies left unchanged: the dependency \"%1\" has no valid uid")
                           .arg(url));
            return false;
        }
        // A negative value wraps to its unsigned form: -1 is kept as 4294967295, so both spellings
        // count as one uid.
        plan.usedUids.append(static_cast<unsigned int>(uid));
    }
    return true;
}

// Groups the instances whose path is a key of libraryUrlMap() by their new package; other
// instances stay as they are. One instance without a path makes the whole plan fail.
bool planInstances(const QDomDocument& document, LibraryPlan& plan, const QSharedPointer<Report>& item)
{
    for (const QDomElement& instance : elementsByTag(document, QStringLiteral("compInstance"))) {
        const QDomElement value =
            instance.firstChildElement(QStringLiteral("path")).firstChildElement(QStringLiteral("value"));
        const QString path = PackageXmlUtils::value(value);
        if (path.isEmpty()) {
            warn(item, text("WARNING: Library dependencies left unchanged: an instance has no path"));
            return false;
        }
        const int marker = path.indexOf(dependencyMarker());
        // The lookup ignores the dependency part: "a?dependency=5" is looked up as "a", and a path
        // without the marker as it stands.
        const auto row = libraryUrlMap().constFind(marker < 0 ? path : path.left(marker));
        if (row != libraryUrlMap().constEnd())
            plan.moved[row->second].append(MovedInstance{row->first, value});
    }
    return true;
}

// The drawn uid joins the used ones at once, so that two new dependencies of one run cannot share
// it.
unsigned int drawDependencyUid(QVector<unsigned int>& usedUids)
{
    const unsigned int uid = drawUid([&usedUids](unsigned int candidate) { return usedUids.contains(candidate); });
    usedUids.append(uid);
    return uid;
}

} // namespace

VGRFormatUpdater11000::VGRFormatUpdater11000(const Version& version, const Version& minimumVersion, int flags)
    : FormatUpdaterBase(version, minimumVersion, flags)
{
}

QString VGRFormatUpdater11000::title() const
{
    return text("Library packages");
}

QString VGRFormatUpdater11000::description() const
{
    return text("Depend on one library package per library graph instead of the old library packages");
}

QString VGRFormatUpdater11000::parseFailureText(int line, int column, const QString& message) const
{
    return spacedParseFailureText(line, column, message);
}

bool VGRFormatUpdater11000::rewrite(QDomDocument& document, const QSharedPointer<Report>& item)
{
    return updateLibraryDependencies(document, item);
}

bool VGRFormatUpdater11000::updateLibraryDependencies(QDomDocument& document, const QSharedPointer<Report>& item)
{
    const QDomElement package = PackageXmlUtils(&document).packageElement();
    QDomElement dependencies = package.firstChildElement(QStringLiteral("dependencies"));
    if (dependencies.isNull())
        return false;
    LibraryPlan plan;
    // The instances are looked at only if the dependencies were accepted. A refusal by either
    // leaves here before the first change to the document.
    if (!planDependencies(dependencies, plan, item) || !planInstances(document, plan, item))
        return false;

    for (QDomElement& dependency : plan.removed) {
        const QString url = PackageXmlUtils::value(dependency.firstChildElement(QStringLiteral("filename")));
        dependencies.removeChild(dependency);
        if (item)
            item->addChild(text("Remove deprecated dependency: \"%1\"").arg(url), 0);
    }
    for (auto entry = plan.moved.begin(); entry != plan.moved.end(); ++entry) {
        QDomElement dependency = appendNewElement(document, dependencies, QStringLiteral("dependency"));
        const unsigned int uid = drawDependencyUid(plan.usedUids);
        const QString uidText = QString::number(uid);
        appendValueElement(document, dependency, QStringLiteral("filename"), entry.key());
        appendValueElement(document, dependency, QStringLiteral("uid"), uidText);
        appendValueElement(document, dependency, QStringLiteral("type"), QStringLiteral("package"));
        appendValueElement(document, dependency, QStringLiteral("fileUID"), QStringLiteral("0"));
        appendValueElement(document, dependency, QStringLiteral("versionUID"), QStringLiteral("0"));
        QSharedPointer<Report> created;
        if (item)
            created = item->addChild(text("Create new dependency: \"%1\"").arg(entry.key()), 0);
        // The whole group shares the uid of the dependency just added: if 7 was drawn, each path
        // becomes its own new path followed by "?dependency=7".
        for (MovedInstance& instance : entry.value()) {
            const QString before = PackageXmlUtils::value(instance.value);
            const QString after = instance.newPath + dependencyMarker() + uidText;
            PackageXmlUtils::setValue(instance.value, after);
            if (created)
                created->addChild(text("Change instance path from \"%1\" to \"%2\"").arg(before, after), 0);
        }
    }
    // A file without old library content is left byte for byte.
    return !plan.removed.isEmpty() || !plan.moved.isEmpty();
}

} // namespace Tev::VGRDataControl
