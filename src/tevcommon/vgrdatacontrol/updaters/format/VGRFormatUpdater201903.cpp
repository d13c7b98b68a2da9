/*
 * Replaces the split points stored on graph connections by chains of Dot nodes marked as
 * passthrough. replaceSplitPoints() runs four workers over the document, one per kind of graph.
 * The shared base class finds the connections, builds each chain and redirects the connection to
 * its end, while a worker supplies the tag names and the children that a Dot node of its kind
 * needs. Within a node list the work has two phases: collect() queues steps and strips the split
 * points, and runGraph() then inserts the nodes.
 */
#include "vgrdatacontrol/updaters/format/VGRFormatUpdater201903.h"

#include "vgrdatacontrol/utilities/Identifiers.h"
#include "vgrdatacontrol/updaters/PackageXmlUtils.h"

#include <memory>

namespace Tev::VGRDataControl {

using Tev::Core::Report;

namespace {

const char* const kDisambiguation = "Qmx::Core::VGRFormatUpdater201903";

// A uid that none of the elements' "uid" children bears, and never 0.
QString uidAvoiding(const QList<QDomElement>& elements)
{
    QList<unsigned int> taken;
    for (const QDomElement& element : elements) {
        bool ok = false;
        const unsigned int uid = childValue(element, QStringLiteral("uid")).toUInt(&ok);
        if (ok)
            taken.append(uid);
    }
    return QString::number(drawUid([&taken](unsigned int uid) { return taken.contains(uid); }));
}

// A position is exactly three numbers separated by single blanks.
bool isPosition(const QString& text)
{
    if (text.isEmpty())
        return false;
    // Empty parts are kept so that doubled or outer blanks raise the count: "1 2 3" passes, while
    // a second blank after the 1 makes four parts and fails.
    const QStringList parts = text.split(QLatin1Char(' '), Qt::KeepEmptyParts);
    if (parts.size() != 3)
        return false;
    for (const QString& part : parts) {
        bool ok = false;
        part.toDouble(&ok);
        if (!ok)
            return false;
    }
    return true;
}

// Replaces the split points of one graph kind; one instance per kind and run.
class GraphSplitPointsDeleter {
public:
    GraphSplitPointsDeleter(QDomDocument& document, const QString& graphTag, const QString& nodeListTag,
                            const QString& nodeTag)
        : m_document(document), m_graphTag(graphTag), m_nodeListTag(nodeListTag), m_nodeTag(nodeTag)
    {
    }
    // Virtual because replaceSplitPoints() destroys the workers through base class pointers.
    virtual ~GraphSplitPointsDeleter() = default;

    bool run()
    {
        bool changed = false;
        for (const QDomElement& graph : elementsByTag(m_document, m_graphTag)) {
            QDomElement nodeList = graph.firstChildElement(m_nodeListTag);
            if (!nodeList.isNull())
                changed = runGraph(nodeList) || changed;
        }
        return changed;
    }

protected:
    // The identifier of the one connection that each Dot node gets.
    virtual QString connectorIdentifier() const { return QStringLiteral("input"); }
    // Adds the kind's own children to a new Dot node; a null element when it failed.
    virtual QDomElement addOwnChildren(QDomElement dot, const QDomElement& previous, const QString& previousOutput) = 0;

    // Held by reference: the document has to outlive the worker.
    QDomDocument& m_document;

private:
    // Steps are queued in pairs, a MakeChain followed directly by the Rewire of the same
    // connection; runGraph() carries the end of the chain from the first to the second in local
    // variables.
    struct PendingStep {
        enum Kind { MakeChain = 0, Rewire = 1 };
        Kind kind = MakeChain;
        // The node list for MakeChain, the connection for Rewire; the members after it are filled
        // for MakeChain only.
        QDomElement element;
        QStringList positions;
        QDomElement source;
        QString sourceOutput;
    };

