// Parameter descriptions written to and read from real JSON documents: every
// field round-trips with its types, missing members fall back to defaults,
// enumeration bytes keep their low byte, damaged named-value lists fail with
// the serialization error naming the field, read-only fields refuse writes
// outside an inhibitor, and mutated documents never crash the reader.
#include "renderablebase/descriptions/ParameterDesc.h"

#include "core/Exception.h"
#include "data/objects/ScopedOptionInhibitor.h"
#include "data/serialization/ClassRegistry.h"
#include "data/serialization/ObjectSerialization.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUrl>
#include <QVector4D>

#include <gtest/gtest.h>

#include <random>

namespace {

using Tev::RenderableBase::ParameterDesc;
using SerializationError = Tev::Exception::Data::SerializationException;
// The guard in SetUpTestSuite looks the class up by this text, so it has to match the registered
// spelling; with another spelling an existing declaration would go unnoticed.
const QString ClassName = QStringLiteral("Tev::RenderableBase::ParameterDesc");

// GoogleTest builds a new fixture object for each test, so each test has its own folder and names
// such as base.json can repeat between tests.
class ParameterDescTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. The check keeps the class from being declared
    // a second time when something else in the process has already done it.
    static void SetUpTestSuite()
    {
        // The module registration declares it in the program.
        if (!Tev::Data::isClassDeclared(ClassName))
            Tev::Data::declareType<ParameterDesc>(ParameterDesc::ClassVersion);
    }
    // A fatal failure in SetUp skips the test body, so no test goes on to write into a folder that
    // could not be created.
    void SetUp() override { ASSERT_TRUE(m_folder.isValid()); }

    // The object functions take a URL and QFile takes a path. Both are built from the same
    // m_folder.filePath(name), so they reach the same file.
    QUrl url(const QString& name) const { return QUrl::fromLocalFile(m_folder.filePath(name)); }

    // Type Integer2 and a non-empty enumValues differ from the defaults Float and empty list, so a
    // field that was lost or reset shows up in the comparisons.
    static void fill(ParameterDesc& description)
    {
        // Lifts the read-only option until the end of this function. Without it the assignments to
        // label and type below would throw.
        Tev::Data::ScopedOptionInhibitor writable(&description, Tev::Data::ScopedOptionInhibitor::ReadOnly);
        description.identifier = QStringLiteral("tiling");
        description.uid = 1234567u;
        description.label = QStringLiteral("Tiling");
        description.group = QStringLiteral("Transform");
        description.type = ParameterDesc::Integer2;
        description.widget = ParameterDesc::Widget_Combobox;
        description.visibleIf = QStringLiteral("input.enabled == 1");
        description.defaultValue = QVariant(QVector4D(1, 2, 3, 4));
        // This variant holds a double and the next one an int, so the reader has to restore the
        // type of each variant and not just its number.
        description.minValue = QVariant(-2.5);
        description.maxValue = QVariant(7);
        description.valueLabels.append(QStringLiteral("X"));
        description.valueLabels.append(QStringLiteral("Y"));
        // The names are not in alphabetical order: a reader that sorted them would put Alpha first
        // and fail the check on values[0].
        description.enumValues = ParameterDesc::EnumValues{{QStringLiteral("Zeta"), QVariant(3)},
                                                           {QStringLiteral("Alpha"), QVariant(QStringLiteral("a"))},
                                                           {QStringLiteral("Mid"), QVariant(0.5f)}};
    }

    // The saved document as JSON, to be edited and written back.
    QJsonObject savedDocument(const ParameterDesc& description, const QString& name)
    {
        Tev::Data::saveObjectToFile(description, url(name));
        QFile file(m_folder.filePath(name));
        // The ASSERT macros return without a value and so cannot be used in a function that
        // returns an object. If the file cannot be read or parsed, the result is an empty object.
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QJsonDocument::fromJson(file.readAll()).object();
    }
    QUrl writeDocument(const QJsonObject& document, const QString& name)
    {
        // The file is closed when the function returns, so its content is flushed before the
        // caller loads the URL. Truncate matters when a name is used twice, as damaged.json is: a
        // shorter document must not keep the tail of a longer one.
        QFile file(m_folder.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(document).toJson());
        return url(name);
    }
    // QJsonObject::value() hands out copies, so the fields are put into the caller's storage and
    // the returned reference points there. The storage must outlive the reference, and edits do
    // not reach the document until withFields puts them back.
    static QJsonObject& fieldsOf(QJsonObject& document, QJsonObject& storage)
    {
        storage = document.value("CrucivelObject").toObject().value("Fields").toObject();
        return storage;
    }
    // Works from the inside out on copies: the new fields replace those in the root object, then
    // the root replaces the one in a copy of the document. Other members stay as they were, and
    // the argument is unchanged.
    static QJsonObject withFields(const QJsonObject& document, const QJsonObject& fields)
    {
        QJsonObject root = document.value("CrucivelObject").toObject();
        root.insert("Fields", fields);
        QJsonObject result = document;
        result.insert("CrucivelObject", root);
        return result;
    }

