/*
 * Turns a font identifier into a loaded font in two stages: the identifier is split into family
 * and style and looked up in the font database, and only on a miss is the family read as a package
 * URL whose resource bytes are added to the database. The database and the packages list are both
 * found through the components table, and a missing one gives null or an empty result, not an
 * error. The rest prepares text for rendering, as code units and as block sizes.
 */
#include "vgrdatacontrol/resources/FontLookup.h"

#include "vgrdatacontrol/packages/PackagesListManager.h"
#include "vgrdatacontrol/packages/PkgUrl.h"
#include "vgrdatacontrol/resources/ResourceListener.h"
#include "vgrdatacontrol/resources/ResourceResolver.h"

#include "core/components/ComponentsTable.h"
#include "image/font/FontDatabase.h"
#include "vgrdata/content/Package.h"

#include <algorithm>

namespace Tev::VGRDataControl {

namespace Content = Tev::VGRData::Content;

QSharedPointer<Tev::Font::FontDatabase> fontDatabase()
{
    return Tev::Core::firstComponent<Tev::Font::FontDatabase>();
}

// An empty style leaves out the separator, and splitFontId then reads "Regular": ("Serif", "")
// becomes "Serif" and comes back as ("Serif", "Regular").
QString makeFontId(const QString& family, const QString& style)
{
    return style.isEmpty() ? family : family + QLatin1Char('|') + style;
}

void splitFontId(const QString& identifier, QString& family, QString& style)
{
    // Searching from the end lets a family contain the separator itself: "a|b|Bold" splits into
    // "a|b" and "Bold".
    int at = identifier.lastIndexOf(QLatin1Char('|'));
    if (at < 0)
        at = identifier.indexOf(QChar(0x1F));
    if (at < 0) {
        family = identifier;
        style = QStringLiteral("Regular");
        return;
    }
    // A separator with nothing after it gives an empty style, not "Regular".
    family = identifier.left(at);
    style = identifier.mid(at + 1);
}

QString defaultFontFamily()
{
    const QSharedPointer<Tev::Font::FontDatabase> database = fontDatabase();
    if (!database)
        return QString();
    const QStringList families = database->families();
    // The smallest name is taken so that the answer does not depend on the order in which the
    // database lists its families. QString compares case-sensitively, so "Zeta" comes before
    // "alpha".
    return families.isEmpty() ? QString() : *std::min_element(families.begin(), families.end());
}

Tev::Data::BaseObject* objectFromPackageUrl(const QUrl& url)
{
    const QSharedPointer<PackagesListManager> manager = Tev::Core::firstComponent<PackagesListManager>();
    if (!manager || !manager->packagesList() || url.isEmpty())
        return nullptr;
    const PkgUrl::ObjectRefs found = PkgUrl::resolve(manager->packagesList(), url.toString());
    // If the URL resolves to several objects, the first one is used.
    return found.empty() ? nullptr : found.front().get();
}

stbtt_fontinfo* findFont(Tev::Font::FontDatabase* database, const QString& identifier)
{
    if (!database || identifier.isEmpty())
        return nullptr;
    QString family;
    QString style;
    splitFontId(identifier, family, style);
    if (stbtt_fontinfo* known = database->font(family, style))
        return known;
    // An ordinary family name that resolves to no package object ends here as null, because
    // dynamic_cast passes null through.
    auto* resource = dynamic_cast<Content::Resource*>(objectFromPackageUrl(QUrl(family, QUrl::TolerantMode)));
    // A resource that has been taken out of its document may still exist as an object, but must
    // not supply a font.
    if (!resource || !resource->isAttachedToRoot())
        return nullptr;
    ResourceListener* listener = ResourceListener::fromResource(ResourceListener::ResourceBox(resource));
    ResourceResolver* resolver = listener ? resourceResolverOf(listener->resolver(ResourceContext::firstUvTile()))
                                          : nullptr;
    if (!resolver)
        return nullptr;
    // The database checks the font's tables against its bytes before it
    // registers anything; a refused font is simply not found.
    return database->addFont(family, resolver->data());
}

stbtt_fontinfo* findFontById(const QString& identifier)
{
    // The temporary shared pointer keeps the database alive until the call returns.
    return findFont(fontDatabase().data(), identifier);
}

void textBlockSize(const QFontMetrics& metrics, const QString& text, int& width, int& height)
{
    // Splitting keeps empty parts, so a trailing line break counts as a line: with a line spacing
    // of 14, "ab\n" is 28 high.
    const QStringList lines = text.split(QLatin1Char('\n'));
    width = 0;
    for (const QString& line : lines)
        width = std::max(width, metrics.boundingRect(line).width());
    height = metrics.lineSpacing() * lines.size();
    if (height == 0)
        height = metrics.lineSpacing();
    // Text without visible extent still gets one pixel, so the block never has zero width.
    if (width == 0)
        width = 1;
}

void measureText(const stbtt_fontinfo* font, float pixelHeight, int alignment, const std::vector<uint32_t>& codeUnits,
                 float& left, float& top, float& width, float& height)
{
    Tev::Font::measureText(font, pixelHeight, alignment, codeUnits.data(), static_cast<int>(codeUnits.size()), left, top,
                           width, height);
}

std::vector<uint32_t> toCodeUnits(const QString& text)
{
    std::vector<uint32_t> units;
    units.reserve(static_cast<std::size_t>(text.size()));
    // These are UTF-16 units, not code points: U+1F600 becomes the two entries 0xD83D and 0xDE00.
    for (const QChar unit : text)
        units.push_back(unit.unicode());
    return units;
}

std::vector<uint32_t> toCodeUnits(const std::string& text)
{
    return toCodeUnits(QString::fromStdString(text));
}

} // namespace Tev::VGRDataControl