    void collect(QDomElement nodeList)
    {
        const QList<QDomElement> nodes = PackageXmlUtils::findElements(nodeList, m_nodeTag, false);
        for (const QDomElement& node : nodes) {
            const QDomElement connections = node.firstChildElement(QStringLiteral("connections"));
            for (const QDomElement& connection :
                 PackageXmlUtils::findElements(connections, QStringLiteral("connection"), false)) {
                QDomElement splitPoints = connection.firstChildElement(QStringLiteral("splitpoints"));
                if (splitPoints.isNull())
                    continue;
                QStringList positions;
                for (const QDomElement& splitPoint :
                     PackageXmlUtils::findElements(splitPoints, QStringLiteral("splitpoint"), false)) {
                    const QString position = childValue(splitPoint, QStringLiteral("scenepos"));
                    // A malformed position costs only its own Dot node; the others still form the
                    // chain.
                    if (isPosition(position))
                        positions.append(position);
                }
                const QString sourceUid = childValue(connection, QStringLiteral("connRef"));
                const QString sourceOutput = childValue(connection, QStringLiteral("connRefOutput"));
                QDomElement source;
                for (const QDomElement& candidate : nodes) {
                    const QDomElement uid = candidate.firstChildElement(QStringLiteral("uid"));
                    if (!uid.isNull() && PackageXmlUtils::value(uid) == sourceUid) {
                        source = candidate;
                        break;
                    }
                }
                // Without a source there is nothing to hang the chain on, so the connection is
                // left untouched, split points included.
                if (source.isNull())
                    continue;
                m_pending.append({PendingStep::MakeChain, nodeList, positions, source, sourceOutput});
                m_pending.append({PendingStep::Rewire, connection, {}, {}, {}});
                // QDomElement is a handle to a shared node: the copy sheds the const of the loop
                // variable, and the removal acts on the document.
                QDomElement target = connection;
                target.removeChild(splitPoints);
            }
        }
    }

    // Example: a connection refers to uid 7, output 3, and has two split points whose Dot nodes
    // draw uids 50 and 51. Node 50 refers to 7 with output 3, node 51 refers to 50 without an
    // output, and the connection ends up referring to 51 with its "connRefOutput" removed.
    bool runGraph(QDomElement nodeList)
    {
        collect(nodeList);
        bool changed = false;
        QDomElement current;
        QString currentOutput;
        QString lastDotUid;
        for (const PendingStep& step : m_pending) {
            if (step.kind == PendingStep::MakeChain) {
                current = step.source;
                currentOutput = step.sourceOutput;
                lastDotUid.clear();
                for (const QString& position : step.positions) {
                    QDomElement dot = makeDot(step.element, position, current, currentOutput);
                    // Nothing was built for this position, so the next one attaches to the same
                    // predecessor.
                    if (dot.isNull())
                        continue;
                    QDomElement list = step.element;
                    // The node has to be in the list before the next one is made: makeDot() draws
                    // a uid that is free among the list's nodes, and
                    // VGRFxMapGraphSplitPointsDeleter climbs from the predecessor to its graph.
                    list.appendChild(dot);
                    current = dot;
                    // The output belonged to the source. Later nodes in the chain refer to a Dot
                    // node, without naming an output.
                    currentOutput.clear();
                    lastDotUid = childValue(dot, QStringLiteral("uid"));
                    changed = true;
                }
            } else {
                // A connection whose chain got no Dot node keeps its source output.
                if (!lastDotUid.isEmpty()) {
                    QDomElement connection = step.element;
                    QDomElement connRef = connection.firstChildElement(QStringLiteral("connRef"));
                    if (!connRef.isNull())
                        PackageXmlUtils::setValue(connRef, lastDotUid);
                    const QDomElement output = connection.firstChildElement(QStringLiteral("connRefOutput"));
                    if (!output.isNull())
                        connection.removeChild(output);
                }
                current = QDomElement();
                currentOutput.clear();
                lastDotUid.clear();
            }
        }
        // The worker is reused for the next graph, where leftover steps would be carried out
        // again.
        m_pending.clear();
        return changed;
    }

    // Builds the children common to all kinds, then hands the node to addOwnChildren(). The node
    // is still outside the tree on return; runGraph() inserts it.
    QDomElement makeDot(const QDomElement& nodeList, const QString& position, const QDomElement& previous,
                        const QString& previousOutput)
    {
        QDomElement dot = m_document.createElement(m_nodeTag);
        const QString uid = uidAvoiding(PackageXmlUtils::findElements(nodeList, m_nodeTag, false));
        appendValueElement(m_document, dot, QStringLiteral("uid"), uid);
        QDomElement layout = appendNewElement(m_document, dot, QStringLiteral("GUILayout"));
        appendValueElement(m_document, layout, QStringLiteral("gpos"), position);
        QDomElement connections = appendNewElement(m_document, dot, QStringLiteral("connections"));
        QDomElement connection = appendNewElement(m_document, connections, QStringLiteral("connection"));
        appendValueElement(m_document, connection, QStringLiteral("identifier"), connectorIdentifier());
        appendValueElement(m_document, connection, QStringLiteral("connRef"), childValue(previous, QStringLiteral("uid")));
        if (!previousOutput.isEmpty())
            appendValueElement(m_document, connection, QStringLiteral("connRefOutput"), previousOutput);
        return addOwnChildren(dot, previous, previousOutput);
    }

