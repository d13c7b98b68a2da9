/*
 * Exercises serializable objects through small classes whose fields register themselves by name. A
 * change to a field passes first through the object's onFieldChanged() hook and then through its
 * changed signal. Recorder and Hooked store that stream, so the tests compare exact sequences
 * instead of mere counts. Field options, pushed on a field or lifted for a whole object by a
 * scoped inhibitor, decide whether a change is refused, dropped, queued or delivered. The later
 * tests cover cloning, equality, hashing, field lookup and a listener that follows one object.
 */
#include "DataTestSupport.h"
#include "TestClasses.h"

#include "data/listeners/DataListener.h"
#include "data/objects/ScopedOptionInhibitor.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

using namespace Tev::Data;
using namespace Tev::DataTest;

namespace {

using Options = SerializableFieldBase::Options;

// Records every event the object delivers, and the hook calls before them.
class Recorder {
public:
    // The lambda holds a bare this and the connection has no receiver context, so the recorder
    // must stay alive and in place for as long as the object can still emit.
    explicit Recorder(SerializableData& object)
    {
        QObject::connect(&object, &SerializableData::changed, [this](const FieldEvent& event) { events.push_back(event); });
    }
    std::vector<FieldEvent> events;
};

class Hooked : public SerializableData {
public:
    // Each field gets the owning object and its name here, and the name is what later arrives in
    // FieldEvent::fieldName. The signal handler and the hook append to the same list, which makes
    // their relative order visible.
    Hooked()
        : a(this, "a", SerializableFieldBase::SendEvent)
        , b(this, "b", SerializableFieldBase::SendEvent)
        , temporary(this, "temporary", Options(SerializableFieldBase::SendEvent | SerializableFieldBase::Transient))
    {
        connect(this, &SerializableData::changed, [this](const FieldEvent& event) {
            order.push_back("signal " + event.fieldName.toStdString());
        });
    }
    void onFieldChanged(const FieldEvent& event) override { order.push_back("hook " + event.fieldName.toStdString()); }

    Field<int> a;
    Field<int> b;
    Field<int> temporary;
    std::vector<std::string> order;
};

// Both fields claim one name, so construction throws when the second registers.
// FieldRegistrationAndLookup relies on that.
class Duplicate : public SerializableData {
public:
    Duplicate()
        : first(this, "same")
        , second(this, "same")
    {
    }
    Field<int> first;
    Field<int> second;
};

} // namespace

TEST(SerializableData, SettingAFieldNotifiesOnlyRealChanges)
{
    Hooked object;
    QSignalSpy fieldSpy(&object.a, &FieldBase::changed);
    // The field already holds 0, so this assignment is not a change and must stay silent.
    object.a = 0;
    EXPECT_EQ(fieldSpy.count(), 0);
    object.a = 5;
    object.temporary = 1;
    // The spy watches a alone, so the write to temporary does not raise this count, though the
    // object itself reports both fields. Being transient does not silence a field.
    EXPECT_EQ(fieldSpy.count(), 1);
    EXPECT_EQ(object.order, (std::vector<std::string>{"hook a", "signal a", "hook temporary", "signal temporary"}));

    object.order.clear();
    // With DontCheckEquality pushed, writing 5 over 5 counts as a change again. The pop restores
    // the field's former options.
    object.a.pushOptions(Options(SerializableFieldBase::SendEvent | SerializableFieldBase::DontCheckEquality));
    object.a = 5;
    object.a.popOptions();
    EXPECT_EQ(object.order, (std::vector<std::string>{"hook a", "signal a"}));
}

TEST(SerializableData, FieldEventsDescribeTheirSource)
{
    Sample sample;
    Recorder recorder(sample);
    sample.name = QStringLiteral("n");
    sample.scratch = 4;
    sample.numbers.append(1);
    sample.settings.insert("k", 1);
    // Four edits give five events, because the vector append announces itself before and after the
    // insertion.
    ASSERT_EQ(recorder.events.size(), 5u);
    const FieldEvent& plain = recorder.events[0];
    EXPECT_EQ(plain.fieldName, QStringLiteral("name"));
    // The source type tells the kinds of field apart: 1 for a plain field, 2 for a vector and 3
    // for a hash map. An index of -1 means that the event has no position, as with plain fields
    // and maps, which use the key instead.
    EXPECT_EQ(plain.sourceType, 1);
    EXPECT_EQ(plain.index, -1);
    EXPECT_FALSE(plain.transient);
    EXPECT_TRUE(recorder.events[1].transient);
    EXPECT_EQ(recorder.events[2].sourceType, 2);
    EXPECT_EQ(recorder.events[2].changeType, int(VectorBase::AboutToInsert));
    EXPECT_EQ(recorder.events[3].changeType, int(VectorBase::Inserted));
    EXPECT_EQ(recorder.events[3].index, 0);
    EXPECT_EQ(recorder.events[4].sourceType, 3);
    EXPECT_EQ(recorder.events[4].key, QVariant(QStringLiteral("k")));
    EXPECT_EQ(recorder.events[4].index, -1);
}

