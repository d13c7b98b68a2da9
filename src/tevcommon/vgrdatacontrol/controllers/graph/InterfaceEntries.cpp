/*
 * Rebinds a node implementation to an interface entry of another graph and sorts node URLs by
 * interface position. Both copy functions find the entry by uid in the graph that owns the source
 * bridge, build a detached copy with its own uid and identifier, append it to the target through
 * the modification context, and then give the implementation a bridge carrying the new uid. A
 * failed lookup or entry copy returns before the first edit. No state is kept between calls.
 */
#include "vgrdatacontrol/controllers/graph/InterfaceEntries.h"

#include "vgrdata/content/ContentSupport.h"
#include "vgrdatacontrol/utilities/DataObjects.h"
#include "vgrdatacontrol/utilities/Identifiers.h"
#include "vgrdatacontrol/packages/BoxUrlCodec.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace Tev::VGRDataControl {

namespace Content = Tev::VGRData::Content;

namespace {

// Linear scan for the first element with this uid; null when there is none, which the uid
// predicate in copiedEntry reads as a free uid.
template <class L>
typename L::ElementType* elementWithUid(const L& list, unsigned int uid)
{
    for (std::size_t index = 0; index < list.count(); ++index) {
        if (list.elementAt(index)->uid.value() == uid)
            return list.elementAt(index);
    }
    return nullptr;
}

// The returned test holds the list by reference, so it must not outlive that list. Names are
// compared as exact UTF-8 text, so "Gain" does not block "gain".
template <class L>
NameExistsTest identifierTakenIn(const L& list)
{
    return [&list](QString& name) {
        const std::string text = name.toUtf8().toStdString();
        for (std::size_t index = 0; index < list.count(); ++index) {
            if (list.elementAt(index)->identifier.value() == text)
                return true;
        }
        return false;
    };
}

// A copy of the entry with a uid free in the list and an identifier unique
// there; null when the copy did not read.
template <class T, class L>
std::unique_ptr<T> copiedEntry(const T& entry, const L& list, const QString& fallback)
{
    auto copy = std::make_unique<T>();
    if (!copyObjectContent(Tev::Data::SecuredPtr<Tev::Data::BaseObject>(const_cast<T*>(&entry)), *copy))
        return nullptr;
    // Both checks run before the copy is in the list, so it cannot collide with itself. When
    // source and target are the same graph, the original's uid and identifier count as taken.
    const unsigned int uid = drawUid([&list](unsigned int candidate) { return elementWithUid(list, candidate) != nullptr; });
    const QString identifier =
        cleanIdentifier(QString::fromStdString(entry.identifier.value()), fallback, identifierTakenIn(list));
    Content::assignDetached(copy->uid, uid);
    Content::assignDetached(copy->identifier, identifier.toUtf8().toStdString());
    return copy;
}

// Hands ownership to the list; insert takes a batch, so the single object travels in a vector of
// one.
template <class T, class L>
T* appendTo(L& list, Tev::Data::ModificationContext& context, std::unique_ptr<T> object)
{
    T* raw = object.get();
    std::vector<std::unique_ptr<Tev::Data::BaseObject>> objects;
    objects.push_back(std::move(object));
    list.insert(context, list.count(), objects);
    return raw;
}

} // namespace

bool copyInputEntry(Content::Graph& target, const Content::CompInputBridge& source,
                    Content::CompImplementation& implementation, Tev::Data::ModificationContext& context)
{
    auto* sourceGraph = Tev::Data::findAncestor<Content::Graph>(const_cast<Content::CompInputBridge*>(&source));
    const Content::ParamInput* input = sourceGraph ? elementWithUid(sourceGraph->paraminputs, source.entry.value()) : nullptr;
    std::unique_ptr<Content::ParamInput> copy =
        input ? copiedEntry(*input, target.paraminputs, QStringLiteral("input")) : nullptr;
    if (!copy)
        return false;
    // Read now, because the move in the next statement leaves copy null.
    const unsigned int uid = copy->uid.value();
    appendTo(target.paraminputs, context, std::move(copy));
    auto bridge = std::make_unique<Content::CompInputBridge>();
    copyObjectContent(Tev::Data::SecuredPtr<Tev::Data::BaseObject>(const_cast<Content::CompInputBridge*>(&source)),
                      *bridge);
    // The copied bridge still names the source graph's entry; left so, its uid could be missing in
    // the target or belong to another input there.
    Content::assignDetached(bridge->entry, uid);
    implementation.setAlternative(context, std::move(bridge));
    return true;
}

