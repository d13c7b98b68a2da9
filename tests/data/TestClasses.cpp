/*
 * Builds the data classes the tests work on, declares them to the class registry and fills a
 * Sample with values. Each constructor ties its fields to the object by passing the owner, the
 * stored name and, where needed, options. The declarations give each type a version, and Legacy
 * also gets an old name and a chain of updaters, so documents of earlier versions can be brought
 * up step by step. Filling a Sample touches plain values, nested objects, lists and maps, and ends
 * by adopting the objects placed in them.
 */
#include "TestClasses.h"

#include "data/serialization/ClassRegistry.h"
#include "data/objects/ScopedOptionInhibitor.h"
#include "data/serialization/SerializationNode.h"

#include <mutex>

namespace Tev::DataTest {

using Options = SerializableFieldBase::Options;

Part::Part(QObject* parent)
    : SerializableData(true, parent)
    , label(this, "label", SerializableFieldBase::SendEvent)
    , weight(this, "weight", SerializableFieldBase::SendEvent)
{
}

// Has the same field names as Part, but neither field asks for events.
OtherPart::OtherPart(QObject* parent)
    : SerializableData(true, parent)
    , label(this, "label")
    , weight(this, "weight")
{
}

// Among these fields note alone is read-only and scratch alone is transient. Two flags joined with
// | are wrapped in Options(...) to give the argument the enum type again.
Sample::Sample(QObject* parent)
    : SerializableData(true, parent)
    , name(this, "name", SerializableFieldBase::SendEvent)
    , count(this, "count", SerializableFieldBase::SendEvent)
    , flags(this, "flags")
    , big(this, "big")
    , ratio(this, "ratio")
    , enabled(this, "enabled")
    , tint(this, "tint")
    , blob(this, "blob")
    , link(this, "link")
    , tags(this, "tags")
    , anything(this, "anything")
    , picture(this, "picture")
    , offset(this, "offset")
    , mode(this, "mode")
    , switches(this, "switches")
    , note(this, "note", Options(SerializableFieldBase::ReadOnly | SerializableFieldBase::SendEvent))
    , scratch(this, "scratch", Options(SerializableFieldBase::Transient | SerializableFieldBase::SendEvent))
    , child(this, "child", SerializableFieldBase::SendEvent)
    , numbers(this, "numbers", SerializableFieldBase::SendEvent)
    , parts(this, "parts", SerializableFieldBase::SendEvent)
    , settings(this, "settings", SerializableFieldBase::SendEvent)
    , partsById(this, "partsById", SerializableFieldBase::SendEvent)
{
    // Lifts both options of the fields until the constructor ends, so that the read-only note can
    // take its starting value and no event is sent for it.
    Tev::Data::ScopedOptionInhibitor writable(this, Tev::Data::ScopedOptionInhibitor::ReadOnly
                                                        | Tev::Data::ScopedOptionInhibitor::SendEvent);
    note = QStringLiteral("fixed");
}

Tile::Tile(QObject* parent)
    : SerializableData(true, parent)
    , size(this, "size")
{
}

Brick::Brick(QObject* parent)
    : SerializableData(true, parent)
    , label(this, "label")
    , busy(this, "busy", SerializableFieldBase::Transient)
    , child(this, "child")
    , items(this, "items")
{
}

Legacy::Legacy(QObject* parent)
    : SerializableData(true, parent)
    , label(this, "label")
    , kilograms(this, "kilograms")
    , parts(this, "parts")
{
}

// The only class here that passes false to SerializableData.
Locked::Locked(QObject* parent)
    : SerializableData(false, parent)
    , value(this, "value")
{
}

Guarded::Guarded(QObject* parent)
    : SerializableData(true, parent)
    , guard(this, "guard")
    , value(this, "value")
{
}

LinkBase::LinkBase(QObject* parent)
    : SerializableData(true, parent)
{
}

// The base LinkBase has no fields of its own; index and next register with the same object, which
// LinkBase has already built by then.
Link::Link(QObject* parent)
    : LinkBase(parent)
    , index(this, "index")
    , next(this, "next")
{
}

void declareTestTypes()
{
    // Tests may call this as often as they like, from several threads too: the declarations run
    // once, and other callers wait until they are done.
    static std::once_flag once;
    std::call_once(once, [] {
        using namespace Tev::Data;
        declareType<Part>(100);
        declareType<OtherPart>(100);
        declareType<Sample>(100);
        declareType<Brick>(200);
        declareType<Locked>(100);
        declareType<Guarded>(100);
        // The version is the end of the updater chain below, 100 to 200 to 300. A further version
        // needs its own updater from 300 and a new number here.
        declareType<Legacy>(300);
        declareType<Link>(100);
        declareClassNameAlias("Tev::OldNames::Legacy", "Tev::DataTest::Legacy");
        // 100 -> 200: the field "title" became "label".
        declareClassUpdater("Tev::DataTest::Legacy", 100, 200, [](Serialization::Node& node) {
            node.subnode("Fields").renameSubnode("title", "label");
        });
        // 200 -> 300: "grams" (an int node) became "kilograms".
        declareClassUpdater("Tev::DataTest::Legacy", 200, 300, [](Serialization::Node& node) {
            Serialization::Node fields = node.subnode("Fields");
            // A document without "grams" has nothing to convert, so the updater leaves before it
            // reads a value.
            if (!fields.renameSubnode("grams", "kilograms"))
                return;
            Serialization::Node kilograms = fields.subnode("kilograms");
            // The value is read under the new name, since the rename has already happened. The
            // division is between ints and drops the remainder: 2500 becomes 2, and 999 becomes 0.
            kilograms.setInt("value", kilograms.getSubValue<int>("value") / 1000);
        });
    });
}

// Meant for a fresh Sample: the plain fields are overwritten, but the lists are appended to, so a
// second call would add their entries again.
void fillSample(Sample& sample)
{
    sample.name = QStringLiteral("Mauerwerk \u00e4\u00f6\u00fc \u2713");
    sample.count = -42;
    // Above 2147483647, the largest signed 32-bit value, so a detour through int would show.
    sample.flags = 4000000000u;
    sample.big = 123456789ul;
    sample.ratio = 0.1f;
    sample.enabled = true;
    sample.tint = QColor(255, 0, 0, 128);
    // The length is given explicitly; the last two of the six bytes are not printable text, and
    // 0xff can't occur in valid UTF-8.
    sample.blob = QByteArray("a b/\x01\xff", 6);
    sample.link = QUrl(QStringLiteral("file:///tmp/some file.png"));
    sample.tags = QStringList{QStringLiteral("one"), QStringLiteral("two")};
    sample.anything = QVariant(2.5);
    QImage image(3, 2, QImage::Format_ARGB32);
    image.fill(QColor(10, 20, 30, 40));
    // This QColor has no alpha argument and is therefore opaque, while the other five pixels keep
    // alpha 40.
    image.setPixelColor(1, 1, QColor(200, 100, 50));
    sample.picture = image;
    sample.offset = QVector2D(1.5f, -2.25f);
    sample.mode = Mode::Slow;
    sample.switches = QVector<QPair<QString, bool>>{{QStringLiteral("a"), true}, {QStringLiteral("b"), false}};
    auto* part = new Part;
    part->label = QStringLiteral("child");
    part->weight = 3;
    sample.child = part;
    for (int n : {5, -1, 7})
        sample.numbers.append(n);
    for (int i = 0; i < 3; ++i) {
        auto* element = new Part;
        element->label = QStringLiteral("part %1").arg(i);
        element->weight = i * 10;
        sample.parts.append(element);
    }
    // 7 and 20 share no factor, so the 20 steps hit 20 different keys, out of order: key0, key7,
    // key14, then key1, as 21 % 20 is 1.
    for (int i = 0; i < 20; ++i)
        sample.settings.insert(QStringLiteral("key%1").arg((i * 7) % 20), QVariant(i));
    // The ids are neither inserted in order nor sorted alike as numbers (2, 9, 30) and as text (2,
    // 30, 9). The weight repeats the id, so a part can be matched to its key.
    for (unsigned int id : {9u, 2u, 30u}) {
        auto* element = new Part;
        element->weight = int(id);
        sample.partsById.insert(id, element);
    }
    // The parts above are created without a parent. This call has to stay last, when every one of
    // them sits in its field.
    sample.adoptFieldObjects();
}

} // namespace Tev::DataTest