TEST(SerializableData, ReadOnlyFieldsRefuseChangesUntilAnInhibitorLiftsIt)
{
    Sample sample;
    QSignalSpy spy(&sample, &SerializableData::changed);
    try {
        sample.note = QStringLiteral("other");
        FAIL();
    } catch (const Tev::Exception::Exception<2, Tev::Exception::Data::SerializationException>& error) {
        EXPECT_STREQ(error.what(), "The field note is currently read-only.");
        EXPECT_EQ(error.fieldName(), QStringLiteral("note"));
    }
    // The refusal comes before the value is touched, so a caller that catches the exception still
    // finds the old content.
    EXPECT_EQ(sample.note.value(), QStringLiteral("fixed"));
    {
        // The inhibitor acts on the whole object and lasts for its scope. Once the block closes,
        // note is read-only again, which the reset() below confirms.
        ScopedOptionInhibitor writable(&sample, ScopedOptionInhibitor::ReadOnly);
        sample.note = QStringLiteral("other");
    }
    EXPECT_EQ(sample.note.value(), QStringLiteral("other"));
    // One signal for two attempts: the refused assignment emitted nothing.
    EXPECT_EQ(spy.count(), 1);
    EXPECT_THROW(sample.note.reset(), Tev::Exception::Data::SerializationException);
    EXPECT_EQ(sample.note.value(), QStringLiteral("other"));
}

TEST(SerializableData, InhibitorsSilenceOrQueueEvents)
{
    Hooked object;
    {
        // Events silenced this way are lost, not postponed: the list is still empty after the
        // scope has ended.
        ScopedOptionInhibitor silent(&object, ScopedOptionInhibitor::SendEvent);
        object.a = 1;
    }
    EXPECT_TRUE(object.order.empty());

    {
        // Queued events wait for the inhibitor's end, and the hook waits along with the signal.
        // They are then delivered in the order of the changes and are not merged, so the writes 2
        // and 4 to a appear as two separate entries around the one for b.
        ScopedOptionInhibitor queued(&object, ScopedOptionInhibitor::QueueEvent);
        object.a = 2;
        object.b = 3;
        EXPECT_TRUE(object.order.empty());
        // Moving the inhibitor moves its effect: the moved-from one ends nothing.
        ScopedOptionInhibitor moved(std::move(queued));
        object.a = 4;
        EXPECT_TRUE(object.order.empty());
    }
    EXPECT_EQ(object.order, (std::vector<std::string>{"hook a", "signal a", "hook b", "signal b", "hook a",
                                                      "signal a"}));
}

TEST(SerializableData, InhibitorsLiftEqualityChecksAndEndWhenMovedOver)
{
    Hooked object;
    object.a.pushOptions(Options(SerializableFieldBase::SendEvent | SerializableFieldBase::DontCheckEquality));
    {
        // Inhibiting DontCheckEquality brings the equality check back, so writing 0 over 0 is
        // silent inside the block and reported again after it.
        ScopedOptionInhibitor checking(&object, ScopedOptionInhibitor::DontCheckEquality);
        object.a = 0;
        EXPECT_TRUE(object.order.empty());
    }
    object.a = 0;
    EXPECT_EQ(object.order, (std::vector<std::string>{"hook a", "signal a"}));

    object.order.clear();
    Hooked other;
    {
        ScopedOptionInhibitor current(&object, ScopedOptionInhibitor::QueueEvent);
        object.b = 1;
        // Assigning over an inhibitor ends its effect first: the queued event arrives now.
        current = ScopedOptionInhibitor(&other, ScopedOptionInhibitor::SendEvent);
        EXPECT_EQ(object.order, (std::vector<std::string>{"hook b", "signal b"}));
        // This change must be dropped, not queued. If it were kept, the final list would show two
        // pairs for b instead of the single one from the write of 2.
        other.b = 1;
        EXPECT_TRUE(other.order.empty());
    }
    other.b = 2;
    EXPECT_EQ(other.order, (std::vector<std::string>{"hook b", "signal b"}));
}

