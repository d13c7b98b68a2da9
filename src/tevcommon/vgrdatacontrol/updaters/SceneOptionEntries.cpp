/*
 * Turns a map of scene settings into a flat map of readable texts in two passes. The first pass,
 * sceneValueTexts, gives each entry a text and keeps its key; the second, flattenSceneEntries,
 * folds numbered groups such as name plus value into one entry keyed by the item's name. The
 * second pass looks up siblings by key in the complete output of the first, so the passes can't be
 * merged into one loop over a half-built map. Both passes share formatValueList for the typed
 * vector texts.
 */
#include "vgrdatacontrol/updaters/SceneOptionEntries.h"

namespace Tev::VGRDataControl::SceneOptionEntries {

namespace {

QStringList itemTexts(const QVariantList& list)
{
    QStringList texts;
    for (const QVariant& item : list)
        texts.append(item.toString());
    return texts;
}

QString booleanText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// The map's own "type" number selects the form. A missing type reads as 0 and so gives a boolean
// text, while a number above 5 gives an empty text.
QString postEffectValueText(const QVariantMap& value)
{
    const QVariant inner = value.value(QStringLiteral("value"));
    switch (value.value(QStringLiteral("type")).toUInt()) {
    case 0:
        return booleanText(inner.toBool());
    case 1:
    case 2:
    case 3:
        return inner.toString();
    case 4:
        return formatValueList(itemTexts(inner.toList()), QStringLiteral("int"), true);
    case 5:
        return formatValueList(itemTexts(inner.toList()), QStringLiteral("float"), true);
    default:
        return QString();
    }
}

QString materialValueText(const QVariantList& list)
{
    if (list.isEmpty())
        return QString();
    // The first item decides the type for the whole list, and the later items are not checked
    // against it. A list of several booleans has no text form and gives an empty text.
    const int type = list.first().userType();
    if (type == QMetaType::Bool)
        return list.size() == 1 ? booleanText(list.first().toBool()) : QString();
    QString name;
    if (type == QMetaType::Int)
        name = QStringLiteral("int");
    else if (type == QMetaType::Double || type == QMetaType::Float)
        name = QStringLiteral("float");
    else if (type != QMetaType::UInt)
        return QString();
    if (list.size() == 1)
        return list.first().toString();
    const QStringList texts = itemTexts(list);
    // Long lists whose size divides by three are written as triples, and the smallest such size is
    // 18. So 18 floats give a list of six float3 groups, while 15 or 20 floats go to
    // formatValueList and come out as one flat list.
    if (texts.size() < 17 || texts.size() % 3 != 0)
        return formatValueList(texts, name, true);
    QStringList groups;
    for (int index = 0; index + 2 < texts.size(); index += 3) {
        groups.append(name + QStringLiteral("3(") + texts.at(index) + QLatin1Char(',') + texts.at(index + 1) +
                      QLatin1Char(',') + texts.at(index + 2) + QLatin1Char(')'));
    }
    return QStringLiteral("list(") + groups.join(QLatin1Char(',')) + QLatin1Char(')');
}

// A text counts as true unless it is empty, "0" or "false" in any case.
bool enabledText(const TextMap& texts, const QString& key)
{
    if (!texts.contains(key))
        return false;
    const QString text = texts.value(key);
    return !text.isEmpty() && text != QLatin1String("0") && text.compare(QLatin1String("false"), Qt::CaseInsensitive) != 0;
}

bool endsWithAny(const QString& key, std::initializer_list<const char*> ends)
{
    for (const char* end : ends) {
        if (key.endsWith(QLatin1String(end)))
            return true;
    }
    return false;
}

// Types a semicolon-separated text by its number of parts. Three parts become a float3 whatever
// the key, as "0;1;0" gives "float3(0,1,0)"; two, four or sixteen parts are typed just for the key
// endings listed, and otherwise the text stays as it was.
QString componentText(const QString& key, const QString& text)
{
    // Empty parts are kept so that the count reflects the separators: "1;;2" still has three
    // parts.
    const QStringList parts = text.split(QLatin1Char(';'), Qt::KeepEmptyParts);
    switch (parts.size()) {
    case 3:
        return formatValueList(parts, QStringLiteral("float"), true);
    case 4:
        if (endsWithAny(key, {"/components/lighting/color", "/components/camera/clear_color",
                              "/components/display/ground/reflectivity"}))
            return formatValueList(parts, QStringLiteral("ColorRGBA"), false);
        return text;
    case 2:
        if (key.endsWith(QLatin1String("components/camera/resolution")))
            return formatValueList(parts, QStringLiteral("int"), true);
        return text;
    case 16:
        // The type name can be empty here because sixteen items take the list form, which doesn't
        // use it.
        if (key.endsWith(QLatin1String("components/location/local_transform")))
            return formatValueList(parts, QString(), true);
        return text;
    default:
        return text;
    }
}

} // namespace

QString formatValueList(const QStringList& items, const QString& typeName, bool withCount)
{
    const int count = items.size();
    if (count == 0)
        return QString();
    if (count == 1)
        return items.first();
    // From five items on, the type name and count are dropped: five ints give "list(1,2,3,4,5)",
    // but three give "int3(1,2,3)". This test has to come before the typed form below.
    if (count >= 5)
        return QStringLiteral("list(") + items.join(QLatin1Char(',')) + QLatin1Char(')');
    const QString head = typeName + (withCount ? QString::number(count) : QString());
    if (head.isEmpty())
        return items.join(QLatin1Char(','));
    return head + QLatin1Char('(') + items.join(QLatin1Char(',')) + QLatin1Char(')');
}

// Names an entry after its item and fetches the item's value. For key "a/parameters/3/name" with
// text "gamma" and sibling "value", the result is the key "a/parameters/gamma" with the text
// stored at "a/parameters/3/value". A missing sibling gives an empty text.
QPair<QString, QString> siblingEntry(const TextMap& texts, const QString& key, const QString& text,
                                     const QString& siblingName)
{
    const QString parent = key.left(key.lastIndexOf(QLatin1Char('/')));
    const QString grandparent = parent.left(parent.lastIndexOf(QLatin1Char('/')));
    return {grandparent + QLatin1Char('/') + text, texts.value(parent + QLatin1Char('/') + siblingName)};
}

TextMap sceneValueTexts(const QVariantMap& map)
{
    TextMap texts;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const QString& key = it.key();
        const QVariant& value = it.value();
        QString text = value.toString();
        // Maps and lists have no plain string form, so an empty text is the sign to try the typed
        // one. An entry that fits neither pattern is still inserted, with its empty text.
        if (text.isEmpty() && value.userType() == QMetaType::QVariantMap &&
            key.contains(QLatin1String("/post_effect/parameters/")) && key.endsWith(QLatin1String("/value")))
            text = postEffectValueText(value.toMap());
        if (text.isEmpty() && value.userType() == QMetaType::QVariantList &&
            key.contains(QLatin1String("/material/parameters/")) && key.endsWith(QLatin1String("/value")))
            text = materialValueText(value.toList());
        texts.insert(key, text);
    }
    return texts;
}

