/*
 * Runs whole objects through saveObjectToFile and loadObjectFromFile and checks exact bytes, field
 * values and error texts. The tests share a fixture that declares the test types first, because
 * documents name their classes as text, and that keeps the written documents in a temporary
 * directory. Good documents go from an object to a file and into a second object; bad ones are
 * written as JSON text and must fail with a numbered serialization error whose text leads from the
 * failing node out to the file. Mutated documents come from fixed seeds, so a failing round can be
 * repeated. The last test sets the bound on how deeply objects may nest.
 */
#include "DataTestSupport.h"
#include "TestClasses.h"

#include "data/serialization/ObjectSerialization.h"

#include "core/files/FileUtils.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Tev::Data;
using namespace Tev::DataTest;

namespace {

// GoogleTest builds a new fixture for each test, so m_dir starts out empty and names such as
// in.json can be reused from test to test without one seeing the files of another.
class ObjectDocumentTest : public ::testing::Test {
protected:
    // Runs before the test body. Without the declarations, a document naming a class such as
    // Tev::DataTest::Part would fail with "is not declared" instead of yielding an object.
    void SetUp() override { declareTestTypes(); }
    QString path(const QString& name) const { return m_dir.filePath(name); }
    QUrl url(const QString& name) const { return QUrl::fromLocalFile(path(name)); }

    // Loads JSON text into a fresh object of T.
    template <class T>
    std::unique_ptr<T> loadText(const QByteArray& json)
    {
        // The name is fixed, so callers can expect url("in.json") at the end of an error text. A
        // second call in the same test overwrites the file.
        writeBytes(path("in.json"), json);
        auto object = std::make_unique<T>();
        // When the load throws, the unique_ptr deletes the partly filled object and the exception
        // goes on to the expectSerializationError around the call.
        loadObjectFromFile(url("in.json"), *object);
        return object;
    }

    QTemporaryDir m_dir;
};

// The node of one Part as it stands inside an array. The first literal ends with the opening quote
// of the label text and the second starts with the closing one, so partNode("a", 1) holds
// "value":"a" and "value":1. The label is pasted in unescaped and must contain no quote or
// backslash.
QByteArray partNode(const char* label, int weight)
{
    return QByteArray(R"({"className":"Tev::DataTest::Part","Fields":{"label":{"className":"QString","value":")") + label
           + R"("},"weight":{"className":"int","value":)" + QByteArray::number(weight) + "}}}";
}

} // namespace

// The comparison is byte for byte, so a change in member order, spacing or class information fails
// here even when the document would still load.
TEST_F(ObjectDocumentTest, WorkedExampleSavesToTheExpectedBytes)
{
    Brick brick;
    brick.label = QStringLiteral("Brick");
    brick.busy = true;
    auto* tile = new Tile(&brick);
    tile->size = 4;
    brick.items.append(tile);
    saveObjectToFile(brick, url("brick.json"));
    EXPECT_EQ(readBytes(path("brick.json")), readBytes(Tev::Test::dataPath("data/document_layout.json")));
}

// The updaters work on the document in memory. The stored file is therefore read before and after
// the load, and its bytes must not differ.
TEST_F(ObjectDocumentTest, OlderDocumentLoadsThroughAliasAndUpdaters)
{
    LogCapture log;
    const QByteArray before = readBytes(Tev::Test::dataPath("data/legacy_wall.json"));
    Legacy wall;
    loadObjectFromFile(QUrl::fromLocalFile(Tev::Test::dataPath("data/legacy_wall.json")), wall);
    EXPECT_EQ(wall.label.value(), QStringLiteral("Old wall"));
    EXPECT_EQ(wall.kilograms.value(), 5);
    // ASSERT rather than EXPECT, because the lines below index into parts and would run past its
    // end if entries were missing.
    ASSERT_EQ(wall.parts.size(), 2u);
    ASSERT_NE(wall.parts[0], nullptr);
    EXPECT_EQ(wall.parts[0]->label.value(), QStringLiteral("stone"));
    EXPECT_EQ(wall.parts[0]->parent(), &wall);
    // A null entry keeps its place in the list, so the size is 2 and not 1.
    EXPECT_EQ(wall.parts[1], nullptr);
    EXPECT_EQ(readBytes(Tev::Test::dataPath("data/legacy_wall.json")), before);

    // Saved again, it is written in the current layout.
    saveObjectToFile(wall, url("wall.json"));
    // Three signs of the current layout: version 300, the weight under kilograms with its value 5,
    // and no trace of the name title anywhere in the text.
    const QByteArray saved = readBytes(path("wall.json"));
    EXPECT_NE(saved.indexOf(R"("className":"Tev::DataTest::Legacy","classVersion":300)"), -1);
    EXPECT_NE(saved.indexOf(R"("kilograms":{"className":"int","value":5})"), -1);
    EXPECT_EQ(saved.indexOf("title"), -1);
}