TEST(SerializableData, VectorOperationsAndTheirEvents)
{
    Sample sample;
    Recorder recorder(sample);
    // Clearing an empty vector reports nothing. The contents then go from [1] to [0, 1], to [0,
    // 9], to [9], and end empty.
    sample.numbers.clear();
    sample.numbers.append(1);
    sample.numbers.insert(0, 0);
    EXPECT_FALSE(sample.numbers.set(1, 1));
    EXPECT_TRUE(sample.numbers.set(1, 9));
    // Indexes outside the vector, here -1 and 2 with two elements present, are ignored without an
    // exception or an event.
    sample.numbers.removeAt(-1);
    sample.numbers.removeAt(2);
    sample.numbers.removeAt(0);
    sample.numbers.clear();

    std::vector<std::pair<int, qint64>> seen;
    for (const FieldEvent& event : recorder.events)
        seen.emplace_back(event.changeType, event.index);
    // The pairs are change type and index. An insertion gives 5 then 3, a successful set 2, a
    // removal 6 then 4, and a clear 1 then 0. The equal set(1, 1) leaves no pair.
    EXPECT_EQ(seen, (std::vector<std::pair<int, qint64>>{{5, 0}, {3, 0}, {5, 0}, {3, 0}, {2, 1}, {6, 0}, {4, 0},
                                                          {1, 0}, {0, 0}}));
    EXPECT_TRUE(sample.numbers.empty());
}

TEST(SerializableData, HashMapOperationsAndTheirEvents)
{
    Sample sample;
    Recorder recorder(sample);
    sample.settings.insert("a", 1);
    // Inserting an equal value under an existing key adds no event, so the three inserts under "a"
    // yield two.
    sample.settings.insert("a", 1);
    sample.settings.insert("a", 2);
    sample.settings.set("a", 3);
    // A set() on an absent key is reported as an insertion, type 3, while on a present key it is
    // type 2. Removing a missing key and clearing an empty map add nothing.
    sample.settings.set("b", 1);
    EXPECT_FALSE(sample.settings.remove("missing"));
    EXPECT_TRUE(sample.settings.remove("b"));
    sample.settings.clear();
    sample.settings.clear();

    std::vector<std::pair<int, QVariant>> seen;
    for (const FieldEvent& event : recorder.events)
        seen.emplace_back(event.changeType, event.key);
    EXPECT_EQ(seen, (std::vector<std::pair<int, QVariant>>{
                        {3, "a"}, {3, "a"}, {2, "a"}, {3, "b"}, {4, "b"}, {0, QVariant()}}));
    sample.partsById.insert(7u, nullptr);
    // The event carries the key in its own type, here unsigned, and not converted to text.
    EXPECT_EQ(recorder.events.back().key, QVariant(7u));
}

TEST(SerializableData, CloneCopiesDeeplyWithoutSignalsAndKeepsOptions)
{
    declareTestTypes();
    Sample source;
    fillSample(source);
    QObject parent;
    // A clone made without a parent belongs to the caller, hence the unique_ptr.
    std::unique_ptr<Sample> copy(qobject_cast<Sample*>(source.clone(nullptr)));
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->isEqual(source));
    EXPECT_TRUE(source.isEqual(*copy));
    ASSERT_NE(copy->child.value(), nullptr);
    // The child must be a second object with equal content. It and the copied parts are parented
    // to the copy, so they live and die with it and not with the source.
    EXPECT_NE(copy->child.value(), source.child.value());
    EXPECT_EQ(copy->child.value()->parent(), copy.get());
    EXPECT_EQ(copy->parts[0]->parent(), copy.get());
    EXPECT_EQ(copy->partsById.value(9u)->parent(), copy.get());
    // The copy received the value of note although the field is read-only, and it refuses writes
    // afterwards just as the source does.
    EXPECT_THROW(copy->note = QStringLiteral("x"), Tev::Exception::Data::SerializationException);

    auto* parented = source.clone(&parent);
    EXPECT_EQ(parented->parent(), &parent);

    // A change deep inside one nested part is enough to make the two objects unequal.
    copy->parts[1]->weight = 1000;
    EXPECT_FALSE(copy->isEqual(source));

    Locked locked;
    EXPECT_EQ(expectSerializationError<0>([&] { locked.clone(nullptr); }),
              "clone(): Object \"Tev::DataTest::Locked\" is not clonable.");
}

