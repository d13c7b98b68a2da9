/*
 * Presents the functions of the function library as catalogue entries that store no more than an
 * id and a type number. Label, category, help and connectors are looked up afresh through
 * description() on each call, while extra search words, category colours and icon file names come
 * from fixed tables in this code. The number travels in the id under "uid", so the factory can
 * rebuild an entry from its id alone, without asking the library. When the library is absent or
 * does not know the type, the entry still exists, but its texts are empty and its plugin
 * description has no connectors.
 */
#include "vgrdatacontrol/catalogue/FuncGraphAtomic.h"

#include "vgrdata/library/Functions.h"
#include "vgrdatacontrol/component/DataDescAccessor.h"
#include "vgrdatacontrol/catalogue/IconCache.h"
#include "vgrdatacontrol/controllers/node/NodeController.h"

#include <QCoreApplication>
#include <QObject>

#include <map>

namespace Tev::VGRDataControl {

namespace Desc = Tev::VGRData::Desc;

namespace {

const char* const kFunctions = "Tev::VGRData::Desc::Functions";
constexpr unsigned int kDotFunctionType = 85;
// Left out of the listing in atomics() and without a row in the icon table; fromFunctionType()
// does not filter it.
constexpr unsigned int kInstanceFunctionType = 25;
constexpr unsigned int kGreySampler = 82;
constexpr unsigned int kColourSampler = 83;
// Compared as a whole value in connectorMask(), so a mask that combines this bit with others is
// passed on unchanged.
constexpr uint32_t kGenericType = 131072;

Desc::FunctionSPtr description(unsigned int type)
{
    // The accessor, its function table and the searched type can each be missing; all three cases
    // end in the same null, which callers test once.
    DataDescAccessor* accessor = DataDescAccessor::instance();
    Desc::Functions* functions = accessor ? accessor->functions() : nullptr;
    return functions ? functions->findByType(type) : nullptr;
}

const std::map<unsigned int, const char*>& iconFiles()
{
    // Not every number has a row: 25, 82 and 83 are among the gaps. icon() draws 82 and 83 itself
    // and gives a null icon for the other gaps, so a new type needs a row here to show a picture.
    static const std::map<unsigned int, const char*> files{
        {0, "fn_control_sequence.svg"},
        {1, "fn_control_ifelse.svg"},
        {4, "fn_variables_set.svg"},
        {5, "fn_variables_getboolean.svg"},
        {6, "fn_variables_getint.svg"},
        {7, "fn_variables_getint2.svg"},
        {8, "fn_variables_getint3.svg"},
        {9, "fn_variables_getint4.svg"},
        {10, "fn_variables_getfloat.svg"},
        {11, "fn_variables_getfloat2.svg"},
        {12, "fn_variables_getfloat3.svg"},
        {13, "fn_variables_getfloat4.svg"},
        {14, "fn_variables_getstring.svg"},
        {15, "fn_constant_string.svg"},
        {16, "fn_constant_boolean.svg"},
        {17, "fn_constant_integer.svg"},
        {18, "fn_constant_integer2.svg"},
        {19, "fn_constant_integer3.svg"},
        {20, "fn_constant_integer4.svg"},
        {21, "fn_constant_float.svg"},
        {22, "fn_constant_float2.svg"},
        {23, "fn_constant_float3.svg"},
        {24, "fn_constant_float4.svg"},
        {26, "fn_vector_vectofloat2.svg"},
        {27, "fn_vector_vectofloat3.svg"},
        {28, "fn_vector_vectofloat4.svg"},
        {29, "fn_vector_swizzlefloat1.svg"},
        {30, "fn_vector_swizzlefloat2.svg"},
        {31, "fn_vector_swizzlefloat3.svg"},
        {32, "fn_vector_swizzlefloat4.svg"},
        {33, "fn_vector_vectorint2.svg"},
        {34, "fn_vector_vectorint3.svg"},
        {35, "fn_vector_vectorint4.svg"},
        {36, "fn_vector_swizzleint1.svg"},
        {37, "fn_vector_swizzleint2.svg"},
        {38, "fn_vector_swizzleint3.svg"},
        {39, "fn_vector_swizzleint4.svg"},
        {40, "fn_cast_toint.svg"},
        {41, "fn_cast_toint2.svg"},
        {42, "fn_cast_toint3.svg"},
        {43, "fn_cast_toint4.svg"},
        {44, "fn_cast_tofloat.svg"},
        {45, "fn_cast_tofloat2.svg"},
        {46, "fn_cast_tofloat3.svg"},
        {47, "fn_cast_tofloat4.svg"},
        {48, "fn_operator_add.svg"},
        {49, "fn_operator_subtraction.svg"},
        {50, "fn_operator_multiplication.svg"},
        {51, "fn_operator_scalarmultiplication.svg"},
        {52, "fn_operator_division.svg"},
        {53, "fn_operator_negation.svg"},
        {54, "fn_operator_modulo.svg"},
        {55, "fn_operator_dotproduct.svg"},
        {57, "fn_logical_and.svg"},
        {58, "fn_logical_or.svg"},
        {59, "fn_logical_not.svg"},
        {60, "fn_comparison_equal.svg"},
        {61, "fn_comparison_notequal.svg"},
        {62, "fn_comparison_greater.svg"},
        {63, "fn_comparison_greaterorequal.svg"},
        {64, "fn_comparison_lower.svg"},
        {65, "fn_comparison_lowerorequal.svg"},
        {66, "fn_function_absolute.svg"},
        {67, "fn_function_floor.svg"},
        {68, "fn_function_ceil.svg"},
        {69, "fn_function_cosinus.svg"},
        {70, "fn_function_sinus.svg"},
        {71, "fn_function_squareroot.svg"},
        {72, "fn_function_logarithmic.svg"},
        {73, "fn_function_exponential.svg"},
        {74, "fn_function_2pow.svg"},
        {75, "fn_function_tangent.svg"},
        {76, "fn_function_arctangent2.svg"},
        {77, "fn_function_cartesian.svg"},
        {78, "fn_function_linearinterpolation.svg"},
        {79, "fn_function_min.svg"},
        {80, "fn_function_max.svg"},
        {81, "fn_function_random.svg"},
        {84, "fn_function_log2.svg"},
        {85, "passthrough.svg"},
    };
    return files;
}

QColor colourOfCategory(const QString& category)
{
    static const std::map<QString, QColor> colours{
        {QStringLiteral("Constant"), QColor(140, 212, 188)}, {QStringLiteral("Vector"), QColor(220, 180, 141)},
        {QStringLiteral("Variables"), QColor(177, 204, 133)}, {QStringLiteral("Samplers"), QColor(195, 174, 245)},
        {QStringLiteral("Cast"), QColor(207, 188, 136)},      {QStringLiteral("Operator"), QColor(64, 172, 185)},
        {QStringLiteral("Logical"), QColor(168, 123, 185)},   {QStringLiteral("Comparison"), QColor(182, 171, 83)},
        {QStringLiteral("Function"), QColor(117, 137, 188)},  {QStringLiteral("Control"), QColor(94, 188, 124)},
    };
    // The match is exact and case-sensitive, so "operator" or the empty category of an unknown
    // type ends in an invalid QColor.
    const auto it = colours.find(category);
    return it == colours.end() ? QColor() : it->second;
}

// The generic type stands for the description's first generic mask.
int connectorMask(const Desc::Function& function, uint32_t mask)
{
    // With templateTypes {16, 256}, a mask of 131072 becomes 16 while a mask of 256 stays 256. On
    // an empty templateTypes front() would be undefined, so the generic mask itself is returned.
    if (mask == kGenericType && !function.templateTypes.empty())
        return int(function.templateTypes.front());
    return int(mask);
}

} // namespace

// The base is constructed before m_functionType, so the type is read from the argument twice
// rather than from the member. Both reads must agree, because an entry rebuilt from the id takes
// its number from there. A null function counts as type 0.
FuncGraphAtomic::FuncGraphAtomic(const Desc::FunctionSPtr& function)
    : GraphAtomic(AtomicId::make(QStringLiteral("funcnode"), QStringLiteral("uid"),
                                 QString::number(function ? function->type : 0u))),
      m_functionType(function ? function->type : 0u)
{
}

// Keeps the id exactly as given and does not consult the library; a missing or malformed "uid"
// yields type 0.
FuncGraphAtomic::FuncGraphAtomic(const QString& id)
    : GraphAtomic(id), m_functionType(AtomicId::queryNumber(id, QStringLiteral("uid")))
{
}

GraphAtomicSPtr FuncGraphAtomic::fromFunctionType(int type)
{
    // The sign is tested before the cast, since -1 would otherwise turn into 4294967295 and be
    // searched as a type.
    const Desc::FunctionSPtr function = type >= 0 ? description(unsigned(type)) : nullptr;
    return function ? GraphAtomicSPtr(new FuncGraphAtomic(function)) : GraphAtomicSPtr();
}

QPair<QString, QString> FuncGraphAtomic::categoryAndLabel(int type)
{
    const Desc::FunctionSPtr function = type >= 0 ? description(unsigned(type)) : nullptr;
    if (!function)
        return {};
    // The library's label is the key of the translation, and the split works on the translated
    // text. "Operator/Add" gives {"Operator", "Add"}; "A/B/C" has three parts and gives the whole
    // text twice.
    const QString text = QCoreApplication::translate(kFunctions, function->label.toUtf8().constData());
    const QStringList parts = text.split(QLatin1Char('/'));
    if (parts.size() == 2)
        return {parts.at(0), parts.at(1)};
    return {text, text};
}

const QMap<unsigned int, QStringList>& FuncGraphAtomic::keywordTable()
{
    // Words may repeat between types: "-" belongs to 49 and 53, "*" to 50 and 51, so one search
    // word can lead to several functions. Symbols are plain literals; only the words passed to
    // tr() follow the language.
    static const QMap<unsigned int, QStringList> table{
        {1, {QStringLiteral("?")}},
        {48, {QStringLiteral("+")}},
        {49, {QStringLiteral("-"), QObject::tr("minus")}},
        {50, {QStringLiteral("*")}},
        {51, {QStringLiteral("*")}},
        {52, {QStringLiteral("/")}},
        {53, {QStringLiteral("-")}},
        {54, {QStringLiteral("%")}},
        {55, {QStringLiteral("."), QObject::tr("inner"), QStringLiteral("dot")}},
        {57, {QStringLiteral("&")}},
        {58, {QStringLiteral("||")}},
        {59, {QStringLiteral("!")}},
        {60, {QStringLiteral("==")}},
        {61, {QStringLiteral("!="), QStringLiteral("<>"), QObject::tr("different")}},
        {62, {QStringLiteral(">"), QObject::tr("larger")}},
        {63, {QStringLiteral(">="), QObject::tr("larger equal")}},
        {64, {QStringLiteral("<"), QObject::tr("less"), QObject::tr("smaller")}},
        {65, {QStringLiteral("<="), QObject::tr("less equal"), QObject::tr("smaller equal")}},
        {71, {QStringLiteral("sqrt")}},
        {72, {QStringLiteral("ln")}},
        {74, {QObject::tr("2pow")}},
        {76, {QStringLiteral("atan2"), QObject::tr("polar")}},
        {78, {QStringLiteral("lerp"), QStringLiteral("mix")}},
        {84, {QStringLiteral("log2")}},
    };
    return table;
}

QString FuncGraphAtomic::label() const
{
    return categoryAndLabel(int(m_functionType)).second;
}

QStringList FuncGraphAtomic::keywords() const
{
    // value() returns a copy, so appending leaves the shared table unchanged. Type 48 with the
    // label "Operator/Add" gives {"+", "Operator"}; a type unknown to the library adds an empty
    // string.
    QStringList words = keywordTable().value(m_functionType);
    words.append(categoryAndLabel(int(m_functionType)).first);
    return words;
}

QColor FuncGraphAtomic::color() const
{
    return QColor(188, 188, 188, 255);
}

QColor FuncGraphAtomic::categoryColor() const
{
    return colourOfCategory(categoryAndLabel(int(m_functionType)).first);
}

QString FuncGraphAtomic::help() const
{
    const Desc::FunctionSPtr function = description(m_functionType);
    return function ? QCoreApplication::translate(kFunctions, function->help.toUtf8().constData()) : QString();
}

QString FuncGraphAtomic::nodeType() const
{
    return QStringLiteral("funcnode");
}

bool FuncGraphAtomic::isPassthrough() const
{
    return m_functionType == kDotFunctionType;
}

std::shared_ptr<Tev::Module::PluginDesc> FuncGraphAtomic::pluginDesc() const
{
    std::shared_ptr<Tev::Module::PluginDesc> desc = newPluginDesc(nodeType());
    const Desc::FunctionSPtr function = description(m_functionType);
    if (!function)
        return desc;
    // Inputs are added in the order of the description. Generic inputs and a generic output
    // resolve to the same first template type, so they end with matching masks.
    for (const Desc::Item& input : function->inputs)
        addPluginInput(*desc, input.identifier.toStdString(), connectorMask(*function, uint32_t(input.value)));
    addPluginOutput(*desc, uniqueFilterOutputIdentifier(), connectorMask(*function, function->outputType));
    return desc;
}

QIcon FuncGraphAtomic::icon() const
{
    if (m_functionType == kGreySampler || m_functionType == kColourSampler) {
        // The samplers differ only in this last argument; both get a drawn red and green gradient
        // because the table has no file for them.
        const int st = m_functionType == kGreySampler ? 1 : 0;
        return QIcon(gradientIcon(QSize(512, 512), Qt::red, Qt::green, 1, st));
    }
    const auto it = iconFiles().find(m_functionType);
    return it == iconFiles().end() ? QIcon() : catalogueIcon(QLatin1String(it->second));
}

GraphAtomicSPtr FuncGraphAtomicFactory::fromId(const QString& id) const
{
    if (AtomicId::pathOf(id) != QLatin1String("funcnode"))
        return {};
    // Only the path has been checked. An unknown "uid" still gives an entry, unlike
    // fromFunctionType(), which returns null for it.
    return GraphAtomicSPtr(new FuncGraphAtomic(id));
}

QList<GraphAtomicSPtr> FuncGraphAtomicFactory::atomics() const
{
    QList<GraphAtomicSPtr> result;
    DataDescAccessor* accessor = DataDescAccessor::instance();
    Desc::Functions* functions = accessor ? accessor->functions() : nullptr;
    if (!functions)
        return result;
    for (const Desc::FunctionSPtr& function : *functions) {
        // These tests shape the listing only: an id that names a hidden function is still accepted
        // by fromId().
        if (!function || (function->flags & Desc::Function::kHiddenFromCatalogue) ||
            function->type == kInstanceFunctionType)
            continue;
        result.append(GraphAtomicSPtr(new FuncGraphAtomic(function)));
    }
    return result;
}

} // namespace Tev::VGRDataControl