    QString m_graphTag;
    QString m_nodeListTag;
    QString m_nodeTag;
    QList<PendingStep> m_pending;
};

// Dot nodes of "graph" elements: a passthrough filter with one output, typed like the output it
// continues.
class VGRCompGraphSplitPointsDeleter : public GraphSplitPointsDeleter {
public:
    explicit VGRCompGraphSplitPointsDeleter(QDomDocument& document)
        : GraphSplitPointsDeleter(document, QStringLiteral("graph"), QStringLiteral("compNodes"),
                                  QStringLiteral("compNode"))
    {
    }

protected:
    QDomElement addOwnChildren(QDomElement dot, const QDomElement& previous, const QString& previousOutput) override
    {
        QDomElement outputs = appendNewElement(m_document, dot, QStringLiteral("compOutputs"));
        QDomElement output = appendNewElement(m_document, outputs, QStringLiteral("compOutput"));
        // The new node has no other output, so there is no uid to avoid.
        appendValueElement(m_document, output, QStringLiteral("uid"), uidAvoiding({}));
        appendValueElement(m_document, output, QStringLiteral("comptype"), outputType(previous, previousOutput));
        QDomElement implementation = appendNewElement(m_document, dot, QStringLiteral("compImplementation"));
        QDomElement filter = appendNewElement(m_document, implementation, QStringLiteral("compFilter"));
        appendValueElement(m_document, filter, QStringLiteral("filter"), QStringLiteral("passthrough"));
        appendNewElement(m_document, filter, QStringLiteral("parameters"));
        return dot;
    }

private:
    // With outputs 11 of type 2 and 12 of type 4, a reference to "12" gives "4", while an empty
    // one or "0" takes the first output and gives "2". An unknown output or an empty type falls
    // back to "1". For the second Dot node of a chain the reference is empty, so it takes over the
    // type of the first.
    static QString outputType(const QDomElement& previous, const QString& previousOutput)
    {
        const QDomElement outputs = previous.firstChildElement(QStringLiteral("compOutputs"));
        const bool anyOutput = previousOutput.isEmpty() || previousOutput == QLatin1String("0");
        for (const QDomElement& output : PackageXmlUtils::findElements(outputs, QStringLiteral("compOutput"), false)) {
            if (anyOutput || childValue(output, QStringLiteral("uid")) == previousOutput) {
                const QString type = childValue(output, QStringLiteral("comptype"));
                return type.isEmpty() ? QStringLiteral("1") : type;
            }
        }
        return QStringLiteral("1");
    }
};

// Dot nodes of "dynamicValue" elements: the type is copied from the predecessor, so the source's
// type travels along the whole chain.
class VGRFuncGraphSplitPointsDeleter : public GraphSplitPointsDeleter {
public:
    explicit VGRFuncGraphSplitPointsDeleter(QDomDocument& document)
        : GraphSplitPointsDeleter(document, QStringLiteral("dynamicValue"), QStringLiteral("paramNodes"),
                                  QStringLiteral("paramNode"))
    {
    }

protected:
    QDomElement addOwnChildren(QDomElement dot, const QDomElement& previous, const QString&) override
    {
        appendValueElement(m_document, dot, QStringLiteral("function"), QStringLiteral("passthrough"));
        // If the predecessor has no "type" child, a fixed type is written instead.
        const QDomElement type = previous.firstChildElement(QStringLiteral("type"));
        appendValueElement(m_document, dot, QStringLiteral("type"),
                           type.isNull() ? QStringLiteral("131072") : PackageXmlUtils::value(type));
        return dot;
    }
};

// Here a Dot node has two parts: the node itself and a data entry in the graph's
// "paramsGraphDatas" list, tied together by the entry's uid in the node's "data" child.
class VGRFxMapGraphSplitPointsDeleter : public GraphSplitPointsDeleter {
public:
    explicit VGRFxMapGraphSplitPointsDeleter(QDomDocument& document)
        : GraphSplitPointsDeleter(document, QStringLiteral("paramsGraph"), QStringLiteral("paramsGraphNodes"),
                                  QStringLiteral("paramsGraphNode"))
    {
    }

protected:
    QString connectorIdentifier() const override { return QStringLiteral("output"); }