TEST_F(ObjectDocumentTest, SampleRoundTripsEveryFieldKind)
{
    // Stays in force for both the save and the load. Number text made by locale-aware functions
    // would read 0,1 here and break the JSON.
    Tev::Test::ScopedLocale locale(Tev::Test::commaDecimalLocale());
    Sample source;
    fillSample(source);
    source.anything = QVariant(QColor(1, 2, 3));
    source.settings.insert("list", QStringList{"x", "y"});
    source.settings.insert("vector", QVector3D(1, 2, 3));
    saveObjectToFile(source, url("sample.json"));

    Sample loaded;
    // A value from before the load must not survive it: 5 goes in here and 0 is expected
    // afterwards.
    loaded.scratch = 5;
    loadObjectFromFile(url("sample.json"), loaded);
    EXPECT_TRUE(loaded.isEqual(source));
    // One load leaves the count at 1, however many fields it filled.
    EXPECT_EQ(loaded.loadedCount, 1);
    EXPECT_EQ(loaded.scratch.value(), 0);
    // Both images are brought to one format first, so the comparison is about pixels and not about
    // the format each image happens to be held in.
    EXPECT_EQ(loaded.picture.value().convertToFormat(QImage::Format_ARGB32),
              source.picture.value().convertToFormat(QImage::Format_ARGB32));
    EXPECT_EQ(loaded.tint.value(), QColor(255, 0, 0, 128));
    EXPECT_EQ(loaded.anything.value(), QVariant(QColor(1, 2, 3)));
    // An exact comparison is right here: the float is written as its widened double,
    // 0.10000000149011612, and narrows back to the same float.
    EXPECT_EQ(loaded.ratio.value(), 0.1f);
    EXPECT_EQ(loaded.child.value()->parent(), &loaded);
    EXPECT_EQ(loaded.partsById.value(30u)->weight.value(), 30);
    EXPECT_THROW(loaded.note = QStringLiteral("x"), Tev::Exception::Data::SerializationException);
    EXPECT_EQ(loaded.contentHash(), source.contentHash());
    // The file holds exactly the text the content hash is computed over.
    EXPECT_EQ(Tev::CrucBase::FileUtils::hashBytes(readBytes(path("sample.json"))), source.contentHash());
}

// The target is filled before the load, so a field that the load left alone would differ from the
// default source. An invalid colour and a null picture must come back as such, not as black or as
// an empty bitmap.
TEST_F(ObjectDocumentTest, DefaultObjectsRoundTripUnchanged)
{
    Sample source;
    saveObjectToFile(source, url("default.json"));
    Sample loaded;
    fillSample(loaded);
    loadObjectFromFile(url("default.json"), loaded);
    EXPECT_TRUE(loaded.isEqual(source));
    EXPECT_FALSE(loaded.tint.value().isValid());
    EXPECT_TRUE(loaded.picture.value().isNull());
}

// Qt may seed its hash tables differently in each process, so text that followed their iteration
// order could change between runs with equal content. The saved bytes and the hash must not depend
// on it.
TEST_F(ObjectDocumentTest, TwoProcessesSaveIdenticalBytes)
{
    QStringList hashes;
    for (const QString& name : {QStringLiteral("first.json"), QStringLiteral("second.json")}) {
        QProcess helper;
        helper.start(QStringLiteral(DATA_SAVE_HELPER), {path(name)});
        // The result is false after 30 seconds and also when the helper could not be started, so
        // both cases stop the test here.
        ASSERT_TRUE(helper.waitForFinished(30000));
        // Checked before the exit code, which has a meaning only after a normal exit.
        ASSERT_EQ(helper.exitStatus(), QProcess::NormalExit);
        ASSERT_EQ(helper.exitCode(), 0) << helper.readAllStandardError().constData();
        hashes << QString::fromLatin1(helper.readAllStandardOutput()).trimmed();
    }
    const QByteArray first = readBytes(path("first.json"));
    // Two empty or nearly empty files would also compare equal; the lower bound rules that out.
    EXPECT_GT(first.size(), 1000);
    EXPECT_EQ(first, readBytes(path("second.json")));
    EXPECT_EQ(hashes[0], hashes[1]);
    Sample here;
    fillSample(here);
    // The third hash is computed in this process from fillSample, which ties the output of the
    // helper to known content and not just to itself.
    EXPECT_EQ(hashes[0], Tev::CrucBase::FileUtils::hashToString(here.contentHash()));
}

