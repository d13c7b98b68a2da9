/*
 * Turns a type code into text by searching one constant table from the top. Both public functions
 * share that search; one returns the fixed name, the other the translated label. A code without a
 * row gets the same translated fallback from either.
 */
#include "vgrdata/library/TypeEnum.h"

#include <QObject>

namespace Tev::VGRData::Desc {

namespace {

struct TypeText {
    uint32_t code;
    const char* name;
    const char* label;
};

// The macro only marks the labels for translation; its "QObject" context must match the later
// QObject::tr call.
constexpr TypeText kTypeTexts[] = {
    {Type::COLOR, "COLOR", QT_TRANSLATE_NOOP("QObject", "Color")},
    {Type::GRAYSCALE, "GRAYSCALE", QT_TRANSLATE_NOOP("QObject", "Grayscale")},
    {Type::BOOLEAN, "BOOLEAN", QT_TRANSLATE_NOOP("QObject", "Boolean")},
    {Type::INTEGER1, "INTEGER1", QT_TRANSLATE_NOOP("QObject", "Integer 1")},
    {Type::INTEGER2, "INTEGER2", QT_TRANSLATE_NOOP("QObject", "Integer 2")},
    {Type::INTEGER3, "INTEGER3", QT_TRANSLATE_NOOP("QObject", "Integer 3")},
    {Type::INTEGER4, "INTEGER4", QT_TRANSLATE_NOOP("QObject", "Integer 4")},
    {Type::FLOAT1, "FLOAT1", QT_TRANSLATE_NOOP("QObject", "Float 1")},
    {Type::FLOAT2, "FLOAT2", QT_TRANSLATE_NOOP("QObject", "Float 2")},
    {Type::FLOAT3, "FLOAT3", QT_TRANSLATE_NOOP("QObject", "Float 3")},
    {Type::FLOAT4, "FLOAT4", QT_TRANSLATE_NOOP("QObject", "Float 4")},
    {Type::STRING, "STRING", QT_TRANSLATE_NOOP("QObject", "String")},
};

const TypeText* findTypeText(uint32_t code)
{
    for (const TypeText& text : kTypeTexts) {
        // Compares whole codes, not bits: IMAGE (0x3) matches neither COLOR (0x1) nor GRAYSCALE
        // (0x2), so it yields null.
        if (text.code == code)
            return &text;
    }
    return nullptr;
}

} // namespace

QString typeName(uint32_t code)
{
    if (const TypeText* text = findTypeText(code))
        return QString::fromLatin1(text->name);
    return QObject::tr("Unknown type");
}

QString typeLabel(uint32_t code)
{
    if (const TypeText* text = findTypeText(code))
        return QObject::tr(text->label);
    return QObject::tr("Unknown type");
}

} // namespace Tev::VGRData::Desc
