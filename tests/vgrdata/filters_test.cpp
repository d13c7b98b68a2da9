/*
 * Exercises the library of filter descriptions through its two lookups, by identifier and by type
 * number, and through the parameter sets that a description carries. The table kRegistry holds the
 * expected registration order, and two tests walk it to compare the library entry by entry. Tests
 * that need a library build their own, so a filter registered in one cannot show up in another.
 * The translation test installs an application-wide translator just while its library is
 * constructed, because the component labels get their final text at that moment.
 */
#include "vgrdata/library/Filters.h"
#include "vgrdata/library/TypeEnum.h"

#include <QCoreApplication>
#include <QTranslator>

#include <gtest/gtest.h>

#include <iterator>

using namespace Tev::VGRData::Desc;

namespace {

// Registration order, with each filter's type number.
const struct {
    const char* identifier;
    // The 26 numbers cover 0 to 26 with 20 left out, which is why the lookup test expects no
    // filter for 20 although it lies inside the range.
    int32_t typeNumber;
} kRegistry[] = {
    {"grayscaleconversion", 3}, {"uniform", 7},   {"levels", 16},         {"hsl", 15},
    {"sharpen", 14},            {"directionalwarp", 13}, {"dirmotionblur", 12}, {"blur", 11},
    {"transformation", 2},      {"motionblur", 10}, {"emboss", 9},        {"warp", 8},
    {"shuffle", 4},             {"blend", 1},     {"bitmap", 17},         {"gradient", 0},
    {"dyngradient", 21},        {"text", 18},     {"svg", 6},             {"fxmaps", 5},
    {"normal", 19},             {"pixelprocessor", 22}, {"distance", 23}, {"curve", 24},
    {"valueprocessor", 25},     {"passthrough", 26},
};

// Marks every text translated in the generic context, so a test can tell
// which texts pass through translation when the library is built.
class MarkingTranslator : public QTranslator {
public:
    // Source text "X" in the QObject context comes back as "<X>". For another context the null
    // string tells Qt that there is no translation, so the source text is used unchanged.
    QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                      int n = -1) const override
    {
        Q_UNUSED(disambiguation);
        Q_UNUSED(n);
        if (QByteArray(context) == "QObject")
            return QStringLiteral("<%1>").arg(QString::fromUtf8(sourceText));
        return QString();
    }
    // No translation file is loaded here, so the inherited answer would be that the translator is
    // empty; answering false presents it to Qt as one with content.
    bool isEmpty() const override { return false; }
};

} // namespace

TEST(Filters, LookupsAreExactAndShareOneDescription)
{
    const Filters filters;
    const FilterSPtr blur = filters.findByIdentifier(QStringLiteral("blur"));
    ASSERT_TRUE(blur);
    EXPECT_EQ(blur->typeNumber(), 11);
    // Raw pointers are compared on purpose: both lookups must hand out the same object, not two
    // descriptions that happen to be equal.
    EXPECT_EQ(filters.findByIdentifier(QStringLiteral("blur")).get(), blur.get());
    EXPECT_EQ(filters.findByType(11).get(), blur.get());
    EXPECT_FALSE(filters.findByIdentifier(QStringLiteral("Blur")));
    EXPECT_FALSE(filters.findByIdentifier(QStringLiteral("blur ")));
    // 20 is the gap inside the range, 27 lies one past the highest number and -1 below the lowest;
    // each has to give a null pointer and not a neighbouring filter.
    EXPECT_FALSE(filters.findByType(20));
    EXPECT_FALSE(filters.findByType(27));
    EXPECT_FALSE(filters.findByType(-1));

    // Type numbers do not follow registration order; both keys must agree.
    // Type 0 is a real key, not "no filter".
    EXPECT_EQ(filters.byIdentifier().size(), int(std::size(kRegistry)));
    // This check is fatal because the loop below indexes the registration list with i, which would
    // run past the end of a shorter list.
    ASSERT_EQ(filters.inRegistrationOrder().size(), std::size(kRegistry));
    for (std::size_t i = 0; i < std::size(kRegistry); ++i) {
        const char* identifier = kRegistry[i].identifier;
        const FilterSPtr filter = filters.findByIdentifier(QString::fromLatin1(identifier));
        ASSERT_TRUE(filter) << identifier;
        EXPECT_EQ(filter->typeNumber(), kRegistry[i].typeNumber) << identifier;
        EXPECT_EQ(filters.findByType(kRegistry[i].typeNumber).get(), filter.get()) << identifier;
        EXPECT_EQ(filters.inRegistrationOrder()[i].get(), filter.get()) << identifier;
    }
}