TEST_F(ObjectDocumentTest, MissingAndUnknownFieldsAndContainers)
{
    // Four cases in one document: a member standing for an unknown field, a container under a
    // foreign class name, an object node with a nullptr member set to false, and one well-formed
    // value. None of the first three stops the load, and count still gets its 12.
    const QByteArray json =
        R"({"CrucivelObject":{"className":"Tev::DataTest::Sample","classVersion":100,"Fields":{)"
        R"("stranger":{"className":"int","value":1},)"
        R"("numbers":{"className":"NotAnArray","value":[]},)"
        R"("child":{"nullptr":false},)"
        R"("count":{"className":"int","value":12}}}})";
    Sample sample;
    fillSample(sample);
    // Set by hand so that the false expected below has to come from the load, which puts fields
    // missing from the document back to their defaults.
    sample.enabled = true;
    writeBytes(path("in.json"), json);
    {
        LogCapture quiet;
        loadObjectFromFile(url("in.json"), sample);
    }
    EXPECT_EQ(sample.count.value(), 12);
    EXPECT_FALSE(sample.enabled.value());
    EXPECT_TRUE(sample.numbers.empty());
    EXPECT_EQ(sample.child.value(), nullptr);
    EXPECT_TRUE(sample.parts.empty());
    EXPECT_EQ(sample.note.value(), QString());
}

TEST_F(ObjectDocumentTest, ErrorsNameThePathToTheFailingNode)
{
    const QByteArray json =
        R"({"CrucivelObject":{"className":"Tev::DataTest::Part","Fields":{"label":{"className":"QString"}}}})";
    // The template argument is the expected error code and the result is the message. The path
    // reads from the inside out: the missing key value, then label, Fields, CrucivelObject and
    // finally the file.
    const std::string text = expectSerializationError<3>([&] { loadText<Part>(json); });
    EXPECT_EQ(text, "getSubValue(): key not found: value <label <Fields <CrucivelObject <" + url("in.json").toString().toStdString());

    // The entry has a first but no second. Its index 0 is a step of the path of its own, while the
    // value member that holds the entries is not named in it.
    const QByteArray entry =
        R"({"CrucivelObject":{"className":"Tev::DataTest::Sample","Fields":{"settings":{"className":"FieldHashMap",)"
        R"("value":[{"first":{"className":"QString","value":"k"}}]}}}})";
    EXPECT_EQ(expectSerializationError<3>([&] { loadText<Sample>(entry); }),
              "deserializeObjectFromSubnode(): Node not found: second <0 <settings <Fields <CrucivelObject <"
                  + url("in.json").toString().toStdString());
}