TEST(SerializableData, CloneEmitsNothing)
{
    declareTestTypes();
    Part source;
    source.label = QStringLiteral("x");
    std::unique_ptr<SerializableData> copy(source.clone(nullptr));
    // The copy's fields send events again after the clone.
    QSignalSpy spy(copy.get(), &SerializableData::changed);
    qobject_cast<Part*>(copy.get())->label = QStringLiteral("y");
    // One assignment, one signal. Had the clone kept its events silenced, the count would be 0.
    EXPECT_EQ(spy.count(), 1);
}

TEST(SerializableData, EqualityNeedsTheSameClass)
{
    Part part;
    OtherPart other;
    part.label = QStringLiteral("same");
    other.label = QStringLiteral("same");
    // Both objects have the same label, so what sets them apart is their class.
    EXPECT_FALSE(part.isEqual(other));
    Part twin;
    twin.label = QStringLiteral("same");
    EXPECT_TRUE(part.isEqual(twin));
}

TEST(SerializableData, CopyFromIgnoresEqualValuesAndNeedsTheSameFieldClass)
{
    Part a;
    Part b;
    a.label.pushOptions(Options(SerializableFieldBase::SendEvent | SerializableFieldBase::DontCheckEquality));
    QSignalSpy spy(&a.label, &FieldBase::changed);
    // copyFrom() compares the values itself: even with DontCheckEquality pushed on the target,
    // copying an equal label emits nothing.
    a.label.copyFrom(b.label);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_THROW(a.label.copyFrom(b.weight), std::bad_cast);
}

TEST(SerializableData, ContentHashFollowsPersistentStateOnly)
{
    declareTestTypes();
    Sample a;
    Sample b;
    fillSample(a);
    fillSample(b);
    EXPECT_EQ(a.contentHash().size(), 16);
    EXPECT_EQ(a.contentHash(), b.contentHash());
    // scratch is transient and therefore stays out of the hash, while count below is persistent
    // and changes it.
    b.scratch = 99;
    EXPECT_EQ(a.contentHash(), b.contentHash());
    b.count = 1;
    EXPECT_NE(a.contentHash(), b.contentHash());

    // Maps filled in another order hash the same.
    Sample c;
    Sample d;
    for (int i = 0; i < 10; ++i)
        c.settings.insert(QStringLiteral("k%1").arg(i), i);
    for (int i = 9; i >= 0; --i)
        d.settings.insert(QStringLiteral("k%1").arg(i), i);
    EXPECT_EQ(c.contentHash(), d.contentHash());
}

TEST(SerializableData, FieldRegistrationAndLookup)
{
    EXPECT_EQ(expectSerializationError<1>([] { Duplicate duplicate; }),
              "registerField(): the field same is already registered.");
    Part part;
    EXPECT_EQ(&part.getField("label"), &part.label);
    QStringList names = part.fieldNames();
    // Sorting keeps the test independent of the order in which fieldNames() lists the fields.
    names.sort();
    EXPECT_EQ(names, (QStringList{"label", "weight"}));
    EXPECT_EQ(expectSerializationError<3>([&] { part.getField("nope"); }), "getField(): Field not found: nope");
}

TEST(SerializableData, DataListenerFollowsOneObject)
{
    struct Listener : DataListener<Part> {
        // An event with an empty field name stands for a switch of the whole object, as opposed to
        // a change in one of its fields.
        void onDataChanged(const FieldEvent& event) override { names.push_back(event.fieldName); }
        std::vector<QString> names;
    };
    Listener listener;
    QSignalSpy newData(&listener, &BaseDataListener::newDataSet);
    auto part = std::make_unique<Part>();
    listener.setData(part.get());
    // Setting the same object again is no change and signals nothing.
    listener.setData(part.get());
    EXPECT_EQ(listener.data(), part.get());
    part->label = QStringLiteral("x");
    Sample notAPart;
    // An object of the wrong type is treated like null: the listener lets go of the part, so the
    // label change to "y" goes unheard.
    listener.setData(&notAPart);
    EXPECT_EQ(listener.data(), nullptr);
    part->label = QStringLiteral("y");
    listener.setData(part.get());
    part.reset();
    EXPECT_EQ(listener.data(), nullptr);
    // The four switches are to the part, to null, back to the part, and to null again when the
    // part is destroyed. Each also gives an empty name, and the one heard label change makes five
    // names.
    EXPECT_EQ(newData.count(), 4);
    EXPECT_EQ(listener.names, (std::vector<QString>{"", "label", "", "", ""}));
}