TEST(Filters, EveryFilterHasItsOwnCommonSetFirstThenItsMainSet)
{
    const Filters filters;
    const ParametersSet* previousCommon = nullptr;
    for (const auto& entry : kRegistry) {
        const char* identifier = entry.identifier;
        const FilterSPtr filter = filters.findByIdentifier(QString::fromLatin1(identifier));
        // Positions 0 and 1 are read below, so a filter with fewer than two sets has to stop the
        // test here.
        ASSERT_GE(filter->parametersSets().size(), 2u) << identifier;
        EXPECT_EQ(filter->parametersSets()[0]->identifier(), QStringLiteral("__common__"));
        EXPECT_EQ(filter->parametersSets()[0]->kind(), 0);
        // Comparing with the preceding filter is enough to catch one common set shared by the
        // whole library: the second filter would already fail. The raw pointer stays valid because
        // `filters` owns the sets.
        EXPECT_NE(filter->parametersSets()[0].get(), previousCommon);
        previousCommon = filter->parametersSets()[0].get();
        EXPECT_EQ(filter->mainParametersSet(), filter->parametersSets()[1]);
        // The main set answers to "__main__"; a name like this one, passed when a set of kind 1 is
        // constructed, is not kept as its identifier.
        EXPECT_FALSE(filter->findParametersSet(QStringLiteral("Filters_parameters")));
        EXPECT_FALSE(filter->filterFlags() & Filter::kHiddenFromCatalogue) << identifier;
    }
}

TEST(Filters, RegistrationKeepsTheFirstDescriptionOfAKey)
{
    Filters filters;
    const FilterSPtr original = filters.findByType(11);
    // The two keys are filed independently. The first addition collides on "blur" but brings the
    // free number 99, the second collides on 11 but brings the free name "other", so each is
    // refused under one key and found under the other.
    filters.registerFilter(std::make_shared<Filter>(QStringLiteral("blur"), 99, 3, 0, QString(), QString(), QString()));
    filters.registerFilter(std::make_shared<Filter>(QStringLiteral("other"), 11, 3, 0, QString(), QString(), QString()));
    EXPECT_EQ(filters.findByIdentifier(QStringLiteral("blur")).get(), original.get());
    EXPECT_EQ(filters.findByType(11).get(), original.get());
    ASSERT_TRUE(filters.findByType(99));
    // From here on the two lookups disagree about "blur": type 99 leads to the added filter, while
    // the identifier still leads to the original with type 11.
    EXPECT_EQ(filters.findByType(99)->identifier(), QStringLiteral("blur"));
    ASSERT_TRUE(filters.findByIdentifier(QStringLiteral("other")));
}

TEST(Filter, SetLookupsSkipEmptyEntriesAndMissingMainSet)
{
    auto filter = std::make_shared<Filter>(QStringLiteral("x"), 30, 3, 0, QString(), QString(), QString());
    // With nothing but the common set there is no main set, so hasPrimaryInput() has to answer
    // false without having a set to ask.
    Filters::addCommonParametersSet(filter);
    EXPECT_FALSE(filter->mainParametersSet());
    EXPECT_FALSE(filter->hasPrimaryInput());

    // A null set is accepted, and the search for "keys" must get past it without dereferencing it.
    filter->addParametersSet(nullptr);
    auto keys = std::make_shared<ParametersSet>(2, QStringLiteral("keys"), QString(), QString());
    filter->addParametersSet(keys);
    filter->addParametersSet(std::make_shared<ParametersSet>(2, QStringLiteral("keys"), QString(), QString()));
    // Shared pointers compare by address, so this proves that the first of the two sets named
    // "keys" is returned.
    EXPECT_EQ(filter->findParametersSet(QStringLiteral("keys")), keys);
    EXPECT_FALSE(filter->hasPrimaryInput());
}

