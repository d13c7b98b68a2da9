// What readers of the filter library derive from the descriptions rather than
// read directly: primary inputs, effective enumeration defaults, the FX-map
// node catalogue, and which texts are translated when the library is built.
#include "vgrdata/library/Filters.h"
#include "vgrdata/library/TypeEnum.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTranslator>

#include <gtest/gtest.h>

using namespace Tev::VGRData::Desc;

namespace {

// An unknown filter or set gives null, so a misspelt table row shows up as a failed check in the
// caller instead of a crash. The result is a plain pointer into the descriptions, so the caller
// keeps the library alive while using it.
const Parameter* findParameter(const Filters& filters, const char* filter, const char* set, const char* parameter)
{
    const FilterSPtr description = filters.findByIdentifier(QString::fromLatin1(filter));
    if (!description)
        return nullptr;
    const ParametersSetSPtr found = description->findParametersSet(QString::fromLatin1(set));
    return found ? found->find(QString::fromLatin1(parameter)) : nullptr;
}

class BracketingTranslator : public QTranslator {
public:
    // Brackets make a translated text recognisable. Texts looked up in a context other than
    // "QObject" get a null string, which tells Qt that this translator has no translation, and the
    // source text is used.
    QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                      int n = -1) const override
    {
        Q_UNUSED(disambiguation);
        Q_UNUSED(n);
        if (QByteArray(context) == "QObject")
            return QStringLiteral("[%1]").arg(QString::fromUtf8(sourceText));
        return QString();
    }
    // No translation data is loaded, so the base class would report this translator as empty, and
    // Qt asks about that on installation.
    bool isEmpty() const override { return false; }
};

} // namespace

TEST(FilterReading, PrimaryInputIsTheLastFlaggedImageEntryOfEachSet)
{
    // Several sets add their primary input after another input ("destination"
    // after "source") or among values ("background"); some have none.
    const struct {
        const char* filter;
        const char* set;
        const char* primary; // nullptr: no primary input
    } cases[] = {
        {"blend", "__main__", "destination"},
        {"bitmap", "__main__", nullptr},
        {"gradient", "__main__", "input1"},
        {"gradient", "gradientrgba", nullptr},
        {"dyngradient", "__main__", "input1"},
        {"text", "__main__", "background"},
        {"svg", "__main__", "background"},
        {"fxmaps", "__main__", "background"},
        {"fxmaps", "paramset", nullptr},
        {"normal", "__main__", "input1"},
        {"distance", "__main__", "mask"},
        {"pixelprocessor", "__main__", nullptr},
        {"valueprocessor", "__main__", nullptr},
        {"curve", "__main__", "input1"},
        {"curve", "curvealpha", nullptr},
        {"passthrough", "__main__", "input"},
        {"uniform", "__main__", nullptr},
        {"shuffle", "__main__", "input1"},
    };
    const Filters filters;
    for (const auto& c : cases) {
        // The answer belongs to a set and not to a whole filter: "gradient" has a primary input in
        // its main set but none in "gradientrgba".
        const FilterSPtr filter = filters.findByIdentifier(QString::fromLatin1(c.filter));
        ASSERT_TRUE(filter) << c.filter;
        const ParametersSetSPtr set = filter->findParametersSet(QString::fromLatin1(c.set));
        ASSERT_TRUE(set) << c.filter << " " << c.set;
        if (c.primary) {
            // This has to be an ASSERT, since the next two lines dereference the pointer.
            ASSERT_NE(set->primaryInput(), nullptr) << c.filter << " " << c.set;
            EXPECT_EQ(set->primaryInput()->identifier, QString::fromLatin1(c.primary)) << c.filter;
            EXPECT_TRUE(set->primaryInput()->isInput) << c.filter;
        } else {
            EXPECT_EQ(set->primaryInput(), nullptr) << c.filter << " " << c.set;
        }
    }
    EXPECT_FALSE(filters.findByIdentifier(QStringLiteral("bitmap"))->hasPrimaryInput());
    // One set with a primary input is enough for the filter to report one: "curve" has it in the
    // main set, though "curvealpha" has none.
    EXPECT_TRUE(filters.findByIdentifier(QStringLiteral("curve"))->hasPrimaryInput());
}

