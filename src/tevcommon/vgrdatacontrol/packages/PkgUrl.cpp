#include "vgrdatacontrol/packages/PkgUrl.h"

#include "vgrdata/content/Group.h"
#include "vgrdata/content/Package.h"
#include "vgrdatacontrol/packages/PackageEntryTable.h"

#include <QRegularExpression>

namespace Tev::VGRDataControl {

using Tev::Data::BaseObject;
using Tev::Data::SecuredPtr;
using Tev::VGRData::Content::ContentObjectBase;
using Tev::VGRData::Content::Group;
using Tev::VGRData::Content::Package;
using Tev::VGRData::Content::PackagesList;

namespace {

// The value under this key is the uid of a package entry: fromObject writes it on the last segment
// and resolve looks it up in the entry table.
const QString& dependencyKey()
{
    static const QString key = QStringLiteral("dependency");
    return key;
}

const QString& uidKey()
{
    static const QString key = QStringLiteral("uid");
    return key;
}

const QString& segmentSeparator()
{
    static const QString separator = QStringLiteral("/");
    return separator;
}

// The reserved characters and their codes; "%" comes last so that only a
// "%" that would read as a code gets encoded.
struct Reserved {
    char character;
    const char* code;
};
constexpr Reserved reservedCharacters[] = {{'/', "2F"}, {'?', "3F"}, {'&', "26"}, {'=', "3D"}, {'#', "23"}, {'%', "25"}};

QChar decodedAt(const QString& text, int index)
{
    // A code needs two characters after the "%", so a "%" among the last two characters is plain
    // text. A null QChar tells callers that nothing was decoded here.
    if (index + 2 >= text.size() || text.at(index) != QLatin1Char('%'))
        return {};
    // Upper case lets "%2f" read the same as "%2F".
    const QString code = text.mid(index + 1, 2).toUpper();
    for (const Reserved& reserved : reservedCharacters) {
        if (code == QLatin1String(reserved.code))
            return QLatin1Char(reserved.character);
    }
    return {};
}

// Gives 0 for text that is no decimal number or does not fit, such as "12x" or "-1", so a result
// of 0 cannot be told from a written "0".
unsigned int readUnsigned(const QString& text)
{
    bool ok = false;
    const unsigned int value = text.toUInt(&ok, 10);
    return ok ? value : 0u;
}

// The items of the last segment, read from a URL that parses to at least
// one segment.
bool lastSegment(const QString& url, PkgUrl::Segments& segments)
{
    // The bare scheme parses well but has no segment to carry items, so it is turned down here
    // although isValid accepts it.
    return PkgUrl::parse(url, segments) && !segments.empty();
}

// Descends one name per segment and collects each object reached when the names run out. Siblings
// with the same name are all followed, so one path can give several objects. An object that is
// neither list, package nor group ends its branch when names are left over.
void walk(BaseObject* object, PkgUrl::Segments::const_iterator segment, PkgUrl::Segments::const_iterator end,
          PkgUrl::ObjectRefs& result)
{
    if (!object)
        return;
    if (segment == end) {
        result.emplace_back(object);
        return;
    }
    const auto walkItems = [&](const Tev::VGRData::Content::Content& content) {
        const std::string name = segment->name.toStdString();
        for (std::size_t index = 0; index < content.count(); ++index) {
            ContentObjectBase* item = content.elementAt(index);
            if (item && item->identifier().value() == name)
                walk(item, std::next(segment), end, result);
        }
    };
    if (auto* list = dynamic_cast<PackagesList*>(object)) {
        // The segment is not advanced: package identifiers are no part of the path, so the same
        // first name is looked for in each package of the list.
        for (std::size_t index = 0; index < list->content.count(); ++index)
            walk(list->content.elementAt(index), segment, end, result);
    } else if (auto* package = dynamic_cast<Package*>(object)) {
        walkItems(package->content);
    } else if (auto* group = dynamic_cast<Group*>(object)) {
        walkItems(group->content);
    }
}

} // namespace

bool PkgUrl::Segment::queryItem(const QString& key, QString& value) const
{
    const auto found = items.find(key);
    if (found == items.end())
        return false;
    value = found->second;
    return true;
}

bool PkgUrl::Segment::hasQueryItem(const QString& key) const
{
    return items.count(key) != 0;
}

bool PkgUrl::Segment::setQueryItem(const QString& key, const QString& value)
{
    items[key] = value;
    return true;
}

bool PkgUrl::Segment::removeQueryItem(const QString& key)
{
    return items.erase(key) != 0;
}

bool PkgUrl::Segment::splitItem(const QString& text, QString& key, QString& value)
{
    const int equals = text.indexOf(QLatin1Char('='));
    // Refuses a part without "=" and one with an empty key. The first "=" divides, so "a=" gives
    // an empty value and "a=b=c" gives "b=c".
    if (equals <= 0)
        return false;
    key = decodeText(text.left(equals));
    value = decodeText(text.mid(equals + 1));
    return true;
}

// Adds to the items already held; a repeated key keeps its last value. Empty parts are kept by the
// split, so "a=1&&b=2" fails at the middle part, with a=1 already stored.
bool PkgUrl::Segment::parseItems(const QString& text)
{
    if (text.isEmpty())
        return true;
    const QStringList parts = text.split(QLatin1Char('&'), Qt::KeepEmptyParts);
    for (const QString& part : parts) {
        QString key;
        QString value;
        if (!splitItem(part, key, value))
            return false;
        items[key] = value;
    }
    return true;
}

// Takes query and fragment in either order: "a?k=1#f" and "a#f?k=1" both give name "a", item k=1
// and fragment "f". The name ends at whichever mark comes first, and each of the other two parts
// ends at the other mark or at the end of the text.
bool PkgUrl::Segment::parse(const QString& text)
{
    const int question = text.lastIndexOf(QLatin1Char('?'));
    const int hash = text.lastIndexOf(QLatin1Char('#'));
    int nameEnd = text.size();
    if (question >= 0)
        nameEnd = question;
    if (hash >= 0 && hash < nameEnd)
        nameEnd = hash;
    name = decodeText(text.left(nameEnd));

    QString itemsText;
    if (question >= 0) {
        const int end = hash > question ? hash : text.size();
        itemsText = text.mid(question + 1, end - question - 1);
    }
    fragment.clear();
    if (hash >= 0) {
        const int end = question > hash ? question : text.size();
        fragment = decodeText(text.mid(hash + 1, end - hash - 1));
    }
    const bool itemsRead = parseItems(itemsText);
    // A broken query is tolerated when there is a name: "a?junk" is accepted, "?junk" is not.
    return itemsRead || !name.isEmpty();
}

QString PkgUrl::Segment::toString() const
{
    QString text = encodeText(name);
    if (!items.empty()) {
        QStringList parts;
        for (const auto& item : items)
            parts.append(encodeText(item.first) + QLatin1Char('=') + encodeText(item.second));
        text += QLatin1Char('?') + parts.join(QLatin1Char('&'));
    }
    if (!fragment.isEmpty())
        text += QLatin1Char('#') + encodeText(fragment);
    return text;
}

// Encodes "a/b" as "a%2Fb" but leaves "50%" alone. A literal "%2F" becomes "%252F", so that
// decoding gives back "%2F" and not a slash.
QString PkgUrl::encodeText(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (int index = 0; index < text.size(); ++index) {
        const QChar c = text.at(index);
        bool encoded = false;
        for (const Reserved& reserved : reservedCharacters) {
            if (c != QLatin1Char(reserved.character))
                continue;
            if (reserved.character != '%' || !decodedAt(text, index).isNull()) {
                out += QLatin1Char('%') + QLatin1String(reserved.code);
                encoded = true;
            }
            break;
        }
        if (!encoded)
            out += c;
    }
    return out;
}

QString PkgUrl::decodeText(const QString& text)
{
    if (!text.contains(QLatin1Char('%')))
        return text;
    QString out;
    out.reserve(text.size());
    for (int index = 0; index < text.size(); ++index) {
        const QChar decoded = decodedAt(text, index);
        if (decoded.isNull()) {
            out += text.at(index);
        } else {
            out += decoded;
            // Skips the two code digits, so decoded output is not read again: "%252F" ends as
            // "%2F".
            index += 2;
        }
    }
    return out;
}

// Appends to the given segments, so callers pass an empty list; after a failure it may hold the
// segments read so far. The bare scheme is valid and gives none, while a rest made up only of
// slashes is refused.
bool PkgUrl::parse(const QString& url, Segments& segments)
{
    if (!url.startsWith(scheme()))
        return false;
    const QString rest = url.mid(scheme().size());
    if (rest.isEmpty())
        return true;
    // Splitting comes before decoding, which keeps an encoded slash inside its name. Doubled and
    // trailing slashes are dropped.
    const QStringList parts = rest.split(segmentSeparator(), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        Segment segment;
        if (!segment.parse(part))
            return false;
        segments.push_back(std::move(segment));
    }
    return !parts.isEmpty();
}

bool PkgUrl::toString(const Segments& segments, QString& text)
{
    QStringList parts;
    for (const Segment& segment : segments)
        parts.append(segment.toString());
    text = scheme() + parts.join(segmentSeparator());
    return true;
}

bool PkgUrl::assign(const Segments& segments)
{
    QString text;
    if (!toString(segments, text))
        return false;
    m_text = text;
    return true;
}

bool PkgUrl::isValid(const QString& url)
{
    Segments segments;
    return parse(url, segments);
}

const QString& PkgUrl::scheme()
{
    static const QString text = QStringLiteral("pkg:///");
    return text;
}

QString PkgUrl::stripScheme(const QString& url)
{
    return url.startsWith(scheme()) ? url.mid(scheme().size()) : url;
}

// Climbs from the object to its package, putting each name in front so that the outermost comes
// first. The result is empty when no package is found above or the package has no entry in its
// table; without a table the URL is written with no dependency.
QString PkgUrl::fromObject(BaseObject* object)
{
    Segments segments;
    for (BaseObject* level = object; level; level = level->parent()) {
        if (auto* item = dynamic_cast<ContentObjectBase*>(level)) {
            Segment segment;
            segment.name = QString::fromStdString(item->identifier().value());
            segments.push_front(std::move(segment));
            continue;
        }
        auto* package = dynamic_cast<Package*>(level);
        if (!package)
            continue;
        QString text;
        PackageEntryTable* table = packageEntryTableOfPackage(package);
        if (!table) {
            toString(segments, text);
            return text;
        }
        const PackageEntry* entry = table->entryForPackage(package);
        if (!entry)
            return {};
        if (segments.empty())
            segments.emplace_back();
        segments.back().setQueryItem(dependencyKey(), QString::number(entry->uid()));
        toString(segments, text);
        return text;
    }
    return {};
}

PkgUrl::ObjectRefs PkgUrl::resolve(BaseObject* context, const QString& url)
{
    ObjectRefs result;
    Segments segments;
    if (!lastSegment(url, segments))
        return result;
    QString dependency;
    if (!segments.back().queryItem(dependencyKey(), dependency)) {
        // Without a dependency the path is relative to the context: a group searches its own
        // content, a packages list searches each of its packages.
        walk(context, segments.cbegin(), segments.cend(), result);
        return result;
    }
    auto* list = Tev::Data::findAncestor<PackagesList>(context);
    if (!list)
        return result;
    const PackageEntry* entry = packageEntryTable(list)->entryForUid(readUnsigned(dependency));
    if (!entry || !entry->package())
        return result;
    Package* package = entry->package().get();
    // The unnamed single segment that fromObject writes for a package means the package itself,
    // not an item with an empty name.
    if (segments.size() == 1 && segments.front().name.isEmpty()) {
        result.emplace_back(package);
        return result;
    }
    walk(package, segments.cbegin(), segments.cend(), result);
    return result;
}

// Tries the dependency uid first, then falls back to searching the whole list by path. The path
// must lead to exactly one object; null is returned when it matches none or several.
SecuredPtr<Package> PkgUrl::resolvePackage(const QString& url, PackagesList* packagesList)
{
    if (!packagesList)
        return {};
    PackageEntryTable* table = packageEntryTable(packagesList);
    const unsigned int dependency = dependencyUid(url);
    if (dependency != 0) {
        if (const PackageEntry* entry = table->entryForUid(dependency))
            return entry->package();
    }
    const ObjectRefs objects = resolve(packagesList, url);
    if (objects.size() != 1)
        return {};
    // The found object's package is reached through its own URL, whose dependency is the uid to
    // look up.
    const unsigned int found = dependencyUid(fromObject(objects.front().get()));
    if (const PackageEntry* entry = table->entryForUid(found))
        return entry->package();
    return {};
}

std::list<SecuredPtr<Package>> PkgUrl::packagesWithIdentifier(PackagesList* packagesList, const QString& identifier)
{
    std::list<SecuredPtr<Package>> result;
    if (!packagesList)
        return result;
    const std::string wanted = identifier.toStdString();
    for (std::size_t index = 0; index < packagesList->content.count(); ++index) {
        Package* package = packagesList->content.elementAt(index);
        if (package && package->identifier.value() == wanted)
            result.emplace_back(package);
    }
    return result;
}

// Looks at the last segment only; value stays untouched when the URL does not parse or the key is
// absent.
bool PkgUrl::queryItem(const QString& url, const QString& key, QString& value)
{
    Segments segments;
    return lastSegment(url, segments) && segments.back().queryItem(key, value);
}

bool PkgUrl::hasQueryItem(const QString& url, const QString& key)
{
    Segments segments;
    return lastSegment(url, segments) && segments.back().hasQueryItem(key);
}

bool PkgUrl::hasDependency(const QString& url)
{
    return hasQueryItem(url, dependencyKey());
}

unsigned int PkgUrl::dependencyUid(const QString& url)
{
    QString value;
    return queryItem(url, dependencyKey(), value) ? readUnsigned(value) : 0u;
}

unsigned int PkgUrl::uid(const QString& url)
{
    QString value;
    return queryItem(url, uidKey(), value) ? readUnsigned(value) : 0u;
}

// Replaces an existing value for the key. The whole URL is rewritten from its segments, so doubled
// slashes vanish and the query is placed before the fragment. On failure result is left as it was.
bool PkgUrl::setQueryItem(const QString& url, const QString& key, const QString& value, QString& result)
{
    Segments segments;
    if (!lastSegment(url, segments))
        return false;
    segments.back().setQueryItem(key, value);
    return toString(segments, result);
}

bool PkgUrl::setQueryItem(const QString& key, const QString& value)
{
    // m_text is both input and output, which works because the URL is fully parsed before the
    // result is assigned.
    return setQueryItem(m_text, key, value, m_text);
}

bool PkgUrl::setDependency(unsigned int dependency)
{
    return setQueryItem(dependencyKey(), QString::number(dependency));
}

bool PkgUrl::setUid(unsigned int uid)
{
    return setQueryItem(uidKey(), QString::number(uid));
}

bool PkgUrl::setUid(const QString& url, unsigned int uid, QString& result)
{
    return setQueryItem(url, uidKey(), QString::number(uid), result);
}

bool PkgUrl::removeQueryItem(const QString& url, const QString& key, QString& result)
{
    Segments segments;
    // An absent key also gives false and leaves result unwritten, so false need not mean a
    // malformed URL.
    if (!lastSegment(url, segments) || !segments.back().removeQueryItem(key))
        return false;
    return toString(segments, result);
}

bool PkgUrl::removeQueryItem(const QString& key)
{
    return removeQueryItem(m_text, key, m_text);
}

bool PkgUrl::removeDependency()
{
    return removeQueryItem(dependencyKey());
}

bool PkgUrl::removeUid()
{
    return removeQueryItem(uidKey());
}

bool PkgUrl::removeUid(const QString& url, QString& result)
{
    return removeQueryItem(url, uidKey(), result);
}

bool PkgUrl::clearQuery()
{
    Segments segments;
    if (!lastSegment(m_text, segments))
        return false;
    segments.back().items.clear();
    return assign(segments);
}

// The key must directly follow the first "?" or a later "&", so "dependency" does not match inside
// "mydependency=3". The key is encoded to compare with URL text and the captured value is decoded.
bool PkgUrl::queryItemByPattern(const QString& url, const QString& key, QString& value)
{
    const QRegularExpression pattern(
        QStringLiteral("^[^\\?]*\\?(?:[^&]*&)*%1=([^&]*)").arg(QRegularExpression::escape(encodeText(key))));
    const QRegularExpressionMatch match = pattern.match(url);
    if (!match.hasMatch())
        return false;
    value = decodeText(match.captured(1));
    return true;
}

bool PkgUrl::isUnder(const QString& parent, const QString& url)
{
    const QRegularExpression pattern(
        QStringLiteral("^%1(/[^\\?]*)?(\\?.*)?$").arg(QRegularExpression::escape(parent)),
        QRegularExpression::DotMatchesEverythingOption);
    return pattern.match(url).hasMatch();
}

bool PkgUrl::isSameOrUnder(const QString& parent, const QString& url)
{
    // The parent's dependency would sit in the middle of the prefix, as the item is held by the
    // last segment. It is taken out for the path test and compared separately below.
    PkgUrl bare(parent);
    bare.removeDependency();
    if (!isUnder(bare.text(), url))
        return false;
    QString urlDependency;
    QString parentDependency;
    queryItemByPattern(url, dependencyKey(), urlDependency);
    queryItemByPattern(parent, dependencyKey(), parentDependency);
    // Both strings stay empty when neither URL has the item, which counts as equal. With the same
    // path, dependency 3 does not match dependency 4.
    return urlDependency == parentDependency;
}

bool PkgUrl::rebase(const QString& oldParent, const QString& newParent, QString& url)
{
    if (!isSameOrUnder(oldParent, url))
        return false;
    PkgUrl oldBare(oldParent);
    oldBare.removeDependency();
    PkgUrl newBare(newParent);
    newBare.removeDependency();
    url.replace(oldBare.text(), newBare.text(), Qt::CaseSensitive);
    return true;
}

bool PkgUrl::lastSegmentHasQuery(const QString& url)
{
    const int question = url.lastIndexOf(QLatin1Char('?'));
    return question >= 0 && url.indexOf(QLatin1Char('/'), question) < 0;
}

bool PkgUrl::isValidSegmentName(const QString& candidate)
{
    return !candidate.isEmpty() && !candidate.contains(QLatin1String("?&#"));
}

// Writes name only after the candidate passes, so a refused one leaves the old name in place.
bool PkgUrl::setSegmentName(QString& name, const QString& candidate)
{
    if (!isValidSegmentName(candidate))
        return false;
    name = candidate;
    return true;
}

} // namespace Tev::VGRDataControl
