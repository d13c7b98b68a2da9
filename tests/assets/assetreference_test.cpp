// Asset references: id texts, the log text, equality, the write guard of
// temporary references and the reference fields' document form.
#include "AssetsTestSupport.h"

#include "assets/AssetReference.h"

#include "data/serialization/ObjectSerialization.h"
#include "data/serialization/SerializationNode.h"

#include "core/Exception.h"

#include <QTemporaryDir>
#include <QUrl>

namespace {

using ReadOnlyError = Tev::Exception::Exception<2, Tev::Exception::Data::SerializationException>;
using GuardError = Tev::Exception::Exception<5, Tev::Exception::Data::SerializationException>;

using Tev::Assets::AssetReference;
using Scope = Tev::Assets::AssetReference::Scope;

// An id of 16 bytes is shown as two 64-bit little-endian numbers joined by a dash; the other ids
// here are shown as the text they hold.
TEST(AssetReference, IdTextsAndLogText)
{
    struct Case {
        QByteArray id;
        QString text;
    };
    QByteArray counting(16, '\0');
    counting[0] = 1;  // first eight bytes: little-endian 1
    // The last byte is the highest of the second number: 2 * 2^56 = 144115188075855872. A reader
    // with the wrong byte order would give 2 here and a huge first number.
    counting[15] = 2; // last eight bytes: 2 << 56
    const Case cases[] = {
        {QByteArray(16, '\0'), QStringLiteral("0-0")},
        {counting, QStringLiteral("1-144115188075855872")},
        {QByteArray("{6f1c2a3b-0000-4000-8000-00000000abcd}"), QStringLiteral("{6f1c2a3b-0000-4000-8000-00000000abcd}")},
        {QByteArray("filterDesc://blur"), QStringLiteral("filterDesc://blur")},
    };
    for (const Case& c : cases) {
        const AssetReference reference(c.id, QString(), Scope::Persistent);
        EXPECT_EQ(reference.idDebugString(), c.text);
        // The text can also be read by name as a Qt property, and both ways must agree.
        EXPECT_EQ(reference.property("idDebugString").toString(), c.text);
    }
    const AssetReference empty(QByteArray(16, '\0'), QString(), Scope::Persistent);
    EXPECT_EQ(empty.toString(), QStringLiteral("AssetReference;id=0-0;info=[]"));
    const AssetReference described("abc", QStringLiteral("SwatchAsset;name=\"x\""), Scope::Temporary);
    EXPECT_EQ(described.toString(), QStringLiteral("AssetReference;id=abc;info=[SwatchAsset;name=\"x\"]"));
    // Null gives a fixed text, so log statements can pass a reference without checking it first.
    EXPECT_EQ(Tev::Assets::assetReferenceToStdString(nullptr), "<null asset ref>");
    EXPECT_EQ(Tev::Assets::assetReferenceToStdString(&described), described.toString().toStdString());
}

// Info text and scope differ between the first two references and don't count. The third has an id
// of equal length that differs in its last byte. Two nulls are equal, and a null is unequal to a
// reference on either side.
TEST(AssetReference, EqualityByIdBytes)
{
    const AssetReference a("same", QStringLiteral("one"), Scope::Persistent);
    const AssetReference b("same", QStringLiteral("other"), Scope::Temporary);
    const AssetReference c("samf", QStringLiteral("one"), Scope::Persistent);
    EXPECT_TRUE(AssetReference::equals(nullptr, nullptr));
    EXPECT_FALSE(AssetReference::equals(&a, nullptr));
    EXPECT_FALSE(AssetReference::equals(nullptr, &a));
    EXPECT_TRUE(AssetReference::equals(&a, &a));
    EXPECT_TRUE(AssetReference::equals(&a, &b));
    EXPECT_FALSE(AssetReference::equals(&a, &c));
}

TEST(AssetReference, IdAndScopeAreReadOnly)
{
    AssetReference reference("id", QString(), Scope::Persistent);
    // Resetting the field through the generic field access throws, and the id is still the one
    // given at construction.
    EXPECT_THROW(reference.getField(QStringLiteral("referenceID")).reset(),
                 ReadOnlyError);
    EXPECT_EQ(reference.id(), QByteArray("id"));
}

TEST(AssetReference, TemporaryReferenceCannotBeWritten)
{
    const AssetReference temporary("{tmp}", QStringLiteral("x"), Scope::Temporary);
    Tev::Data::Serialization::Node node;
    // Written out as try and catch because the message is compared too. Without an exception FAIL
    // is reached; one of another type passes this handler and fails the test.
    try {
        Tev::Data::serializeObjectFields(node, temporary);
        FAIL() << "a temporary reference was written";
    } catch (const Tev::Exception::Exception<5, Tev::Exception::Data::SerializationException>& error) {
        EXPECT_STREQ(error.what(), "Trying to serialize a SerializationGuard that forbids serialization.");
    }
}

TEST(AssetReference, WrittenFormAndReadBackPersistent)
{
    // The classes are registered before an object is written and read back by its class name.
    Tev::AssetsTest::registerTestClasses();
    QTemporaryDir dir;
    const QUrl url = QUrl::fromLocalFile(dir.filePath(QStringLiteral("ref.json")));
    // The id mixes bytes that need escaping with some that don't. The appended 0xFF is not valid
    // UTF-8, so the id cannot be stored as plain text.
    QByteArray id("a b/\x01~-._");
    id.append('\xff');
    const AssetReference original(id, QStringLiteral("info"), Scope::Persistent);
    Tev::Data::saveObjectToFile(original, url);

    const QByteArray text = Tev::AssetsTest::readFile(url.toLocalFile());
    // Bytes are percent-encoded: the space becomes %20, the slash %2F, 0x01 %01 and 0xFF %FF,
    // while "~-._" stay as they are. Neither the scope nor the guard appears in the text.
    EXPECT_EQ(text,
              QByteArray("{\"CrucivelObject\":{\"Fields\":{\"debugInfo\":{\"className\":\"QString\",\"value\":"
                         "\"info\"},\"referenceID\":{\"className\":\"QByteArray\",\"value\":\"a%20b%2F%01~-._%FF\"}},"
                         "\"className\":\"Tev::Assets::AssetReference\",\"classVersion\":300}}"));

    AssetReference read;
    Tev::Data::loadObjectFromFile(url, read);
    EXPECT_EQ(read.id(), id);
    EXPECT_EQ(read.debugStringOfAsset(), QStringLiteral("info"));
    // The file holds no scope, so a reference read from it is persistent.
    EXPECT_EQ(read.scope(), Scope::Persistent);
    // Read back, it can be written again: the guard came back as 0.
    EXPECT_NO_THROW(Tev::Data::saveObjectToFile(read, url));
}

TEST(AssetReference, CloneKeepsIdScopeAndGuard)
{
    const AssetReference temporary("t", QStringLiteral("d"), Scope::Temporary);
    // Cloned without an argument, the copy belongs to the caller, here the unique_ptr.
    std::unique_ptr<AssetReference> copy(temporary.cloneReference());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->id(), QByteArray("t"));
    EXPECT_EQ(copy->scope(), Scope::Temporary);
    EXPECT_EQ(copy->debugStringOfAsset(), QStringLiteral("d"));
    Tev::Data::Serialization::Node node;
    // The guard is copied along with the scope; otherwise cloning would be a way to write a
    // temporary reference.
    EXPECT_THROW(Tev::Data::serializeObjectFields(node, *copy),
                 GuardError);
}

} // namespace