TEST(FilterReading, EnumerationDefaultIsTheItemMarkedDefaultNotTheFirst)
{
    // Only item flags of exactly 3072 mark the default: the Quadrant's
    // blending modes carry 0x800 and 0x401, which mark nothing.
    const struct {
        const char* filter;
        const char* set;
        const char* parameter;
        // Serves both as the index into the enumeration and as the value of that item. The
        // alignment row, which expects 1, is the one that tells a marked default from simply
        // taking the first item.
        uint32_t expected;
        const char* expectedIdentifier;
    } cases[] = {
        {"blend", "__main__", "blendingmode", 0, "copy"},
        {"blend", "__main__", "colorblending", 0, "usesourcealpha"},
        {"bitmap", "__main__", "resizemethod", 0, "stretchbilinear"},
        {"dyngradient", "__main__", "uvselector", 0, "u"},
        {"text", "__main__", "alignment", 1, "center"},
        {"fxmaps", "paramset", "patterntype", 0, "null"},
        {"fxmaps", "paramset", "blendingmode", 0, "addsub"},
        {"fxmaps", "paramset", "imagefiltering", 0, "bilinearmipmaps"},
    };
    const Filters filters;
    for (const auto& c : cases) {
        const Parameter* parameter = findParameter(filters, c.filter, c.set, c.parameter);
        ASSERT_NE(parameter, nullptr) << c.filter << " " << c.parameter;
        // The parameter stores no default of its own, so the number from integerDefault has to
        // come from the enumeration's items.
        EXPECT_FALSE(parameter->defaultValue.has_value()) << c.parameter;
        EXPECT_EQ(parameter->integerDefault(), c.expected) << c.filter << " " << c.parameter;
        // Stops the test before the expected value is used as an index beyond the end.
        ASSERT_LT(c.expected, parameter->enumeration.size());
        EXPECT_EQ(parameter->enumeration[c.expected].identifier, QString::fromLatin1(c.expectedIdentifier));
        // Item values must run 0, 1, 2 and so on in list order, which is what allows one number to
        // stand for both index and value above.
        for (std::size_t i = 0; i < parameter->enumeration.size(); ++i)
            EXPECT_EQ(parameter->enumeration[i].value, int32_t(i)) << c.parameter;
    }
}

TEST(FilterReading, FxMapNodeCatalogueOffersFourKinds)
{
    // The catalogue rule of the graph controllers: every set of kind 2 or
    // more of filter type 5 whose set flags lack the hidden bit.
    const Filters filters;
    const FilterSPtr fxMap = filters.findByType(5);
    ASSERT_TRUE(fxMap);
    QStringList offered;
    for (const ParametersSetSPtr& set : fxMap->parametersSets()) {
        // Both conditions must hold: a kind of at least 2, and the hidden bit clear whatever other
        // flags are set. Names are collected in the order of the sets, so the comparison below
        // also fixes the order of the catalogue.
        if (set->kind() >= 2 && !(set->flags() & ParametersSet::kHiddenFromFxMapCatalogue))
            offered << set->identifier();
    }
    EXPECT_EQ(offered, (QStringList{QStringLiteral("paramset"), QStringLiteral("markov2"), QStringLiteral("addnode"),
                                    QStringLiteral("passthrough")}));

    // Graphs that hold a Multi-Switch still find its description.
    const ParametersSetSPtr multiSwitch = fxMap->findParametersSet(QStringLiteral("markovn"));
    // "markovn" is missing from the offered list above but can still be looked up by name, so
    // being hidden affects the catalogue and not the lookup.
    ASSERT_TRUE(multiSwitch);
    const Parameter* more = multiSwitch->find(QStringLiteral("outputn"));
    ASSERT_NE(more, nullptr);
    EXPECT_EQ(more->flags & 0x1000u, 0x1000u);
}

TEST(FilterReading, KeySetsAreFoundByTheIdentifierOfTheNodesKeyList)
{
    const Filters filters;
    const FilterSPtr curve = filters.findByIdentifier(QStringLiteral("curve"));
    const QStringList curves{QStringLiteral("curveluminance"), QStringLiteral("curvered"), QStringLiteral("curvegreen"),
                             QStringLiteral("curveblue"), QStringLiteral("curvealpha")};
    for (const QString& identifier : curves) {
        const ParametersSetSPtr keys = curve->findParametersSet(identifier);
        ASSERT_TRUE(keys) << identifier.toStdString();
        // The five sets differ in identifier but share one item name, so the item name can't tell
        // which curve a set belongs to.
        EXPECT_EQ(keys->itemName(), QStringLiteral("curve_key"));
        EXPECT_EQ(keys->kind(), ParametersSet::KeysArray);
    }
    EXPECT_EQ(curve->mainParametersSet()->itemName(), QString());

    // A prefix is put in place as written, even one that looks like a marker.
    const ParametersSetSPtr keys = createCurveKeyParametersSet("k", "Keys", "%1x");
    ASSERT_EQ(keys->parameters().size(), 6u);
    // With chained QString::arg calls, a prefix holding "%1" would have its own marker filled by
    // the next argument. The label must begin with the literal "%1x", as must the description,
    // which differs from it in the case of its words.
    EXPECT_EQ(keys->parameters()[2]->label, QStringLiteral("%1x Left Tangent Handle"));
    EXPECT_EQ(keys->parameters()[2]->description, QStringLiteral("%1x left tangent handle"));

    const FilterSPtr gradient = filters.findByType(0);
    ASSERT_TRUE(gradient);
    EXPECT_EQ(gradient->identifier(), QStringLiteral("gradient"));
    // The alpha keys of a gradient have an item name of their own, unlike the curve sets, which
    // share theirs.
    EXPECT_EQ(gradient->findParametersSet(QStringLiteral("gradientalpha"))->itemName(),
              QStringLiteral("gradient_key_alpha"));
}