// Siblings are read from the input and not from the result, so it doesn't matter that their own
// entries are skipped. When two items of a group share a name they fold to the same key, and the
// one later in key order wins; that order is textual, so item 10 comes before item 2.
TextMap flattenSceneEntries(const TextMap& texts)
{
    TextMap result;
    for (auto it = texts.cbegin(); it != texts.cend(); ++it) {
        QString key = it.key();
        QString text = it.value();
        if (key.startsWith(QLatin1String("database/scene/entities")) && key.contains(QLatin1String("/components/"))) {
            text = componentText(key, text);
        } else if (key.contains(QLatin1String("/scene_textures/"))) {
            if (key.endsWith(QLatin1String("/usage_name"))) {
                if (text != QLatin1String("environment") && text != QLatin1String("panorama"))
                    continue;
                const auto [sibling, name] = siblingEntry(texts, key, text, QStringLiteral("texture_name"));
                if (name.isEmpty())
                    continue;
                // Has to be built before key is overwritten below. Cutting just the last word
                // keeps the slash, so ".../0/usage_name" leads to ".../0/is_enabled".
                const QString enabledKey = key.left(key.size() - int(qstrlen("usage_name"))) + QStringLiteral("is_enabled");
                key = sibling;
                // An enabled environment texture called "studio" becomes "1|studio" under
                // ".../scene_textures/environment". A missing is_enabled entry counts as disabled
                // and gives "0|studio".
                text = (enabledText(texts, enabledKey) ? QStringLiteral("1|") : QStringLiteral("0|")) + name;
            } else if (endsWithAny(key, {"/is_enabled", "/texture_name", "/scene_textures/size"})) {
                continue;
            }
        } else if (key.contains(QLatin1String("/sampler_assignation_table/"))) {
            if (key.endsWith(QLatin1String("/sampler_usage_name"))) {
                const auto entry = siblingEntry(texts, key, text, QStringLiteral("texture_name"));
                key = entry.first;
                text = entry.second;
            } else if (endsWithAny(key, {"/texture_name", "/sampler_assignation_table/size"})) {
                continue;
            }
        }
        // Tests the key as the branches above left it, so a key folded there can still be handled
        // here. The first condition is implied by the other three and spares them for unrelated
        // keys.
        if (key.contains(QLatin1String("/parameters/")) &&
            (key.contains(QLatin1String("/material/parameters/")) ||
             key.contains(QLatin1String("/post_effect/parameters/")) ||
             key.contains(QLatin1String("/iray/scene/parameters/")))) {
            if (endsWithAny(key, {"/name", "/id"})) {
                const auto entry = siblingEntry(texts, key, text, QStringLiteral("value"));
                key = entry.first;
                text = entry.second;
            } else if (endsWithAny(key, {"/value", "/parameters/size"})) {
                // The values were already carried over by their name or id entry, so they are
                // dropped here together with the group's size. A value with neither sibling is
                // therefore lost.
                continue;
            }
        }
        if (key.contains(QLatin1String("/metadata/"))) {
            if (key.endsWith(QLatin1String("/key"))) {
                const auto entry = siblingEntry(texts, key, text, QStringLiteral("value"));
                key = entry.first;
                text = entry.second;
            } else if (endsWithAny(key, {"/value", "/value_type", "/metadata/size"})) {
                // The value type is dropped with the rest, so just the text of a metadata value
                // survives.
                continue;
            }
        }
        result.insert(key, text);
    }
    return result;
}

TextMap sceneOptionEntries(const QVariantMap& map)
{
    return flattenSceneEntries(sceneValueTexts(map));
}

} // namespace Tev::VGRDataControl::SceneOptionEntries
