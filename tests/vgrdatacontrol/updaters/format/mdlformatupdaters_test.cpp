// The MDL 1.4 migrations of the format updaters 1.1.0.201805 (fresnel
// layer), 1.1.0.201806 (usage annotation) and 1.1.0.201904 (array
// constants), on small MDL graphs.
#include "UpdaterCaseTable.h"
#include "support/TestSupport.h"
#include "vgrdata/content/Package.h"
#include "vgrdatacontrol/reading/PackageReader.h"

#include <QFile>
#include <QTemporaryDir>

#include <stdexcept>

using namespace Tev::Test;

namespace {

const QByteArray kOldFresnel = "mdl::df::fresnel_layer(color,float,bsdf,bsdf,float3)";
const QByteArray kNewFresnel = "mdl::df::color_fresnel_layer(color,color,bsdf,bsdf,float3)";
const QString kMdlTag = QStringLiteral("vgrupdater/MDL|");
const QString kArrayTag = QStringLiteral("vgrupdater/201904|");

QByteArray mdlGraph(const QByteArray& nodes)
{
    return inContent("<mdlgraph><mdl_graph><nodes>" + nodes + "</nodes></mdl_graph></mdlgraph>");
}

QByteArray operand(const QByteArray& name, const QByteArray& type, const QByteArray& value,
                   const QByteArray& extra = {})
{
    return "<mdloperandvalue><name v=\"" + name + "\"/><type v=\"" + type + "\"/><value v=\"" + value + "\"/>" +
           extra + "</mdloperandvalue>";
}

QByteArray call(const QByteArray& uid, const QByteArray& path, const QByteArray& operands,
                const QByteArray& connections = {}, const QByteArray& layout = {})
{
    return "<mdl_node><uid v=\"" + uid + "\"/>" + connections +
           "<mdl_node_implementation><mdl_node_implementation_mdl_instance><mdl_path v=\"" + path +
           "\"/><mdl_operands>" + operands +
           "</mdl_operands></mdl_node_implementation_mdl_instance></mdl_node_implementation>" + layout + "</mdl_node>";
}

QByteArray constant(const QByteArray& uid, const QByteArray& operands, const QByteArray& annotations = {},
                    const QByteArray& connections = {}, const QByteArray& layout = {})
{
    return "<mdl_node><uid v=\"" + uid + "\"/>" + connections +
           "<mdl_node_implementation><mdl_node_implementation_constant><mdl_operands>" + operands +
           "</mdl_operands><mdl_annotations>" + annotations +
           "</mdl_annotations></mdl_node_implementation_constant></mdl_node_implementation>" + layout + "</mdl_node>";
}

QByteArray connection(const QByteArray& identifier, const QByteArray& source)
{
    return "<connection><identifier v=\"" + identifier + "\"/><connRef v=\"" + source + "\"/></connection>";
}

QByteArray connections(const QByteArray& list)
{
    return "<connections>" + list + "</connections>";
}

QByteArray at(const QByteArray& position)
{
    return "<GUILayout><gpos v=\"" + position + "\"/></GUILayout>";
}

QByteArray converter(const QByteArray& uid, const QByteArray& source, const QByteArray& position)
{
    return "<mdl_node><uid v=\"" + uid + "\"/>" + connections(connection("value", source)) +
           "<mdl_node_implementation><mdl_node_implementation_mdl_instance><mdl_path v=\"mdl::color(float)\"/>"
           "<mdl_operands>" +
           operand("value", "mdl::float", "0", "<mdl_operand_meta_data><accept_connection v=\"1\"/></mdl_operand_meta_data>") +
           "</mdl_operands></mdl_node_implementation_mdl_instance></mdl_node_implementation>" + at(position) +
           "</mdl_node>";
}

QByteArray annotation(const QByteArray& path, const QByteArray& operands)
{
    return "<mdl_annotation><mdl_path v=\"" + path + "\"/><mdl_operands>" + operands + "</mdl_operands></mdl_annotation>";
}

const QByteArray kUsage = "mdl::tev::base::annotations::sampler_usage(string,string)";

QByteArray annotated(const QByteArray& annotations)
{
    return mdlGraph(constant("5", operand("float", "mdl::float", "1"), annotations));
}

QString usageError(const char* operandName)
{
    return kMdlTag + QString::fromLatin1(kUsage) + QStringLiteral(" annotation does not have a operand named '") +
           QLatin1String(operandName) + QLatin1Char('\'');
}

QByteArray accepting(const char* flag)
{
    return QByteArray("<mdl_operand_meta_data><accept_connection v=\"") + flag + "\"/></mdl_operand_meta_data>";
}

QByteArray arrayConstant(const QByteArray& uid, const QByteArray& items, const QByteArray& connectionsElement,
                         const QByteArray& layout)
{
    return "<mdl_node><uid v=\"" + uid + "\"/>" + connectionsElement +
           "<mdl_node_implementation><mdl_node_implementation_constant><mdl_operands><mdloperandarray><items>" + items +
           "</items></mdloperandarray></mdl_operands><mdl_annotations/></mdl_node_implementation_constant>"
           "</mdl_node_implementation>" +
           layout + "</mdl_node>";
}

QByteArray constructor(const QByteArray& uid, const QByteArray& arguments, const QByteArray& connectionsElement,
                       const QByteArray& layout)
{
    return call(uid, "mdl::T[](...)", arguments, connectionsElement, layout);
}

QByteArray floatItem(const QByteArray& name, const QByteArray& value)
{
    return operand(name, "mdl::float", value, accepting("0"));
}

QByteArray dummy(const QByteArray& value)
{
    return operand("dummy", "mdl::float", value, accepting("1"));
}

QByteArray emptyAnnotationOperand(const QByteArray& name)
{
    return "<mdloperandvalue><name v=\"" + name + "\"/><type v=\"mdl::string\"/><value v=\"\"/></mdloperandvalue>";
}

// The constant node that the array migration makes for one element.
QByteArray elementConstant(const QByteArray& uid, const QByteArray& value, const QByteArray& position)
{
    const QByteArray annotations =
        annotation("mdl::anno::description(string)", emptyAnnotationOperand("description")) +
        annotation("mdl::anno::display_name(string)", emptyAnnotationOperand("name")) +
        annotation("mdl::anno::in_group(string,string,string)",
                   emptyAnnotationOperand("group") + emptyAnnotationOperand("subgroup") +
                       emptyAnnotationOperand("subsubgroup")) +
        annotation("mdl::anno::usage(string)", emptyAnnotationOperand("hint"));
    return "<mdl_node><uid v=\"" + uid +
           "\"/><mdl_node_implementation><mdl_node_implementation_constant><mdl_operands>" +
           operand("float", "mdl::float", value) + "</mdl_operands><mdl_annotations>" + annotations +
           "</mdl_annotations></mdl_node_implementation_constant></mdl_node_implementation><GUILayout><gpos v=\"" +
           position + "\"/><docked v=\"1\"/><dockDistance v=\"192 -81.6128082\"/></GUILayout></mdl_node>";
}

const QByteArray kSeventySeven = constant("77", operand("float", "mdl::float", "7"));
const QByteArray kItemsAbc = floatItem("a", "1") + floatItem("b", "2") + floatItem("c", "3");
const QStringList kArrayMigrated{QStringLiteral("1|array constant successfully migrated to array constructor")};

class MdlUpdaterCases : public ::testing::TestWithParam<UpdaterCase> {};

TEST_P(MdlUpdaterCases, RewritesReportsAndLogs)
{
    checkCase(GetParam());
}

const QStringList kFresnelMigrated{QStringLiteral("1|fresnel_layer$1.3 successfully migrated")};

INSTANTIATE_TEST_SUITE_P(
    FresnelLayer, MdlUpdaterCases,
    ::testing::Values(
        UpdaterCase{"ConstantWeightBecomesGrey", 201805,
                    mdlGraph(call("10", kOldFresnel, operand("weight", "mdl::float", "0.25"))),
                    mdlGraph(call("10", kNewFresnel, operand("weight", "mdl::color", "0.25;0.25;0.25"))),
                    kFresnelMigrated,
                    {}},
        UpdaterCase{"FedWeightGetsAConverterNode", 201805,
                    mdlGraph(constant("1234", operand("float", "mdl::float", "0.5")) +
                             call("10", kOldFresnel, operand("weight", "mdl::float", "1"),
                                  connections(connection("weight", "1234")), at("100 50 0"))),
                    mdlGraph(constant("1234", operand("float", "mdl::float", "0.5")) +
                             converter("1000000", "1234", "40 50 0") +
                             call("10", kNewFresnel, operand("weight", "mdl::color", "1;1;1"),
                                  connections(connection("weight", "1000000")), at("100 50 0"))),
                    kFresnelMigrated,
                    {}},
        // The second call has no position and gets its converter at -60 0 0;
        // both converters get uids of their own.
        UpdaterCase{"TwoCallsInOneRun", 201805,
                    mdlGraph(call("10", kOldFresnel, operand("weight", "mdl::float", "1"),
                                  connections(connection("weight", "7")), at("100.5 50 0")) +
                             call("20", kOldFresnel, operand("weight", "mdl::float", "1e-05"),
                                  connections(connection("weight", "7")))),
                    mdlGraph(converter("1000000", "7", "40.5 50 0") +
                             call("10", kNewFresnel, operand("weight", "mdl::color", "1;1;1"),
                                  connections(connection("weight", "1000000")), at("100.5 50 0")) +
                             converter("1000001", "7", "-60 0 0") +
                             call("20", kNewFresnel, operand("weight", "mdl::color", "1e-05;1e-05;1e-05"),
                                  connections(connection("weight", "1000001")))),
                    kFresnelMigrated,
                    {}},
        UpdaterCase{"CallOnTheWeightIsLogged", 201805,
                    mdlGraph(call("10", kOldFresnel, operand("weight", "mdl::call", "x"))),
                    mdlGraph(call("10", kNewFresnel, operand("weight", "mdl::call", "x"))),
                    kFresnelMigrated,
                    {kMdlTag + kOldFresnel +
                     " function has an unexcpected function call attached to operand 'weight'"}},
        UpdaterCase{"OtherWeightTypeIsLogged", 201805,
                    mdlGraph(call("10", kOldFresnel, operand("weight", "mdl::int", "1"))),
                    mdlGraph(call("10", kNewFresnel, operand("weight", "mdl::int", "1"))),
                    kFresnelMigrated,
                    {kMdlTag + kOldFresnel + " function has an unexcpected attachment to operand 'weight': mdl::int"}},
        UpdaterCase{"MissingWeightIsLogged", 201805,
                    mdlGraph(call("10", kOldFresnel, operand("ior", "mdl::float", "1"))),
                    mdlGraph(call("10", kNewFresnel, operand("ior", "mdl::float", "1"))),
                    kFresnelMigrated,
                    {kMdlTag + kOldFresnel + " function does not have a operand named 'weight'"}},
        UpdaterCase{"NewCallsAreLeftAlone", 201805,
                    mdlGraph(call("10", kNewFresnel, operand("weight", "mdl::color", "1;1;1"))),
                    {},
                    {},
                    {}}),
    caseName);

const QStringList kUsageMigrated{QStringLiteral("1|sampler_usage annotations successfully migrated to anno::usage")};

INSTANTIATE_TEST_SUITE_P(
    UsageAnnotation, MdlUpdaterCases,
    ::testing::Values(
        UpdaterCase{"NameThenLabel", 201806,
                    annotated(annotation(kUsage, operand("name", "mdl::string", "rough") +
                                                     operand("label", "mdl::string", "Rough"))),
                    annotated(annotation("mdl::anno::usage(string)", operand("hint", "mdl::string", "rough"))),
                    kUsageMigrated,
                    {}},
        // Both old annotations are rewritten, under one success text.
        UpdaterCase{"LabelThenNameTwice", 201806,
                    annotated(annotation(kUsage, operand("label", "mdl::string", "Rough") +
                                                     operand("name", "mdl::string", "rough")) +
                              annotation(kUsage, operand("label", "mdl::string", "A") +
                                                     operand("name", "mdl::string", "a"))),
                    annotated(annotation("mdl::anno::usage(string)", operand("hint", "mdl::string", "rough")) +
                              annotation("mdl::anno::usage(string)", operand("hint", "mdl::string", "a"))),
                    kUsageMigrated,
                    {}},
        UpdaterCase{"OnlyName", 201806, annotated(annotation(kUsage, operand("name", "mdl::string", "rough"))),
                    annotated(annotation("mdl::anno::usage(string)", operand("hint", "mdl::string", "rough"))),
                    kUsageMigrated,
                    {usageError("label")}},
        UpdaterCase{"OnlyLabel", 201806, annotated(annotation(kUsage, operand("label", "mdl::string", "Rough"))),
                    annotated(annotation("mdl::anno::usage(string)", {})),
                    kUsageMigrated,
                    {usageError("name")}},
        UpdaterCase{"NoOperands", 201806, annotated(annotation(kUsage, {})),
                    annotated(annotation("mdl::anno::usage(string)", {})),
                    kUsageMigrated,
                    {usageError("name")}},
        UpdaterCase{"StandardAnnotationIsLeftAlone", 201806,
                    annotated(annotation("mdl::anno::usage(string)", operand("hint", "mdl::string", "rough"))),
                    {},
                    {},
                    {}}),
    caseName);

INSTANTIATE_TEST_SUITE_P(
    ArrayConstants, MdlUpdaterCases,
    ::testing::Values(
        UpdaterCase{"ItemsABCWithBFedBy77", 201904,
                    mdlGraph(kSeventySeven +
                             arrayConstant("60", kItemsAbc, connections(connection("b", "77")), at("300 250 0"))),
                    mdlGraph(kSeventySeven +
                             constructor("60", dummy("1") + dummy("2") + dummy("3"),
                                         connections(connection("element:1", "77") +
                                                     connection("element", "1000000") +
                                                     connection("element:2", "1000001")),
                                         at("300 250 0")) +
                             elementConstant("1000000", "1", "300 250 0") +
                             elementConstant("1000001", "3", "300 250 0")),
                    kArrayMigrated,
                    {}},
        UpdaterCase{"WithoutConnectionsNothingChanges", 201904,
                    mdlGraph(arrayConstant("60", kItemsAbc, {}, at("300 250 0"))), {}, {}, {}},
        UpdaterCase{"EmptyConnectionsFeedEveryElementWithoutPosition", 201904,
                    mdlGraph(arrayConstant("60", floatItem("a", "1") + floatItem("b", "2"), "<connections/>", {})),
                    mdlGraph(constructor("60", dummy("1") + dummy("2"),
                                         connections(connection("element", "1000000") +
                                                     connection("element:1", "1000001")),
                                         {}) +
                             elementConstant("1000000", "1", "0 0 0") + elementConstant("1000001", "2", "0 0 0")),
                    kArrayMigrated,
                    {}},
        // The item with an empty value is passed over; c takes position 1,
        // and a connection that names no item gets the position after the last.
        UpdaterCase{"SkippedItemShiftsTheLaterOnes", 201904,
                    mdlGraph(arrayConstant("60", floatItem("a", "1") + floatItem("b", "") + floatItem("c", "3"),
                                           connections(connection("c", "77") + connection("zz", "78") +
                                                       "<connection><connRef v=\"79\"/></connection>"),
                                           at("1 2 3"))),
                    mdlGraph(constructor("60", dummy("1") + dummy("3"),
                                         connections(connection("element:1", "77") + connection("element:2", "78") +
                                                     "<connection><connRef v=\"79\"/></connection>" +
                                                     connection("element", "1000000")),
                                         at("1 2 3")) +
                             elementConstant("1000000", "1", "1 2 3")),
                    kArrayMigrated,
                    {kArrayTag + "empty attribute 'value' found while iterating mdloperandvalue",
                     kArrayTag + "element 'identifier' not found while iterating connections"}},
        // Two array nodes one after the other are both migrated in one run.
        UpdaterCase{"ConsecutiveArraysBothMigrate", 201904,
                    mdlGraph(arrayConstant("60", floatItem("a", "1"), "<connections/>", at("5 5 0")) +
                             arrayConstant("61", floatItem("b", "2"), "<connections/>", at("6 6 0"))),
                    mdlGraph(constructor("60", dummy("1"), connections(connection("element", "1000000")), at("5 5 0")) +
                             constructor("61", dummy("2"), connections(connection("element", "1000001")), at("6 6 0")) +
                             elementConstant("1000000", "1", "5 5 0") + elementConstant("1000001", "2", "6 6 0")),
                    kArrayMigrated,
                    {}},
        UpdaterCase{"SingleValueConstantIsLeftAlone", 201904, mdlGraph(kSeventySeven), {}, {}, {}}),
    caseName);

// The weight text is the user's; the two error texts are ours.
TEST(MdlFresnelLayer, UnreadableWeightAbortsTheUpdate)
{
    for (const auto& [weight, message] : {std::pair<QByteArray, std::string>{"abc", "invalid stof argument"},
                                          std::pair<QByteArray, std::string>{"1e99", "stof argument out of range"}}) {
        const QByteArray text = mdlGraph(call("10", kOldFresnel, operand("weight", "mdl::float", weight)));
        try {
            runFormatUpdater(201805, text);
            ADD_FAILURE() << "no error for " << weight.constData();
        } catch (const std::exception& error) {
            EXPECT_EQ(error.what(), message);
        }
    }
}

// Through the reader the error becomes a level-4 entry and no package.
TEST(MdlFresnelLayer, ReaderReportsTheWeightErrorAndReadsNothing)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("weight.vgr"));
    QFile source(dataPath(QStringLiteral("vgrdatacontrol/updaterchain/chain_1.1.0.201804.vgr")));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    QByteArray text = source.readAll();
    ASSERT_EQ(text.count("<value v=\"0.25\"/>"), 2);
    text.replace("<type v=\"mdl::float\"/>\n                    <value v=\"0.25\"/>",
                 "<type v=\"mdl::float\"/>\n                    <value v=\"abc\"/>");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();

    auto database = Tev::VGRDataControl::InterfaceDB::create();
    auto report = QSharedPointer<Tev::Core::Report>::create();
    std::unique_ptr<Tev::VGRData::Content::Package> package(Tev::VGRDataControl::PackageReader::read(
        database, QUrl::fromLocalFile(path), report, nullptr, {}, nullptr, nullptr,
        Tev::VGRDataControl::PackageReader::NoBackup));
    EXPECT_FALSE(package);
    ASSERT_FALSE(report->children().isEmpty());
    EXPECT_EQ(report->children().last()->text(), QStringLiteral("invalid stof argument"));
    EXPECT_EQ(report->children().last()->level(), 4);
}

} // namespace