bool copyOutputEntry(Content::Graph& target, const Content::CompOutputBridge& source,
                     Content::CompImplementation& implementation, Tev::Data::ModificationContext& context)
{
    auto* sourceGraph = Tev::Data::findAncestor<Content::Graph>(const_cast<Content::CompOutputBridge*>(&source));
    const unsigned int sourceUid = source.output.value();
    const Content::GraphOutput* output = sourceGraph ? elementWithUid(sourceGraph->graphOutputs, sourceUid) : nullptr;
    std::unique_ptr<Content::GraphOutput> copy =
        output ? copiedEntry(*output, target.graphOutputs, QStringLiteral("output")) : nullptr;
    if (!copy)
        return false;
    const unsigned int uid = copy->uid.value();
    appendTo(target.graphOutputs, context, std::move(copy));

    // The loop does not stop at a match, so of several root outputs for one uid the last is used.
    // sourceGraph is non-null here, since without it there would be no copy.
    const Content::RootOutput* sourceRoot = nullptr;
    for (std::size_t index = 0; index < sourceGraph->root.rootOutputs.count(); ++index) {
        if (sourceGraph->root.rootOutputs.elementAt(index)->output.value() == sourceUid)
            sourceRoot = sourceGraph->root.rootOutputs.elementAt(index);
    }
    auto rootOutput = std::make_unique<Content::RootOutput>();
    if (sourceRoot) {
        copyObjectContent(Tev::Data::SecuredPtr<Tev::Data::BaseObject>(const_cast<Content::RootOutput*>(sourceRoot)),
                          *rootOutput);
        Content::assignDetached(rootOutput->output, uid);
        appendTo(target.root.rootOutputs, context, std::move(rootOutput));
    } else if (!target.root.disabled.value()) {
        // The disabled flag governs only this fresh root output; one copied from the source is
        // appended either way.
        appendTo(target.root.rootOutputs, context, Content::RootOutput::create(uid, 0, 0, std::string(), true));
    }

    auto bridge = Content::CompOutputBridge::create(uid);
    implementation.setAlternative(context, std::move(bridge));
    return true;
}

// The sort key of an interface node is the index of its entry in its own graph. With outputs A at
// 0 and B at 1 and one input I, the URLs B, X, I, A come back as X, I, A, B.
QList<QUrl> orderNodeUrls(const QList<QUrl>& urls)
{
    struct Placed {
        int position;
        QUrl url;
    };
    QList<QUrl> others;
    std::vector<Placed> inputs;
    std::vector<Placed> outputs;
    for (const QUrl& url : urls) {
        auto* node = dynamic_cast<Content::CompNode*>(objectFromUrl(url).get());
        auto* graph = node ? Tev::Data::findAncestor<Content::Graph>(node) : nullptr;
        Tev::Data::BaseObject* implementation = node ? node->compImplementation.held() : nullptr;
        // Stays -1 when the entry is not found, which puts such a node ahead of the placed ones in
        // its group.
        int position = -1;
        if (auto* input = dynamic_cast<Content::CompInputBridge*>(implementation)) {
            for (std::size_t index = 0; graph && index < graph->paraminputs.count(); ++index) {
                if (graph->paraminputs.elementAt(index)->uid.value() == input->entry.value())
                    position = int(index);
            }
            inputs.push_back({position, url});
        } else if (auto* output = dynamic_cast<Content::CompOutputBridge*>(implementation)) {
            for (std::size_t index = 0; graph && index < graph->graphOutputs.count(); ++index) {
                if (graph->graphOutputs.elementAt(index)->uid.value() == output->output.value())
                    position = int(index);
            }
            outputs.push_back({position, url});
        } else {
            others.append(url);
        }
    }
    // Nodes with equal positions, such as two bound to one input, keep their incoming order
    // because the sorts are stable.
    const auto byPosition = [](const Placed& a, const Placed& b) { return a.position < b.position; };
    std::stable_sort(inputs.begin(), inputs.end(), byPosition);
    std::stable_sort(outputs.begin(), outputs.end(), byPosition);
    for (const Placed& placed : inputs)
        others.append(placed.url);
    for (const Placed& placed : outputs)
        others.append(placed.url);
    return others;
}

} // namespace Tev::VGRDataControl
