#include "vgrdatacontrol/utilities/Identifiers.h"

#include "vgrdata/content/Package.h"
#include "vgrdatacontrol/utilities/ObjectUrls.h"
#include "vgrdatacontrol/packages/PackageUidsDictionary.h"
#include "vgrdatacontrol/packages/PkgUrl.h"

#include <QDateTime>

#include <atomic>

namespace Tev::VGRDataControl {

namespace {

// Shared by every uid generator of the program; never saved.
std::atomic<unsigned int> g_uidCounter{4087006863u};

UidClock& uidClock()
{
    static UidClock clock;
    return clock;
}

std::int64_t now()
{
    const UidClock& clock = uidClock();
    return clock ? clock() : QDateTime::currentSecsSinceEpoch();
}

} // namespace

void setUidClock(UidClock clock) { uidClock() = std::move(clock); }

void setUidCounter(unsigned int value) { g_uidCounter.store(value); }

unsigned int nextUidSeed()
{
    const auto time = static_cast<unsigned int>(static_cast<std::uint64_t>(now()) & 0xFFFFFFFFu);
    return time + g_uidCounter.fetch_add(1);
}

unsigned int drawUid(const UidTakenTest& taken)
{
    unsigned int uid = nextUidSeed();
    while (taken(uid) || uid == 0)
        uid += nextUidSeed() & 0xFFu;
    return uid;
}

unsigned int generateUid(Tev::Data::BaseObject* object)
{
    PackageUidsDictionary* dictionary = PackageUidsDictionary::fromObject(object);
    return drawUid([dictionary](unsigned int uid) { return dictionary && dictionary->contains(uid); });
}

const QString& identifierSymbols()
{
    static const QString symbols = QStringLiteral("_[]{}-+^@=%,!");
    return symbols;
}

QString sanitizeIdentifier(const QString& text)
{
    QString result = text;
    for (QChar& unit : result) {
        if (unit.isSurrogate() || !(unit.isLetterOrNumber() || identifierSymbols().contains(unit)))
            unit = QLatin1Char('_');
    }
    return result;
}

QString cleanIdentifier(const QString& name, const QString& fallback, const NameExistsTest& nameExists)
{
    QString result = sanitizeIdentifier(name);
    if (result.isEmpty())
        result = fallback;
    if (nameExists(result))
        result = makeUniqueName(result, nameExists);
    return result;
}

QString makeUniqueName(const QString& name, const NameExistsTest& nameExists)
{
    if (!nameExists)
        throw std::bad_function_call();
    QString base = name;
    unsigned int n = 1;
    const int underscore = name.lastIndexOf(QLatin1Char('_'));
    if (underscore >= 0) {
        bool ok = false;
        const unsigned int number = name.mid(underscore + 1).toUInt(&ok, 10);
        if (ok) {
            base = name.left(underscore);
            n = number;
        }
    }
    QString candidate;
    do {
        candidate = base + QLatin1Char('_') + QString::number(n);
        ++n;
    } while (nameExists(candidate));
    return candidate;
}

QString uniqueIdentifier(const ObjectBox& parent, const QString& wanted, const ObjectBox& self)
{
    if (wanted.isEmpty())
        return {};
    const QString clean = sanitizeIdentifier(wanted);
    QString base = clean;
    int n = 1;
    const int underscore = clean.lastIndexOf(QLatin1Char('_'));
    if (underscore >= 0) {
        bool ok = false;
        const int number = clean.mid(underscore + 1).toInt(&ok, 10);
        if (ok) {
            base = clean.left(underscore);
            n = number;
        }
    }
    if (!parent || !Tev::Data::findAncestor<Tev::VGRData::Content::Package>(parent.get()))
        return {};
    PkgUrl::Segments segments;
    PkgUrl::parse(urlOfObject(parent), segments);
    PkgUrl::Segment added;
    if (!segments.empty())
        std::swap(added.items, segments.back().items);
    segments.push_back(added);

    QString candidate = clean;
    for (;;) {
        segments.back().name = candidate;
        QString url;
        PkgUrl::toString(segments, url);
        Tev::Data::BaseObject* named = objectOfUrl(url);
        if (!named || named == self.get())
            return candidate;
        candidate = QStringLiteral("%1_%2").arg(base).arg(n);
        ++n;
    }
}

QString uniqueIdentifierInPackage(const ObjectBox& object, const QString& wanted)
{
    if (dynamic_cast<Tev::VGRData::Content::Package*>(object.get()))
        return sanitizeIdentifier(wanted);
    return uniqueIdentifier(object ? object->parent() : nullptr, wanted, object);
}

namespace {

const std::string* identifierOf(Tev::Data::BaseObject& object)
{
    const std::string* identifier = nullptr;
    object.forEachChild([&identifier](Tev::Data::BaseObject* child) {
        if (child->meta().name != QLatin1String("identifier"))
            return false;
        if (auto* attribute = dynamic_cast<Tev::Data::Attribute<std::string>*>(child))
            identifier = &attribute->value();
        return true;
    });
    return identifier;
}

} // namespace

QString uniqueIdentifierAmongSiblings(const ObjectBox& object, const QString& wanted)
{
    const QString inPackage = uniqueIdentifierInPackage(object, wanted);
    auto* list = object ? dynamic_cast<Tev::Data::ContainerListBase*>(object->parent()) : nullptr;
    if (inPackage.isEmpty() || !list)
        return inPackage;
    const NameExistsTest taken = [&object, list](QString& name) {
        const std::string text = name.toStdString();
        for (std::size_t index = 0; index < list->count(); ++index) {
            Tev::Data::BaseObject* sibling = list->at(index);
            const std::string* identifier = sibling == object.get() ? nullptr : identifierOf(*sibling);
            if (identifier && *identifier == text)
                return true;
        }
        return uniqueIdentifierInPackage(object, name) != name;
    };
    QString candidate = inPackage;
    return taken(candidate) ? makeUniqueName(candidate, taken) : candidate;
}

int checkIdentifier(const ObjectBox& object, const QString& wanted)
{
    if (wanted.isEmpty())
        return 2;
    const QString given = uniqueIdentifierInPackage(object, wanted);
    if (given.isEmpty())
        return 2;
    return given == wanted ? 0 : 1;
}

} // namespace Tev::VGRDataControl