    // Removes the folder and its files when the fixture is destroyed.
    QTemporaryDir m_folder;
};

TEST_F(ParameterDescTest, EveryFieldSurvivesAWriteAndRead)
{
    ParameterDesc original;
    fill(original);
    QJsonObject document = savedDocument(original, "full.json");

    QJsonObject storage;
    const QJsonObject& fields = fieldsOf(document, storage);
    EXPECT_EQ(fields.value("type").toObject().value("className").toString(), "int");
    // Integer2 and Widget_Combobox are both stored as the number 5. Renumbering either enumeration
    // would give stored documents another meaning, and these two checks would notice.
    EXPECT_EQ(fields.value("type").toObject().value("value").toInt(), 5);
    EXPECT_EQ(fields.value("widget").toObject().value("value").toInt(), 5);
    EXPECT_EQ(fields.value("uid").toObject().value("className").toString(), "unsigned int");
    EXPECT_EQ(fields.value("valueLabels").toObject().value("className").toString(), "FieldArray");
    EXPECT_EQ(fields.value("enumValues").toObject().value("content").toObject().value("className").toString(),
              "QVector");

    ParameterDesc read;
    Tev::Data::loadObjectFromFile(url("full.json"), read);
    EXPECT_EQ(read.identifier.value(), "tiling");
    EXPECT_EQ(read.uid.value(), 1234567u);
    EXPECT_EQ(read.label.value(), "Tiling");
    EXPECT_EQ(read.group.value(), "Transform");
    EXPECT_EQ(read.type.value(), ParameterDesc::Integer2);
    EXPECT_EQ(read.widget.value(), ParameterDesc::Widget_Combobox);
    EXPECT_EQ(read.visibleIf.value(), "input.enabled == 1");
    EXPECT_EQ(read.defaultValue.value(), QVariant(QVector4D(1, 2, 3, 4)));
    EXPECT_EQ(read.minValue.value(), QVariant(-2.5));
    // The type is compared because QVariant can treat an int 7 and a double 7.0 as equal, which
    // would hide a number that came back with the wrong type.
    EXPECT_EQ(read.maxValue.value().userType(), QMetaType::Int);
    ASSERT_EQ(read.valueLabels.size(), 2u);
    EXPECT_EQ(read.valueLabels.at(1), "Y");

    // Named values keep their order and their variant types.
    const ParameterDesc::EnumValues& values = read.enumValues.value();
    // Fatal, because the lines below index the list.
    ASSERT_EQ(values.size(), 3);
    EXPECT_EQ(values[0].first, "Zeta");
    EXPECT_EQ(values[0].second.userType(), QMetaType::Int);
    EXPECT_EQ(values[1].second, QVariant(QStringLiteral("a")));
    EXPECT_EQ(values[2].second.userType(), QMetaType::Float);
    EXPECT_EQ(values[2].second.toFloat(), 0.5f);
    EXPECT_TRUE(read.isEqual(original));

    // The clone has no parent, so this pointer is its owner.
    std::unique_ptr<Tev::Data::SerializableData> copy(original.clone(nullptr));
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->isEqual(original));
    EXPECT_EQ(copy->contentHash(), original.contentHash());
}

TEST_F(ParameterDescTest, MissingMembersTakeTheirDefaultsAndBytesKeepTheLowByte)
{
    ParameterDesc original;
    fill(original);
    QJsonObject document = savedDocument(original, "base.json");
    QJsonObject storage;
    QJsonObject fields = fieldsOf(document, storage);
    fields.remove("type");
    fields.remove("enumValues");
    QJsonObject widget = fields.value("widget").toObject();
    widget.insert("value", 300); // 300 = 0x12c: the low byte is 44
    fields.insert("widget", widget);

    ParameterDesc read;
    // The target starts with Integer2 and three named values. Finding Float and an empty list
    // after the load shows that a missing member resets its field and does not leave the old
    // value.
    fill(read);
    Tev::Data::loadObjectFromFile(writeDocument(withFields(document, fields), "edited.json"), read);
    EXPECT_EQ(read.type.value(), ParameterDesc::Float);
    EXPECT_TRUE(read.enumValues.value().isEmpty());
    EXPECT_EQ(int(read.widget.value()), 44);
    EXPECT_EQ(read.identifier.value(), "tiling");
}