TEST_F(ObjectDocumentTest, BadDocumentsAreSerializationErrors)
{
    using Check = std::string (*)(const std::function<void()>&);
    // The code is a template argument and cannot be picked from a table at run time. These lambdas
    // capture nothing, so they convert to the plain function pointer Check.
    const Check code3 = [](const std::function<void()>& f) { return expectSerializationError<3>(f); };
    const Check code4 = [](const std::function<void()>& f) { return expectSerializationError<4>(f); };
    const Check code8 = [](const std::function<void()>& f) { return expectSerializationError<8>(f); };
    struct Case {
        const char* what;
        QByteArray fields;
        Check check;
        const char* start;
    };
    // fields is the text of the Fields object of a Sample, and start is only the beginning of the
    // message. In the wrong element class case the first entry is a good Part, so the failure is
    // at index 1 and the path says <1 <parts.
    const std::vector<Case> cases = {
        {"wrong value type", R"({"count":{"className":"int","value":"twelve"}})", code4,
         "[json.exception.type_error.302] type must be number, but is string <count <Fields"},
        {"wrong value class", R"({"count":{"className":"QString","value":"x"}})", code4,
         "checkClassInfo(): wrong type: expected int got QString <count"},
        {"unknown class", R"({"child":{"className":"No::Such","Fields":{}}})", code8,
         "newInstance(): Class No::Such is not declared. <child"},
        {"wrong element class", "{\"parts\":{\"className\":\"FieldArray\",\"value\":[" + partNode("a", 1)
                                    + R"(,{"className":"Tev::DataTest::OtherPart","Fields":{}}]}})",
         code4, "checkClassInfo(): wrong type: expected Tev::DataTest::Part got Tev::DataTest::OtherPart <1 <parts"},
        {"no Fields", R"({"child":{"className":"Tev::DataTest::Part"}})", code3,
         "Malformed file structure: no Fields attribute <child"},
    };
    LogCapture quiet;
    for (const Case& c : cases) {
        const QByteArray json =
            R"({"CrucivelObject":{"className":"Tev::DataTest::Sample","Fields":)" + c.fields + "}}";
        const std::string text = c.check([&] { loadText<Sample>(json); });
        // rfind with position 0 looks at the start of the text alone: it gives 0 when the text
        // begins with c.start and npos otherwise.
        EXPECT_EQ(text.rfind(c.start, 0), 0u) << c.what << ": " << text;
    }
}

// A single pointer field is more lenient than an array of objects: the same OtherPart inside parts
// is an error with code 4, while here the field just becomes null.
TEST_F(ObjectDocumentTest, ObjectsFromOtherClassesReadAsNullInPointerFields)
{
    const QByteArray json = R"({"CrucivelObject":{"className":"Tev::DataTest::Sample","Fields":{"child":)"
                            R"({"className":"Tev::DataTest::OtherPart","Fields":{}}}}})";
    Sample sample;
    auto* previous = new Part;
    sample.child = previous;
    sample.adoptFieldObjects();
    writeBytes(path("in.json"), json);
    LogCapture quiet;
    loadObjectFromFile(url("in.json"), sample);
    EXPECT_EQ(sample.child.value(), nullptr);
    // The object that did not fit must not linger as a child of the sample, where it would stay
    // alive without the field showing it.
    EXPECT_EQ(sample.findChildren<OtherPart*>().size(), 0);
}

// The class stands at version 300 and the document claims 400. Updaters cannot bridge that step,
// so the load fails with code 6, names both versions and leaves the file alone.
TEST_F(ObjectDocumentTest, NewerVersionsAreRefusedAndTheFileStaysAsItWas)
{
    const QByteArray json = R"({"CrucivelObject":{"className":"Tev::DataTest::Legacy","classVersion":400,"Fields":{}}})";
    writeBytes(path("wall.json"), json);
    Legacy wall;
    const std::string text = expectSerializationError<6>([&] { loadObjectFromFile(url("wall.json"), wall); });
    EXPECT_EQ(text, "checkClassInfo(): Missing updators for className Tev::DataTest::Legacy from version 400 to version "
                    "300. <CrucivelObject <" + url("wall.json").toString().toStdString());
    EXPECT_EQ(readBytes(path("wall.json")), json);
}

TEST_F(ObjectDocumentTest, GuardedObjectsWriteNoFile)
{
    Guarded guarded;
    guarded.guard.setMode(1);
    writeBytes(path("guarded.json"), "previous");
    EXPECT_EQ(expectSerializationError<5>([&] { saveObjectToFile(guarded, url("guarded.json")); }),
              "Trying to serialize a SerializationGuard that forbids serialization. <"
                  + url("guarded.json").toString().toStdString());
    EXPECT_EQ(readBytes(path("guarded.json")), QByteArray("previous"));
    // The old file is the sole entry, so the refused save left no temporary file beside it.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList{"guarded.json"});

    guarded.guard.setMode(0);
    saveObjectToFile(guarded, url("guarded.json"));
    // With mode 0 the same object saves. The guard itself leaves no member behind, and Fields
    // comes before className because uppercase letters sort before lowercase ones.
    EXPECT_EQ(readBytes(path("guarded.json")),
              QByteArray(R"({"CrucivelObject":{"Fields":{"value":{"className":"int","value":0}},)"
                         R"("className":"Tev::DataTest::Guarded","classVersion":100}})"));
}

