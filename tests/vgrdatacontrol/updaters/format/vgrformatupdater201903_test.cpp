// Format updater 1.1.0.201903: split points become chains of Dot nodes in
// the four graph kinds.
#include "UpdaterCaseTable.h"

using namespace Tev::Test;

namespace {

QByteArray value(const QByteArray& tag, const QByteArray& text)
{
    return "<" + tag + " v=\"" + text + "\"/>";
}

QByteArray splitPoints(const QList<QByteArray>& positions)
{
    QByteArray points;
    for (const QByteArray& position : positions)
        points += "<splitpoint>" + value("scenepos", position) + "</splitpoint>";
    return "<splitpoints>" + points + "</splitpoints>";
}

const QList<QByteArray> kThree{"1 1 0", "2 2 0", "3 3 0"};

QByteArray connectionTo(const QByteArray& identifier, const QByteArray& source, const QByteArray& output = {},
                const QByteArray& extra = {})
{
    return "<connection>" + value("identifier", identifier) + value("connRef", source) +
           (output.isEmpty() ? QByteArray() : value("connRefOutput", output)) + extra + "</connection>";
}

// The uid, position and input of a Dot node, then the kind's own children.
QByteArray dot(const QByteArray& tag, const QByteArray& uid, const QByteArray& position, const QByteArray& input,
               const QByteArray& own)
{
    return "<" + tag + ">" + value("uid", uid) + "<GUILayout>" + value("gpos", position) +
           "</GUILayout><connections>" + input + "</connections>" + own + "</" + tag + ">";
}

QByteArray compOutput(const QByteArray& uid, const QByteArray& type)
{
    return "<compOutput>" + value("uid", uid) + value("comptype", type) + "</compOutput>";
}

QByteArray compDot(const QByteArray& uid, const QByteArray& position, const QByteArray& input,
                   const QByteArray& outputUid)
{
    return dot("compNode", uid, position, input,
               "<compOutputs>" + compOutput(outputUid, "2") +
                   "</compOutputs><compImplementation><compFilter>" + value("filter", "passthrough") +
                   "<parameters/></compFilter></compImplementation>");
}

const QByteArray kCompSource = "<compNode>" + value("uid", "10") + "<compOutputs>" + compOutput("11", "2") +
                               compOutput("12", "1") + "</compOutputs></compNode>";

QByteArray compGraph(const QByteArray& nodes)
{
    return inContent("<graph><compNodes>" + nodes + "</compNodes></graph>");
}

QByteArray funcGraph(const QByteArray& nodes)
{
    return inContent("<function><paramValue><dynamicValue><paramNodes>" + nodes +
                     "</paramNodes></dynamicValue></paramValue></function>");
}

QByteArray funcDot(const QByteArray& uid, const QByteArray& position, const QByteArray& source)
{
    return dot("paramNode", uid, position, connectionTo("input", source),
               value("function", "passthrough") + value("type", "131072"));
}

QByteArray entry(const QByteArray& identifier, const QByteArray& uid, const QByteArray& type)
{
    return "<paramsGraphData>" + value("identifier", identifier) + value("uid", uid) + value("type", type) +
           "</paramsGraphData>";
}

QByteArray fxGraph(const QByteArray& entries, const QByteArray& nodes)
{
    return inContent("<graph><compNodes><compNode>" + value("uid", "1") +
                     "<compImplementation><compFilter><paramsGraphs><paramsGraph>" + entries + "<paramsGraphNodes>" +
                     nodes + "</paramsGraphNodes></paramsGraph></paramsGraphs></compFilter></compImplementation>"
                             "</compNode></compNodes></graph>");
}

QByteArray fxNode(const QByteArray& uid, const QByteArray& type, const QByteArray& data,
                  const QByteArray& connections = {})
{
    return "<paramsGraphNode>" + value("uid", uid) + value("type", type) + connections + value("data", data) +
           "</paramsGraphNode>";
}

QByteArray fxDot(const QByteArray& uid, const QByteArray& position, const QByteArray& source, const QByteArray& data)
{
    return dot("paramsGraphNode", uid, position, connectionTo("output", source),
               value("type", "passthrough") + value("data", data));
}

const QByteArray kFxEntries =
    entry("a", "101", "paramset") + entry("b", "102", "addnode") + entry("c", "103", "markov2");

QByteArray mdlGraph(const QByteArray& nodes)
{
    return inContent("<mdlgraph><mdl_graph><nodes>" + nodes + "</nodes></mdl_graph></mdlgraph>");
}

QByteArray mdlDot(const QByteArray& uid, const QByteArray& position, const QByteArray& source)
{
    return dot("mdl_node", uid, position, connectionTo("input", source),
               "<mdl_node_implementation><mdl_node_implementation_passthrough/></mdl_node_implementation>");
}

const QStringList kReplaced{QStringLiteral("1|The split points have been successfully replaced.")};

class SplitPointCases : public ::testing::TestWithParam<UpdaterCase> {};

TEST_P(SplitPointCases, RewritesAndReports)
{
    checkCase(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    DotNodes, SplitPointCases,
    ::testing::Values(
        // The second connection has only unusable positions: it keeps its
        // source output and loses its split points.
        UpdaterCase{"Compositing", 201903,
                    compGraph(kCompSource + "<compNode>" + value("uid", "20") + "<connections>" +
                              connectionTo("input1", "10", "11", splitPoints(kThree)) +
                              connectionTo("input2", "10", "12", splitPoints({"1 2", "1  2 3", "a b c", "1 2 3 4"})) +
                              "</connections></compNode>"),
                    compGraph(kCompSource + "<compNode>" + value("uid", "20") + "<connections>" +
                              connectionTo("input1", "1000004") + connectionTo("input2", "10", "12") + "</connections></compNode>" +
                              compDot("1000000", "1 1 0", connectionTo("input", "10", "11"), "1000001") +
                              compDot("1000002", "2 2 0", connectionTo("input", "1000000"), "1000003") +
                              compDot("1000004", "3 3 0", connectionTo("input", "1000002"), "1000005")),
                    kReplaced,
                    {}},
        UpdaterCase{"Function", 201903,
                    funcGraph("<paramNode>" + value("uid", "30") + "</paramNode><paramNode>" + value("uid", "31") +
                              value("type", "256") + "<connections>" + connectionTo("a", "30", {}, splitPoints(kThree)) +
                              "</connections></paramNode>"),
                    funcGraph("<paramNode>" + value("uid", "30") + "</paramNode><paramNode>" + value("uid", "31") +
                              value("type", "256") + "<connections>" + connectionTo("a", "1000002") +
                              "</connections></paramNode>" + funcDot("1000000", "1 1 0", "30") +
                              funcDot("1000001", "2 2 0", "1000000") + funcDot("1000002", "3 3 0", "1000001")),
                    kReplaced,
                    {}},
        UpdaterCase{"FxMap", 201903,
                    fxGraph("<paramsGraphDatas>" + kFxEntries + "</paramsGraphDatas>",
                            fxNode("40", "paramset", "101") +
                                fxNode("41", "addnode", "102",
                                       "<connections>" + connectionTo("input", "40", {}, splitPoints(kThree)) +
                                           "</connections>")),
                    fxGraph("<paramsGraphDatas>" + kFxEntries + entry("Parameter_node_4", "1000001", "passthrough") +
                                entry("Parameter_node_5", "1000003", "passthrough") +
                                entry("Parameter_node_6", "1000005", "passthrough") + "</paramsGraphDatas>",
                            fxNode("40", "paramset", "101") +
                                fxNode("41", "addnode", "102",
                                       "<connections>" + connectionTo("input", "1000004") + "</connections>") +
                                fxDot("1000000", "1 1 0", "40", "1000001") +
                                fxDot("1000002", "2 2 0", "1000000", "1000003") +
                                fxDot("1000004", "3 3 0", "1000002", "1000005")),
                    kReplaced,
                    {}},
        UpdaterCase{"Mdl", 201903,
                    mdlGraph("<mdl_node>" + value("uid", "50") + "</mdl_node><mdl_node>" + value("uid", "51") +
                             "<connections>" + connectionTo("input", "50", {}, splitPoints(kThree)) +
                             "</connections></mdl_node>"),
                    mdlGraph("<mdl_node>" + value("uid", "50") + "</mdl_node><mdl_node>" + value("uid", "51") +
                             "<connections>" + connectionTo("input", "1000002") + "</connections></mdl_node>" +
                             mdlDot("1000000", "1 1 0", "50") + mdlDot("1000001", "2 2 0", "1000000") +
                             mdlDot("1000002", "3 3 0", "1000001")),
                    kReplaced,
                    {}},
        UpdaterCase{"UnknownSourceKeepsItsSplitPoints", 201903,
                    compGraph(kCompSource + "<compNode>" + value("uid", "20") + "<connections>" +
                              connectionTo("input1", "99", {}, splitPoints(kThree)) + "</connections></compNode>"),
                    {},
                    {},
                    {}},
        UpdaterCase{"FxMapWithoutEntryListGetsNoDot", 201903,
                    fxGraph({}, fxNode("40", "paramset", "101") +
                                    fxNode("41", "addnode", "102",
                                           "<connections>" + connectionTo("input", "40", {}, splitPoints(kThree)) +
                                               "</connections>")),
                    {},
                    {},
                    {}}),
    caseName);

} // namespace