TEST_F(ParameterDescTest, DamagedNamedValuesFailWithTheFieldName)
{
    ParameterDesc original;
    fill(original);
    QJsonObject document = savedDocument(original, "base.json");
    QJsonObject storage;
    const QJsonObject fields = fieldsOf(document, storage);
    QJsonObject enumValues = fields.value("enumValues").toObject();
    QJsonObject content = enumValues.value("content").toObject();

    struct Case {
        const char* name;
        QJsonObject enumValues;
    };
    // Changes the stated class from QVector to QList and leaves the value array valid, so the
    // class name alone has to cause the error.
    QJsonObject wrongClass = content;
    wrongClass.insert("className", "QList");
    // Array and pair are copies, so the shortened pair must be put back at index 0 and the array
    // into the content. The other two pairs stay intact.
    QJsonArray withoutSecond = content.value("value").toArray();
    QJsonObject firstPair = withoutSecond[0].toObject();
    firstPair.remove("second");
    withoutSecond[0] = firstPair;
    QJsonObject missingSecond = content;
    missingSecond.insert("value", withoutSecond);
    const Case cases[] = {{"class name", QJsonObject{{"content", wrongClass}}},
                          {"pair without second", QJsonObject{{"content", missingSecond}}}};
    for (const Case& c : cases) {
        QJsonObject edited = fields;
        edited.insert("enumValues", c.enumValues);
        ParameterDesc read;
        try {
            Tev::Data::loadObjectFromFile(writeDocument(withFields(document, edited), "damaged.json"), read);
            // Not fatal, so the other case still runs. An exception of a different type would pass
            // the catch below and fail the test.
            ADD_FAILURE() << c.name << ": no error";
        } catch (const SerializationError& error) {
            EXPECT_NE(std::string(error.what()).find("enumValues"), std::string::npos)
                << c.name << ": " << error.what();
        }
    }
}

TEST_F(ParameterDescTest, OnlyTheWidgetIsWritableOutsideAnInhibitor)
{
    ParameterDesc description;
    EXPECT_THROW(description.label = QStringLiteral("Label"), SerializationError);
    EXPECT_THROW(description.type = ParameterDesc::Image, SerializationError);
    // The refused write left the label empty: the check comes before the value changes.
    EXPECT_EQ(description.label.value(), "");

    int changed = 0;
    QObject::connect(&description.widget, &Tev::Data::FieldBase::changed, [&changed] { ++changed; });
    description.widget = ParameterDesc::Widget_Slider;
    description.widget = ParameterDesc::Widget_Slider;
    description.widget = ParameterDesc::Widget_Angle;
    // Three assignments give two signals, because setting Widget_Slider a second time changes
    // nothing.
    EXPECT_EQ(changed, 2);
    EXPECT_EQ(description.widget.value(), ParameterDesc::Widget_Angle);
}

TEST_F(ParameterDescTest, MutatedDocumentsFailCleanly)
{
    ParameterDesc original;
    fill(original);
    Tev::Data::saveObjectToFile(original, url("seed.json"));
    QFile seed(m_folder.filePath("seed.json"));
    ASSERT_TRUE(seed.open(QIODevice::ReadOnly));
    const QByteArray bytes = seed.readAll();

    // The fixed seed gives the same damage on each run, so a failure can be repeated.
    std::mt19937 random(17);
    int read = 0, refused = 0;
    for (int i = 0; i < 300; ++i) {
        QByteArray damaged = bytes;
        // Every third document is cut to a length from 0 to size - 1; the others get one to four
        // bytes overwritten, for example two for i = 5. The literal has 12 visible characters, so
        // index 12 picks its closing null byte, which is still within the array.
        if (i % 3 == 0)
            damaged.truncate(int(random() % uint32_t(bytes.size())));
        else
            for (int f = 0; f < 1 + i % 4; ++f)
                damaged[int(random() % uint32_t(damaged.size()))] = "{}[]\":,0a-9 "[random() % 13];
        QFile out(m_folder.filePath("mutated.json"));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(damaged);
        // Flushes the bytes to disk before the loader opens the same file.
        out.close();
        ParameterDesc target;
        try {
            Tev::Data::loadObjectFromFile(url("mutated.json"), target);
            ++read;
        } catch (const std::exception&) {
            ++refused;
        }
    }
    EXPECT_EQ(read + refused, 300);
    // Exactly 100 of the 300 documents are truncated, so a count above 100 needs at least one
    // overwritten document to be refused too.
    EXPECT_GT(refused, 100);
}

} // namespace