    QDomElement addOwnChildren(QDomElement dot, const QDomElement& previous, const QString&) override
    {
        QDomElement entries =
            previous.parentNode().parentNode().firstChildElement(QStringLiteral("paramsGraphDatas"));
        // Checked before anything is added, so a graph without a data list gets neither entry nor
        // node.
        if (entries.isNull())
            return {};
        // Both the number and the uid are worked out before the entry is appended. With four
        // children in the list the new entry is "Parameter_node_5"; counting afterwards would give
        // 6.
        const int position = entries.childNodes().count() + 1;
        const QString uid =
            uidAvoiding(PackageXmlUtils::findElements(entries, QStringLiteral("paramsGraphData"), false));
        QDomElement entry = appendNewElement(m_document, entries, QStringLiteral("paramsGraphData"));
        appendValueElement(m_document, entry, QStringLiteral("identifier"),
                           QStringLiteral("Parameter_node_%1").arg(position));
        appendValueElement(m_document, entry, QStringLiteral("uid"), uid);
        appendValueElement(m_document, entry, QStringLiteral("type"), QStringLiteral("passthrough"));
        appendValueElement(m_document, dot, QStringLiteral("type"), QStringLiteral("passthrough"));
        appendValueElement(m_document, dot, QStringLiteral("data"), uid);
        return dot;
    }
};

// A Dot node here carries just an empty passthrough implementation; it needs nothing from its
// predecessor beyond the common connection.
class MDLGraphSplitPointsDeleter : public GraphSplitPointsDeleter {
public:
    explicit MDLGraphSplitPointsDeleter(QDomDocument& document)
        : GraphSplitPointsDeleter(document, QStringLiteral("mdl_graph"), QStringLiteral("nodes"),
                                  QStringLiteral("mdl_node"))
    {
    }

protected:
    QDomElement addOwnChildren(QDomElement dot, const QDomElement&, const QString&) override
    {
        QDomElement implementation = appendNewElement(m_document, dot, QStringLiteral("mdl_node_implementation"));
        appendNewElement(m_document, implementation, QStringLiteral("mdl_node_implementation_passthrough"));
        return dot;
    }
};

} // namespace

VGRFormatUpdater201903::VGRFormatUpdater201903(const Version& version, int flags)
    : FormatUpdaterBase(version, flags | SetsFormatVersion)
{
}

QString VGRFormatUpdater201903::title() const
{
    return objectText("Replace SplitPoints by Dot Nodes.", kDisambiguation);
}

QString VGRFormatUpdater201903::description() const
{
    return objectText("Replace SplitPoints by Dot Nodes.", kDisambiguation);
}

QString VGRFormatUpdater201903::parseFailureText(int line, int column, const QString& message) const
{
    return inlineParseFailureText(objectText("Xml error (line=%1, column=%2):\n%3"), line, column, message);
}

QString VGRFormatUpdater201903::writeFailureText() const
{
    return objectText("Failed to set device content");
}

bool VGRFormatUpdater201903::replaceSplitPoints(QDomDocument& document)
{
    std::unique_ptr<GraphSplitPointsDeleter> workers[] = {
        std::make_unique<VGRCompGraphSplitPointsDeleter>(document),
        std::make_unique<VGRFuncGraphSplitPointsDeleter>(document),
        std::make_unique<VGRFxMapGraphSplitPointsDeleter>(document),
        std::make_unique<MDLGraphSplitPointsDeleter>(document),
    };
    bool changed = false;
    // run() is called before the "or" is evaluated, so each worker gets its turn whatever the ones
    // before it changed.
    for (const auto& worker : workers)
        changed = worker->run() || changed;
    return changed;
}

bool VGRFormatUpdater201903::rewrite(QDomDocument& document, const QSharedPointer<Report>& item)
{
    if (!replaceSplitPoints(document))
        return false;
    // The report item may be null; a document without changes adds no message.
    if (item)
        item->addChild(objectText("The split points have been successfully replaced."), 1);
    return true;
}

} // namespace Tev::VGRDataControl