TEST(Filters, TypeColours)
{
    struct Case {
        int32_t typeNumber;
        Filters::Rgba colour;
    };
    // Type 20 has the colour of type 7 although no filter is registered under it. Numbers outside
    // the range, here -1 and 27, give opaque black and still count as success.
    const Case cases[] = {
        {0, {64, 99, 37, 255}},   {7, {135, 57, 70, 255}},  {20, {135, 57, 70, 255}}, {26, {255, 0, 255, 255}},
        {-1, {0, 0, 0, 255}},     {27, {0, 0, 0, 255}},     {22, {10, 10, 10, 255}},
    };
    for (const Case& c : cases) {
        // No expected channel is 1, so a channel that typeColor() left unwritten would show up in
        // the comparisons.
        Filters::Rgba colour{1, 1, 1, 1};
        EXPECT_TRUE(Filters::typeColor(c.typeNumber, colour));
        EXPECT_EQ(colour.red, c.colour.red) << c.typeNumber;
        EXPECT_EQ(colour.green, c.colour.green) << c.typeNumber;
        EXPECT_EQ(colour.blue, c.colour.blue) << c.typeNumber;
        EXPECT_EQ(colour.alpha, 255) << c.typeNumber;
    }
}

TEST(Filters, OnlyComponentLabelsAreTranslatedWhenBuilt)
{
    MarkingTranslator translator;
    QCoreApplication::installTranslator(&translator);
    const Filters filters;
    // Removing the translator before reading proves that the marks were stored during construction
    // and are not added when a label is looked up.
    QCoreApplication::removeTranslator(&translator);

    const ParametersSetSPtr transformation = filters.findByType(2)->mainParametersSet();
    const Parameter* offset = transformation->find(QStringLiteral("offset"));
    ASSERT_NE(offset, nullptr);
    EXPECT_EQ(offset->attributes.size(), 4);
    EXPECT_EQ(offset->attributes.value(QStringLiteral("label0")), QStringLiteral("<X>"));
    EXPECT_EQ(offset->attributes.value(QStringLiteral("label1")), QStringLiteral("<Y>"));
    EXPECT_EQ(offset->attributes.value(QStringLiteral("min")), QStringLiteral("-0.5"));
    // The parameter's own label stays in the source language, "Offset" and not "<Offset>", unlike
    // the component labels in its attributes.
    EXPECT_EQ(offset->label, QStringLiteral("Offset"));

    // The shared pointers in this chain are temporaries; the raw parameter pointer outlives them
    // because `filters` goes on owning the filter and its set.
    const Parameter* colourMode = filters.findByIdentifier(QStringLiteral("uniform"))
                                      ->mainParametersSet()
                                      ->find(QStringLiteral("colorswitch"));
    EXPECT_EQ(colourMode->attributes.value(QStringLiteral("label1")), QStringLiteral("<Color>"));
    EXPECT_EQ(colourMode->attributes.value(QStringLiteral("booleditortype")), QStringLiteral("enumbuttons"));
    EXPECT_EQ(colourMode->attributes.value(QStringLiteral("disableFunction")), QStringLiteral("1"));

    const FilterSPtr grayscale = filters.findByType(3);
    EXPECT_EQ(grayscale->label(), QStringLiteral("Grayscale Conversion"));
    EXPECT_EQ(grayscale->parametersSets()[0]->find(QStringLiteral("pixelsize"))->attributes.value(
                  QStringLiteral("label0")),
              QStringLiteral("<Width>"));
}