TEST(FilterReading, OnlyEditorTextsAreTranslatedWhenBuilt)
{
    BracketingTranslator translator;
    // The translator is active just while the library is built. Brackets seen in the checks below
    // were therefore put there during construction and not by a later lookup.
    QCoreApplication::installTranslator(&translator);
    const Filters filters;
    QCoreApplication::removeTranslator(&translator);

    const struct {
        const char* filter;
        const char* set;
        const char* parameter;
        const char* key;
        // Bracketed rows are texts shown to a user. Rows without brackets, such as "-1.0",
        // "pushbuttons" and "function", are values read by code and must stay as written in any
        // language.
        const char* expected;
    } cases[] = {
        {"blend", "__main__", "alphablending", "label1", "[Yes]"},
        {"blend", "__main__", "maskrectangle", "label3", "[Bottom]"},
        {"text", "__main__", "position", "label0", "[X]"},
        {"text", "__main__", "position", "min", "-1.0"},
        {"text", "__main__", "colorswitch", "disableFunction", "1"},
        {"fxmaps", "paramset", "opacity", "label3", "[A]"},
        {"fxmaps", "paramset", "imagepremul", "label1", "[Premultiplied]"},
        {"fxmaps", "markov2", "switch", "booleditortype", "pushbuttons"},
        {"normal", "__main__", "inversedy", "label0", "[DirectX]"},
        {"distance", "__main__", "combinedistance", "label0", "[Only Source]"},
        {"curve", "__main__", "addressingrepeat", "label1", "[Repeat]"},
        {"pixelprocessor", "__main__", "perpixel", "coloreditortype", "function"},
    };
    for (const auto& c : cases) {
        const Parameter* parameter = findParameter(filters, c.filter, c.set, c.parameter);
        ASSERT_NE(parameter, nullptr) << c.filter << " " << c.parameter;
        // value() gives an empty string for an absent key, and no expected text is empty, so a
        // missing attribute fails here too.
        EXPECT_EQ(parameter->attributes.value(QString::fromLatin1(c.key)), QString::fromLatin1(c.expected))
            << c.filter << " " << c.parameter << " " << c.key;
    }

    // Labels, help texts and built key labels stay untranslated: their
    // readers translate them later in their own context.
    const Parameter* green = findParameter(filters, "curve", "curvegreen", "isLocked");
    ASSERT_NE(green, nullptr);
    // The translator was installed when this label was made, so the lack of brackets shows that
    // the label was not translated at that time.
    EXPECT_EQ(green->label, QStringLiteral("Green Locked"));
    EXPECT_EQ(filters.findByType(5)->label(), QStringLiteral("FX-Map"));
}

TEST(FilterReading, EachParameterOwnsItsAttributes)
{
    Filters filters;
    const ParametersSetSPtr fxMain = filters.findByIdentifier(QStringLiteral("fxmaps"))->mainParametersSet();
    Parameter* render = fxMain->parameters()[3].get();
    // The parameter was taken by position, so its identifier is checked before it is altered. If
    // the order of the set changes, the test stops here instead of changing another parameter.
    ASSERT_EQ(render->identifier, QStringLiteral("renderroi"));
    // Overwrites "label0" in one parameter. If the two shared one attribute map, "tilingroi" would
    // now read "changed" instead of "Left".
    render->attributes.insert(QStringLiteral("label0"), QStringLiteral("changed"));
    EXPECT_EQ(fxMain->find(QStringLiteral("tilingroi"))->attributes.value(QStringLiteral("label0")),
              QStringLiteral("Left"));

    const ParametersSetSPtr gradientMain = filters.findByType(0)->mainParametersSet();
    // Emptying the attributes of a gradient parameter must not reach other filters:
    // "addressingrepeat" in "dyngradient" and in "curve" has to keep its four entries. Both are
    // read from the same library object, so sharing would show.
    gradientMain->parameters()[2]->attributes.clear();
    EXPECT_EQ(findParameter(filters, "dyngradient", "__main__", "addressingrepeat")->attributes.size(), 4);
    EXPECT_EQ(findParameter(filters, "curve", "__main__", "addressingrepeat")->attributes.size(), 4);
}