TEST_F(ObjectDocumentTest, ReadingNotifiesOnlyWhatTheFieldsReport)
{
    Sample source;
    source.numbers.append(1);
    source.numbers.append(2);
    saveObjectToFile(source, url("sample.json"));
    Sample target;
    // Attached after construction and just before the load, so the events counted are those of the
    // load.
    QSignalSpy spy(&target, &SerializableData::changed);
    loadObjectFromFile(url("sample.json"), target);
    // Plain values are stored without notification; the vector refills element by element.
    int vectorEvents = 0;
    for (const QList<QVariant>& arguments : spy)
        vectorEvents += arguments.at(0).value<FieldEvent>().fieldName == QStringLiteral("numbers");
    // The document holds two numbers and four events are expected. Refilling the vector in a
    // single step would change this count.
    EXPECT_EQ(vectorEvents, 4);
    EXPECT_EQ(target.numbers.values(), (std::vector<int>{1, 2}));
}

namespace {

// Loads bytes into a fresh T. What reads is a whole object: it saves, and what
// it saves reads back into an equal object that saves the same bytes. What does
// not read fails with the loader's I/O error or a serialization error, never
// with another exception. Answers whether the bytes read.
template <class T>
bool readsWholeOrFailsTyped(const QTemporaryDir& dir, const QByteArray& bytes)
{
    // Both names are fixed, so a call overwrites the in.json and out.json of the call before it in
    // the same directory.
    const QUrl in = QUrl::fromLocalFile(dir.filePath("in.json"));
    const QUrl out = QUrl::fromLocalFile(dir.filePath("out.json"));
    writeBytes(in.toLocalFile(), bytes);
    T target;
    try {
        loadObjectFromFile(in, target);
    } catch (const Tev::Exception::IOException&) {
        return false;
    } catch (const Tev::Exception::Data::SerializationException&) {
        return false;
    }
    // Outside the try block on purpose of the check: once the bytes have read, an exception from
    // saving or reading back is a test failure and not a refusal.
    saveObjectToFile(target, out);
    const QByteArray saved = readBytes(out.toLocalFile());
    T again;
    loadObjectFromFile(out, again);
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and this function
    // returns bool.
    EXPECT_TRUE(again.isEqual(target));
    saveObjectToFile(again, out);
    EXPECT_EQ(readBytes(out.toLocalFile()), saved);
    return true;
}

} // namespace

TEST_F(ObjectDocumentTest, MutatedDocumentsReadWholeOrFailWithATypedError)
{
    Sample source;
    fillSample(source);
    // Without image data the document is shorter, so a random position is more likely to hit
    // structure or a plain field.
    source.picture = QImage();
    saveObjectToFile(source, url("sample.json"));
    const QByteArray document = readBytes(path("sample.json"));
    // The unchanged document has to read, or the rounds below would say nothing about the
    // mutations.
    ASSERT_TRUE(readsWholeOrFailsTyped<Sample>(m_dir, document));
    LogCapture quiet;
    QRandomGenerator random(99);
    int loaded = 0;
    for (int round = 0; round < 500; ++round) {
        QByteArray bytes = document;
        if (round < 150) {
            // bounded(n) gives 0 to n - 1, so at least one byte is cut and the text may become
            // empty. A cut object lacks its closing brace, so these 150 rounds land on the
            // refusing side.
            bytes.truncate(int(random.bounded(bytes.size())));
        } else {
            const int edits = 1 + int(random.bounded(3));
            for (int e = 0; e < edits; ++e) {
                const int at = int(random.bounded(bytes.size()));
                const char replacements[] = {'"', '{', '}', '[', ']', ':', ',', '0', 'x', '\0', 't'};
                // sizeof counts the elements here because they are single chars in a true array.
                // The edit overwrites in place, so the length stays the same.
                bytes[at] = replacements[random.bounded(int(sizeof(replacements)))];
            }
        }
        SCOPED_TRACE(bytes.toStdString());
        loaded += readsWholeOrFailsTyped<Sample>(m_dir, bytes);
    }
    // Both outcomes occur, so neither branch is checked vacuously.
    EXPECT_GT(loaded, 20);
    EXPECT_LT(loaded, 480);
}

