/*
 * Decides which graph data an edit touches, given the graph or node it is made from, and keeps the
 * counter and the preferences that go with it. New records are filled by makeRecord, which samples
 * the in-context preference once, so switching the preference later leaves existing records as
 * they are. The tests accepts and matches let everything through once the record's object is gone;
 * otherwise they compare the start or the steps of a resolution path with it.
 */
#include "vgrdatacontrol/utilities/EditionContext.h"

#include "core/settings/ApplicationSettings.h"
#include "core/components/ComponentsTable.h"
#include "data/modifications/DataModifierAsync.h"
#include "vgrdata/content/CompNode.h"
#include "vgrdata/content/Graph.h"

#include <QVariant>

namespace Tev::VGRDataControl {

namespace {

namespace Content = Tev::VGRData::Content;

const QString& inContextEditionKey()
{
    static const QString key = QStringLiteral("preferences/graph/enableInContextEdition");
    return key;
}

const QString& conversionNodeKey()
{
    static const QString key = QStringLiteral("preferences/graph/insertConversionNode");
    return key;
}

// Incremented before it is handed out, so 0 remains the mark of a record that was never given a
// serial. It is a plain integer without a lock, which ties its users to one thread.
qint64 g_editionSerial = 0;

bool readPreference(const QString& key)
{
    // A preference that was never stored reads as off.
    return Tev::Core::ApplicationSettings::instance().userPreferences()->value(key, false).toBool();
}

void writePreference(const QString& key, bool value)
{
    Tev::Core::ApplicationSettings::instance().userPreferences()->setValue(key, value);
}

// A process without the editing layer never edits in context.
bool inContextEditionForNewRecord()
{
    Tev::Core::LockedComponentsTable* record = Tev::Core::ComponentsTable::instance();
    bool editing = false;
    {
        // The block ends the lock before the preference is read below, so the settings are not
        // entered with the table's mutex held.
        QMutexLocker locker(&record->mutex);
        editing = static_cast<bool>(record->table.componentList<Tev::Data::DataModifierAsync>()->first());
    }
    return editing && isInContextEditionEnabled();
}

Content::Graph* graphAbove(Tev::Data::BaseObject* object)
{
    // Starting at the parent keeps a graph from counting as its own enclosing graph.
    return object ? Tev::Data::findAncestor<Content::Graph>(object->parent()) : nullptr;
}

// Whether the first object of a path lies in (or is) the context graph.
bool inGraph(Tev::Data::BaseObject* first, const Content::Graph* graph)
{
    if (!first)
        return false;
    // A graph at the head of a path must be the context graph itself; one merely nested in it does
    // not count. Other objects are judged by the nearest graph above them.
    if (dynamic_cast<Content::Graph*>(first))
        return first == graph;
    return graphAbove(first) == graph;
}

// A record made without an object counts as gone too, and therefore accepts and matches
// everything.
bool isGone(const ContentBox& object) { return !object || !object->isAttachedToRoot(); }

EditionContext makeRecord(qint64 serial, const ContentBox& object)
{
    EditionContext context;
    context.serial = serial;
    context.object = object;
    context.inContextEdition = inContextEditionForNewRecord();
    return context;
}

} // namespace

bool EditionContext::accepts(const ContentBox& seen, std::list<ContentBox> path) const
{
    if (isGone(object))
        return true;
    // Only compositing nodes are filtered; anything else seen counts as touched, whatever its
    // path.
    if (!dynamic_cast<Content::CompNode*>(seen.get()))
        return true;
    // With a graph as context only the start of the path matters, and an empty path makes the seen
    // object its own start.
    if (auto* graph = dynamic_cast<Content::Graph*>(object.get()))
        return inGraph(path.empty() ? seen.get() : path.front().get(), graph);
    if (dynamic_cast<Content::CompNode*>(object.get())) {
        Content::Graph* graph = graphAbove(object.get());
        if (!graph)
            return true;
        // The path must pass through the graph that holds the context node: for node N in graph G,
        // the path {A, G} is accepted and {A, N} is refused.
        for (const ContentBox& step : path) {
            if (step.get() == graph)
                return true;
        }
        return false;
    }
    return false;
}

bool EditionContext::matches(const ContextTarget& target) const
{
    if (isGone(object))
        return true;
    if (auto* graph = dynamic_cast<Content::Graph*>(object.get()))
        return inGraph(target.path.empty() ? target.object.get() : target.path.front().get(), graph);
    if (dynamic_cast<Content::CompNode*>(object.get())) {
        // Here the node itself must be on the path, whereas accepts looks for its graph: for node
        // N in graph G, {N} matches, while {G} and an empty path do not.
        for (const ContentBox& step : target.path) {
            if (step.get() == object.get())
                return true;
        }
        return false;
    }
    return false;
}

qint64 nextEditionSerial() { return ++g_editionSerial; }

EditionContext newEditionContext() { return makeRecord(nextEditionSerial(), ContentBox()); }

EditionContext editionContextOf(const ContentBox& object) { return makeRecord(nextEditionSerial(), object); }

EditionContext rebindEditionContext(const EditionContext& context, const ContentBox& object)
{
    return makeRecord(context.serial, object);
}

bool isInContextEditionEnabled() { return readPreference(inContextEditionKey()); }

void setInContextEditionEnabled(bool enabled) { writePreference(inContextEditionKey(), enabled); }

bool isConversionNodeInsertionEnabled() { return readPreference(conversionNodeKey()); }

void setConversionNodeInsertionEnabled(bool enabled) { writePreference(conversionNodeKey(), enabled); }

} // namespace Tev::VGRDataControl
