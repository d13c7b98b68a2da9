/*
 * Decodes serialized baking options layer by layer: a QDataStream with a version and a map, in
 * that map a byte array holding a second such stream for the dialog state, and in that state a
 * list of converter maps. upgradeDialogState first brings the state to one layout, and only then
 * does readConverterEntries turn it into records, so the reading code knows just the newest key
 * names and types. A field whose value has an unexpected type generally keeps its default, while a
 * converter without an identifier or converter id is dropped as a whole.
 */
#include "vgrdatacontrol/updaters/BakingOptions.h"

#include "core/urls/UrlUtils.h"
#include "vgrdatacontrol/reading/BoundedVariantReader.h"

#include <QSize>
#include <QStringList>
#include <QUrl>

namespace Tev::VGRDataControl {

namespace {

// Compares the exact stored type and allows no conversion: a QVariant holding the text "5" does
// not pass as QMetaType::Int, although toInt would read it.
bool hasType(const QVariant& value, int type)
{
    return value.isValid() && value.userType() == type;
}

// The first item of each layout is the stream version of what follows.
bool readStreamVersion(QDataStream& stream, BoundedVariantReader& reader)
{
    qint32 version = 0;
    if (!reader.readInt(version))
        return false;
    // QDataStream decodes by this version, so it has to be set before anything after the first
    // item is read.
    stream.setVersion(version);
    return true;
}

// Replaces each converter's text path by a URL under resourceFileUrl, the key that
// readConverterEntry looks at. An empty path is removed without leaving a URL, and list elements
// that are not maps are lost.
void upgradeToVersion2(QVariantMap& state)
{
    const QVariant converters = state.value(QStringLiteral("converters"));
    if (!hasType(converters, QMetaType::QVariantList))
        return;
    QVariantList upgraded;
    for (const QVariant& element : converters.toList()) {
        if (!hasType(element, QMetaType::QVariantMap))
            continue;
        QVariantMap converter = element.toMap();
        const QVariant path = converter.value(QStringLiteral("resourceFilePath"));
        if (hasType(path, QMetaType::QString)) {
            const QString text = path.toString();
            if (!text.isEmpty())
                converter.insert(QStringLiteral("resourceFileUrl"),
                                 QUrl(Tev::Core::UrlUtils::upperCaseDriveLetter(text), QUrl::TolerantMode));
            converter.remove(QStringLiteral("resourceFilePath"));
        }
        upgraded.append(converter);
    }
    state.insert(QStringLiteral("converters"), upgraded);
}

// Turns the integer output size into a square QSize after adding 5, so a stored 6 becomes 11 by
// 11. An element that is not a map becomes one with empty properties, which readConverterEntry
// later refuses for want of an identifier.
void upgradeToVersion3(QVariantMap& state)
{
    QVariantList upgraded;
    for (const QVariant& element : state.value(QStringLiteral("converters")).toList()) {
        QVariantMap converter = hasType(element, QMetaType::QVariantMap) ? element.toMap() : QVariantMap();
        QVariantMap properties = converter.value(QStringLiteral("properties")).toMap();
        const QString outputSize = QStringLiteral("AbstractMapBaker.OutputSize");
        if (properties.contains(outputSize)) {
            const int side = properties.value(outputSize).toInt() + 5;
            properties.insert(outputSize, QSize(side, side));
        }
        converter.insert(QStringLiteral("properties"), properties);
        upgraded.append(converter);
    }
    state.insert(QStringLiteral("converters"), upgraded);
}

// Gives the local path of a file URL and the plain text of a URL without a scheme; with another
// scheme the result is empty.
QString resourceLocation(const QUrl& url)
{
    if (url.isEmpty())
        return QString();
    if (url.scheme() == QLatin1String("file"))
        return url.toLocalFile();
    if (url.scheme().isEmpty())
        return url.toString();
    return QString();
}

QString fixedPackageUrl(const QString& text)
{
    if (text.startsWith(QLatin1String("pkg://")) && !text.startsWith(QLatin1String("pkg:///")))
        return QStringLiteral("pkg:///") + text.mid(6);
    return text;
}

std::unique_ptr<BakingConverterEntry> readConverterEntry(const QVariantMap& map)
{
    auto entry = std::make_unique<BakingConverterEntry>();
    // Calls store only for a value of exactly the given type, so an absent or differently typed
    // key leaves the record's default.
    const auto take = [&map](const char* key, int type, auto&& store) {
        const QVariant value = map.value(QString::fromLatin1(key));
        if (hasType(value, type))
            store(value);
    };
    take("identifier", QMetaType::QString, [&](const QVariant& v) { entry->identifier = v.toString(); });
    if (entry->identifier.isEmpty())
        return nullptr;
    take("meshConverterID", QMetaType::QByteArray, [&](const QVariant& v) { entry->converterId = v.toByteArray(); });
    if (entry->converterId.isEmpty())
        return nullptr;
    take("resourceName", QMetaType::QString, [&](const QVariant& v) { entry->resourceName = v.toString(); });
    take("resourceFileUrl", QMetaType::QUrl, [&](const QVariant& v) { entry->resourceLocation = resourceLocation(v.toUrl()); });
    take("format", QMetaType::QString, [&](const QVariant& v) { entry->format = v.toString(); });
    take("inSubFolder", QMetaType::Bool, [&](const QVariant& v) { entry->inSubFolder = v.toBool(); });
    take("overrideOutputFileParams", QMetaType::Bool, [&](const QVariant& v) { entry->overrideOutputFile = v.toBool(); });
    take("overrideParamsCommonToAllBakers", QMetaType::Bool, [&](const QVariant& v) { entry->overrideCommon = v.toBool(); });
    take("overrideBakersParams", QMetaType::Bool, [&](const QVariant& v) { entry->overrideBakers = v.toBool(); });
    take("overrideSpecificBakerParams", QMetaType::Bool, [&](const QVariant& v) { entry->overrideSpecific = v.toBool(); });
    const QVariant method = map.value(QStringLiteral("resourceMethod"));
    bool isInteger = false;
    // Unlike the fields above, this one takes whatever toInt can convert, for example the text
    // "2"; a failed conversion leaves resourceMethod at 0.
    const int number = method.isValid() ? method.toInt(&isInteger) : 0;
    if (isInteger)
        entry->resourceMethod = number;
    take("isSelected", QMetaType::Bool, [&](const QVariant& v) { entry->selected = v.toBool(); });
    take("properties", QMetaType::QVariantMap, [&](const QVariant& v) {
        entry->properties = v.toMap();
        fixPropertyPackageUrls(entry->properties);
    });
    return entry;
}

} // namespace

QVariantMap upgradeDialogState(QVariantMap state)
{
    const QVariant version = state.value(QStringLiteral("version"));
    if (!hasType(version, QMetaType::Int))
        return state;
    const int from = version.toInt();
    // The steps run in ascending order: a version 1 state goes through both, a version 2 state
    // through the second only, and a later one is merely stamped 4. The second step relies on the
    // first having run for old states.
    if (from < 2)
        upgradeToVersion2(state);
    if (from < 3)
        upgradeToVersion3(state);
    state.insert(QStringLiteral("version"), 4);
    return state;
}

BakingConverterEntries readConverterEntries(const QVariantMap& dialogState)
{
    BakingConverterEntries entries;
    const QVariantMap state = upgradeDialogState(dialogState);
    const QVariant converters = state.value(QStringLiteral("converters"));
    if (!hasType(converters, QMetaType::QVariantList))
        return entries;
    for (const QVariant& element : converters.toList()) {
        if (!hasType(element, QMetaType::QVariantMap))
            continue;
        // A refused entry is left out, so the result holds no null pointers and its users may
        // dereference them unchecked.
        if (auto entry = readConverterEntry(element.toMap()))
            entries.push_back(std::move(entry));
    }
    return entries;
}

// Rebuilds the map with package URLs repaired in texts and text lists. Invalid and null values are
// dropped, so a later lookup of such a key finds nothing, as if it had not been stored.
void fixPropertyPackageUrls(QVariantMap& properties)
{
    QVariantMap fixed;
    for (auto it = properties.cbegin(); it != properties.cend(); ++it) {
        const QVariant& value = it.value();
        if (!value.isValid() || value.isNull())
            continue;
        if (value.userType() == QMetaType::QString) {
            fixed.insert(it.key(), fixedPackageUrl(value.toString()));
        } else if (value.userType() == QMetaType::QStringList) {
            QStringList texts = value.toStringList();
            for (QString& text : texts)
                text = fixedPackageUrl(text);
            fixed.insert(it.key(), texts);
        } else {
            fixed.insert(it.key(), value);
        }
    }
    properties = fixed;
}

bool isDetailMeshConverter(const BakingConverterEntry& entry)
{
    static const char* const ids[] = {
        "BakerMeshConverterGLMapBakerManager.HeightFromDetail",
        "BakerMeshConverterGLMapBakerManager.NormalFromDetail",
        "BakerMeshConverterGLMapBakerManager.ColorFromDetail",
        "BakerMeshConverterGLMapBakerManager.AOFromDetail",
        "BakerMeshConverterGLMapBakerManager.BentNormalsFromDetail",
        "BakerMeshConverterGLMapBakerManager.MaskFromDetail",
        "BakerMeshConverterGLMapBakerManager.ThicknessFromDetail",
        "BakerMeshConverterGLMapBakerManager.TextureFromDetail",
        "BakerMeshConverterGLMapBakerManager.PositionFromDetail",
        "BakerMeshConverterGLMapBakerManager.CurvatureFromDetail",
    };
    for (const char* id : ids) {
        if (entry.converterId == id)
            return true;
    }
    return false;
}

BakingSceneOptions readBakingSceneOptions(const QByteArray& bytes)
{
    BakingSceneOptions options;
    QDataStream stream(bytes);
    BoundedVariantReader reader(stream);
    QVariantMap scene;
    if (!readStreamVersion(stream, reader) || !reader.readMap(scene))
        return options;
    const QVariant format = scene.value(QStringLiteral("format"));
    if (hasType(format, QMetaType::Int))
        options.format = format.toInt();
    const QVariant version = scene.value(QStringLiteral("version"));
    if (hasType(version, QMetaType::Int))
        options.version = version.toInt();
    if (scene.contains(QStringLiteral("resourcePath")))
        options.resourcePath = scene.value(QStringLiteral("resourcePath")).toString();
    const QVariant dialogState = scene.value(QStringLiteral("dialogState"));
    if (!hasType(dialogState, QMetaType::QByteArray))
        return options;
    QDataStream inner(dialogState.toByteArray());
    BoundedVariantReader innerReader(inner);
    QVariantMap state;
    // The inner stream carries its own version, hence the second reader. If it does not decode,
    // the format, version and resource path read so far are still returned, with no converters.
    if (!readStreamVersion(inner, innerReader) || !innerReader.readMap(state))
        return options;
    options.converters = readConverterEntries(state);
    return options;
}

QString readBakingConverterId(const QByteArray& base64)
{
    QDataStream stream(QByteArray::fromBase64(base64));
    BoundedVariantReader reader(stream);
    QString ignoredText;
    qint32 ignoredNumber = 0;
    QByteArray id;
    // These fields have no names, only an order: version, text, number, id. The text and the
    // number are read just to move the stream on to the id, and the first failure ends the
    // reading.
    if (!readStreamVersion(stream, reader) || !reader.readString(ignoredText) || !reader.readInt(ignoredNumber) ||
        !reader.readBytes(id))
        return QString();
    return QString::fromUtf8(id);
}

} // namespace Tev::VGRDataControl
