/*
 * Writes small graph packages as XML text from GraphRecipe values and has the external cooker turn
 * them into a package file for the tests. packageText() puts the frame around the graphs and gives
 * each graph its own block of uids; filterGraph() or materialGraph() fills that block, with the
 * small helpers supplying the pieces both share. Nodes, outputs and connections refer to each
 * other by uid alone, so an offset changed in one place must be changed wherever it is named.
 * cookPackage() drives the whole path, from the temporary source through the cooker process to the
 * check of the output, and reports trouble as a test failure.
 */
#include "GraphPackageKit.h"

#include "sorbex/assets/SorbexAssetsRegistration.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace SorbexTest {

namespace {

// The texts land in attributes set in double quotes. toHtmlEscaped() replaces the ampersand, the
// angle brackets and the double quote, so a label containing a quote cannot end its attribute
// early.
QString escaped(const QString& text)
{
    return text.toHtmlEscaped();
}

QString attributes(const GraphRecipe& graph)
{
    // The label is written even when it is empty. The other attributes appear only when the recipe
    // sets them, so a test can also get a graph that lacks them.
    QString text = QStringLiteral("<attributes><label v=\"%1\"/>").arg(escaped(graph.label));
    if (!graph.category.isEmpty())
        text += QStringLiteral("<category v=\"%1\"/>").arg(escaped(graph.category));
    if (!graph.description.isEmpty())
        text += QStringLiteral("<description v=\"%1\"/>").arg(escaped(graph.description));
    if (!graph.author.isEmpty())
        text += QStringLiteral("<author v=\"%1\"/>").arg(escaped(graph.author));
    if (!graph.keywords.isEmpty())
        text += QStringLiteral("<tags v=\"%1\"/>").arg(escaped(graph.keywords));
    if (!graph.userTags.isEmpty())
        text += QStringLiteral("<usertags v=\"%1\"/>").arg(escaped(graph.userTags));
    return text + QStringLiteral("</attributes>");
}

// 32 x 32, or the size the graph is asked for (relative to it, by 0).
QString outputSize(const GraphRecipe& graph)
{
    // The sizes are exponents of two. An absolute 5 gives 2^5 = 32 pixels a side; a relative 0
    // leaves the requested size as it is.
    return QStringLiteral("<parameter><name v=\"outputsize\"/><relativeTo v=\"%1\"/><paramValue><constantValueInt2 "
                          "v=\"%2\"/></paramValue></parameter>")
        .arg(graph.followsOutputSize ? QLatin1String("1") : QLatin1String("0"))
        .arg(graph.followsOutputSize ? QLatin1String("0 0") : QLatin1String("5 5"));
}

// The value is four numbers separated by spaces and goes in as written, for example "0.9 0.6 0 1".
// The parameter is absolute, as relativeTo is 0.
QString float4(const char* name, const char* value)
{
    return QStringLiteral("<parameter><name v=\"%1\"/><relativeTo v=\"0\"/><paramValue><constantValueFloat4 "
                          "v=\"%2\"/></paramValue></parameter>")
        .arg(QLatin1String(name), QLatin1String(value));
}

// The identifier "out" is the same in every graph, so outputs of different graphs are told apart
// by their uid.
QString output(int uid, const char* usage)
{
    return QStringLiteral("<graphOutputs><graphoutput><identifier v=\"out\"/><uid v=\"%1\"/><attributes><label "
                          "v=\"Out\"/></attributes><usages><usage><components v=\"RGBA\"/><name v=\"%2\"/><colorspace "
                          "v=\"sRGB\"/></usage></usages><group v=\"Material\"/></graphoutput></graphOutputs>")
        .arg(uid)
        .arg(QLatin1String(usage));
}

// Names the graph output again, so it needs the uid that was passed to output(). The tag is fixed
// to basecolor, which fits the baseColor usage both callers ask for.
QString rootOutput(int uid)
{
    return QStringLiteral("<baseParameters/><root><rootOutputs><rootOutput><output v=\"%1\"/><format v=\"0\"/><mipmaps "
                          "v=\"0\"/><usertag v=\"basecolor\"/></rootOutput></rootOutputs></root>")
        .arg(uid);
}

// Joins the inside of a graph to its output: the node takes fromOutput of the node from and hands
// it on as graphOutput. With base 10000 the filter's bridge is node 10060, reading output 10031 of
// node 10030 for graph output 10010. All four arguments are plain ints, so swapping two of them
// still compiles.
QString bridge(int node, int from, int fromOutput, int graphOutput)
{
    return QStringLiteral("<compNode><uid v=\"%1\"/><connections><connection><identifier v=\"inputNodeOutput\"/>"
                          "<connRef v=\"%2\"/><connRefOutput v=\"%3\"/></connection></connections><compImplementation>"
                          "<compOutputBridge><output v=\"%4\"/></compOutputBridge></compImplementation></compNode>")
        .arg(node)
        .arg(from)
        .arg(fromOutput)
        .arg(graphOutput);
}

// An image input, a levels filter and the output in a row. Levels maps 0.1 to 0.05 and 0.9 to
// 0.95, while 0.5 stays put: (0.5 - 0.1) / 0.8 = 0.5, then 0.5 x 0.9 + 0.05 = 0.5. Dark and light
// pixels therefore change visibly and middle grey does not. Offsets from base: 1 the input, 10 the
// output, 20 and 21 the input bridge, 30 and 31 the filter, 60 the output bridge.
QString filterGraph(const GraphRecipe& graph, int base)
{
    // Each arg() chain belongs to the literal right before it, so the placeholders start again at
    // 1 in every piece. Texts from the recipe that attributes() returns are joined with a plus and
    // are not searched for placeholders again here.
    return QStringLiteral("<graph><identifier v=\"%1\"/><uid v=\"%2\"/>").arg(graph.identifier).arg(base) +
           attributes(graph) +
           QStringLiteral("<paraminputs><paraminput><identifier v=\"source\"/><uid v=\"%1\"/><isConnectable v=\"1\"/>"
                          "<type v=\"1\"/><attributes><label v=\"Source\"/></attributes><defaultWidget><name v=\"\"/>"
                          "<options></options></defaultWidget></paraminput></paraminputs>")
               .arg(base + 1) +
           output(base + 10, "baseColor") +
           QStringLiteral("<compNodes><compNode><uid v=\"%1\"/><compOutputs><compOutput><uid v=\"%2\"/><comptype "
                          "v=\"1\"/></compOutput></compOutputs><compImplementation><compInputBridge><entry v=\"%3\"/>"
                          "<parameters/></compInputBridge></compImplementation></compNode>")
               .arg(base + 20)
               .arg(base + 21)
               .arg(base + 1) +
           QStringLiteral("<compNode><uid v=\"%1\"/><compOutputs><compOutput><uid v=\"%2\"/><comptype v=\"1\"/>"
                          "</compOutput></compOutputs><connections><connection><identifier v=\"input1\"/><connRef "
                          "v=\"%3\"/><connRefOutput v=\"%4\"/></connection></connections><compImplementation><compFilter>"
                          "<filter v=\"levels\"/><parameters>")
               .arg(base + 30)
               .arg(base + 31)
               .arg(base + 20)
               .arg(base + 21) +
           outputSize(graph) + float4("levelinlow", "0.1 0.1 0.1 0.1") + float4("levelinhigh", "0.9 0.9 0.9 0.9") +
           float4("levelinmid", "0.5 0.5 0.5 0.5") + float4("leveloutlow", "0.05 0.05 0.05 0.05") +
           float4("levelouthigh", "0.95 0.95 0.95 0.95") +
           QStringLiteral("</parameters></compFilter></compImplementation></compNode>") +
           bridge(base + 60, base + 30, base + 31, base + 10) + QStringLiteral("</compNodes>") + rootOutput(base + 10) +
           QStringLiteral("</graph>");
}

// Needs no image: two uniform colours are blended by the opacity input. At its default of 0.5,
// colours (0.9, 0.6, 0) and (0.1, 0.2, 0.3) give (0.5, 0.4, 0.15), a value tests can work out by
// hand. Offsets from base: 1 the opacity, 10 the output, 40 to 43 the colours, 50 and 51 the
// blend, 60 the bridge.
QString materialGraph(const GraphRecipe& graph, int base)
{
    // The blend reads the opacity through a small function that names the input by its identifier,
    // not its uid, so renaming the input means changing both strings. The function's node 9001 is
    // the same in each graph and lies below the first base.
    QString text = QStringLiteral("<graph><identifier v=\"%1\"/><uid v=\"%2\"/>").arg(graph.identifier).arg(base) +
                   attributes(graph) +
                   QStringLiteral("<paraminputs><paraminput><identifier v=\"opacity\"/><uid v=\"%1\"/><attributes>"
                                  "<label v=\"Opacity\"/></attributes><type v=\"256\"/><defaultValue>"
                                  "<constantValueFloat1 v=\"0.5\"/></defaultValue><defaultWidget><name v=\"slider\"/>"
                                  "<options></options></defaultWidget></paraminput></paraminputs>")
                       .arg(base + 1) +
                   output(base + 10, "baseColor") +
                   QStringLiteral("<compNodes><compNode><uid v=\"%1\"/><compOutputs><compOutput><uid v=\"%2\"/>"
                                  "<comptype v=\"1\"/></compOutput></compOutputs><compImplementation><compFilter>"
                                  "<filter v=\"uniform\"/><parameters>")
                       .arg(base + 40)
                       .arg(base + 41) +
                   outputSize(graph) + float4("outputcolor", "0.9 0.6 0 1") +
                   QStringLiteral("</parameters></compFilter></compImplementation></compNode>") +
                   QStringLiteral("<compNode><uid v=\"%1\"/><compOutputs><compOutput><uid v=\"%2\"/>"
                                  "<comptype v=\"1\"/></compOutput></compOutputs><compImplementation><compFilter>"
                                  "<filter v=\"uniform\"/><parameters>")
                       .arg(base + 42)
                       .arg(base + 43) +
                   outputSize(graph) + float4("outputcolor", "0.1 0.2 0.3 1") +
                   QStringLiteral("</parameters></compFilter></compImplementation></compNode>") +
                   // The opacity mixes the first colour over the second.
                   QStringLiteral("<compNode><uid v=\"%1\"/><compOutputs><compOutput><uid v=\"%2\"/><comptype "
                                  "v=\"1\"/></compOutput></compOutputs><connections><connection><identifier "
                                  "v=\"source\"/><connRef v=\"%3\"/><connRefOutput v=\"%4\"/></connection><connection>"
                                  "<identifier v=\"destination\"/><connRef v=\"%5\"/><connRefOutput v=\"%6\"/>"
                                  "</connection></connections><compImplementation><compFilter><filter v=\"blend\"/>"
                                  "<parameters>")
                       .arg(base + 50)
                       .arg(base + 51)
                       .arg(base + 40)
                       .arg(base + 41)
                       .arg(base + 42)
                       .arg(base + 43) +
                   outputSize(graph) +
                   QStringLiteral("<parameter><name v=\"opacitymult\"/><relativeTo v=\"0\"/><paramValue>"
                                  "<dynamicValue><rootnode v=\"9001\"/><paramNodes><paramNode><uid v=\"9001\"/>"
                                  "<function v=\"get_float1\"/><type v=\"256\"/><funcDatas><funcData><name "
                                  "v=\"get_float1\"/><constantValue><constantValueString v=\"opacity\"/>"
                                  "</constantValue></funcData></funcDatas></paramNode></paramNodes></dynamicValue>"
                                  "</paramValue></parameter></parameters></compFilter></compImplementation></compNode>") +
                   bridge(base + 60, base + 50, base + 51, base + 10) + QStringLiteral("</compNodes>") +
                   rootOutput(base + 10);
    // The preset finds its input by uid, so this must stay the uid of the opacity declared above.
    // Its 0.75 turns the result into (0.7, 0.5, 0.075). Filter graphs have no opacity and do not
    // look at withPreset.
    if (graph.withPreset)
        text += QStringLiteral("<vgrpresets><vgrpreset><label v=\"Strong\"/><description v=\"Nearly opaque\"/>"
                               "<presetinputs><presetinput><uid v=\"%1\"/><identifier v=\"opacity\"/><paramValue>"
                               "<constantValueFloat1 v=\"0.75\"/></paramValue><type v=\"256\"/></presetinput>"
                               "</presetinputs></vgrpreset></vgrpresets>")
                    .arg(base + 1);
    return text + QStringLiteral("</graph>");
}

} // namespace