TEST_F(ObjectDocumentTest, MutatedOldDocumentsReadWholeOrFailWithATypedErrorInTheUpdaters)
{
    const QByteArray document = readBytes(Tev::Test::dataPath("data/legacy_wall.json"));
    ASSERT_TRUE(readsWholeOrFailsTyped<Legacy>(m_dir, document));
    LogCapture quiet;
    QRandomGenerator random(7);
    int loaded = 0;
    for (int round = 0; round < 300; ++round) {
        QByteArray bytes = document;
        const int at = int(random.bounded(bytes.size()));
        // Most of these fragments are whole JSON values. The result can still parse while a member
        // has changed its kind, which is what brings the updaters into play.
        const char* replacements[] = {"\"x\"", "[]", "{}", "1", "null", "\"", ":"};
        // Takes out one to six bytes and puts a fragment in their place, so the length of the
        // document can change.
        bytes.replace(at, 1 + int(random.bounded(6)), replacements[random.bounded(7)]);
        SCOPED_TRACE(bytes.toStdString());
        loaded += readsWholeOrFailsTyped<Legacy>(m_dir, bytes);
    }
    EXPECT_GT(loaded, 20);
    EXPECT_LT(loaded, 280);
}

namespace {

// The text of a document whose root is a chain of `length` links, members in
// key order as documents are written.
QByteArray linkChainDocument(int length)
{
    // For length 1 the loops give {"Fields":{"index":…,"next": then {"nullptr":true} then
    // },"className":…,"classVersion":100}. The class information closes a link because Fields
    // sorts before it, so it has to follow the nested links.
    QByteArray bytes = R"({"CrucivelObject":)";
    for (int i = 0; i < length; ++i)
        bytes += R"({"Fields":{"index":{"className":"int","value":)" + QByteArray::number(i) + R"(},"next":)";
    bytes += R"({"nullptr":true})";
    for (int i = 0; i < length; ++i)
        bytes += R"(},"className":"Tev::DataTest::Link","classVersion":100})";
    return bytes + "}";
}

// The vector owns the links and next holds the plain address of the following one, so the vector
// must outlive any use of the chain. linkChain(3) gives 0 to 1 to 2, with next left unset on the
// last. Callers take front(), so length must be at least 1.
std::vector<std::unique_ptr<Link>> linkChain(int length)
{
    std::vector<std::unique_ptr<Link>> links;
    for (int i = 0; i < length; ++i) {
        links.push_back(std::make_unique<Link>());
        links.back()->index = i;
        if (i > 0)
            links[std::size_t(i) - 1]->next = links.back().get();
    }
    return links;
}

} // namespace

TEST_F(ObjectDocumentTest, ObjectsNestedTooDeeplyAreRefusedWhenWrittenHashedOrRead)
{
    LogCapture quiet;
    {
        // The limit itself is still accepted: a chain of exactly MaxObjectDepth links saves, loads
        // and hashes.
        const std::vector<std::unique_ptr<Link>> deepest = linkChain(MaxObjectDepth);
        saveObjectToFile(*deepest.front(), url("deepest.json"));
        EXPECT_EQ(readBytes(path("deepest.json")), linkChainDocument(MaxObjectDepth));
        Link loaded;
        loadObjectFromFile(url("deepest.json"), loaded);
        EXPECT_TRUE(loaded.isEqual(*deepest.front()));
        EXPECT_FALSE(deepest.front()->contentHash().isEmpty());
    }

    // One link too many shows where the bound lies; 20000 shows that it takes hold before
    // recursion through the chain could use up the stack.
    for (const int length : {MaxObjectDepth + 1, 20000}) {
        SCOPED_TRACE(length);
        const std::vector<std::unique_ptr<Link>> chain = linkChain(length);
        writeBytes(path("kept.json"), "previous");
        const std::string expected = "serializeObjectFields(): objects nested deeper than 200";
        EXPECT_EQ(expectSerializationError<4>([&] { saveObjectToFile(*chain.front(), url("kept.json")); })
                      .rfind(expected, 0),
                  0u);
        EXPECT_EQ(readBytes(path("kept.json")), QByteArray("previous"));
        EXPECT_EQ(expectSerializationError<4>([&] { chain.front()->contentHash(); }).rfind(expected, 0), 0u);
    }

    // The text is built by hand because the writer refuses to produce a document this deep.
    writeBytes(path("deep.json"), linkChainDocument(MaxObjectDepth + 1));
    Link target;
    EXPECT_EQ(expectSerializationError<4>([&] { loadObjectFromFile(url("deep.json"), target); })
                  .rfind("deserializeObjectFields(): objects nested deeper than 200", 0),
              0u);
}