// Builds the text alone and touches no file. An empty list gives a package with empty content.
QString packageText(const QString& packageIdentifier, const QList<GraphRecipe>& graphs)
{
    QString text = QStringLiteral(
                       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><package><identifier v=\"%1\"/><formatVersion "
                       "v=\"1.1.0.201904\"/><updaterVersion v=\"1.1.0.201904\"/><fileUID "
                       "v=\"{0b7e4c21-0000-4000-8000-0000000c7008}\"/><versionUID v=\"1\"/><dependencies><dependency>"
                       "<filename v=\"?himself\"/><uid v=\"3000\"/><type v=\"package\"/><fileUID v=\"0\"/><versionUID "
                       "v=\"0\"/></dependency></dependencies><content>")
                       .arg(packageIdentifier);
    // Every graph gets a block of 1000 uids while its offsets reach no further than 60, so blocks
    // cannot overlap. The third graph starts at 12000 and has its input at 12001.
    int base = 10000;
    for (const GraphRecipe& graph : graphs) {
        // Any kind other than Filter becomes a material graph.
        text += graph.kind == GraphRecipe::Filter ? filterGraph(graph, base) : materialGraph(graph, base);
        base += 1000;
    }
    return text + QStringLiteral("</content></package>");
}

// True means that the cooker ended normally with code 0 and the output exists. The failures added
// here do not stop the calling test, so callers have to look at the result before using the file.
bool cookPackage(const QString& packageIdentifier, const QList<GraphRecipe>& graphs, const QString& output)
{
    // Derived from the output's name, so packages cooked to different outputs do not share a
    // source file.
    const QString source = output + QStringLiteral(".src.vgr");
    {
        // The inner block ends the file's life before the cooker starts: closing it flushes the
        // buffered text, which the other process might otherwise find missing or cut short.
        QFile file(source);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            ADD_FAILURE() << "cannot write " << source.toStdString();
            return false;
        }
        file.write(packageText(packageIdentifier, graphs).toUtf8());
    }
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Without these two variables the cooker does not pick up the session's X11 or Wayland
    // display, so it behaves alike on a desktop and on a machine with no screen.
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(QFileInfo(output).absolutePath());
    // The arguments go as a list and through no shell, so paths with spaces need no quoting.
    // TEV_CRUCCOOKER has to be a string literal defined by the build.
    process.start(QStringLiteral(TEV_CRUCCOOKER), {source, packageIdentifier, output});
    // Waits up to ten minutes. False covers a cooker that never started as well as one still
    // running.
    const bool finished = process.waitForFinished(600000);
    // Done before the outcome is judged, so the source also disappears when cooking failed.
    QFile::remove(source);
    // The exit code means something only after a normal exit, hence the status is checked before
    // it. If the time ran out, the process is killed when the QProcess is destroyed on return.
    if (!finished || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        ADD_FAILURE() << "cruccooker: " << process.errorString().toStdString() << ", exit code "
                      << process.exitCode() << "\n"
                      << process.readAllStandardError().toStdString();
        return false;
    }
    // A clean exit alone is not enough, the package must be there. If it is missing, the caller
    // gets false with no failure message from here.
    return QFile::exists(output);
}

// Registers the types each time a library is made, so with several tests in one process the
// registration has to bear being repeated.
GraphLibrary::GraphLibrary()
{
    Tev::Sorbex::registerSorbexTypes();
}

} // namespace SorbexTest
