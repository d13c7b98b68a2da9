// The module's registration: classes, older names and versions once, asset
// types, meta types, and the upgrade of older workflow and usage documents.
#include "RenderableTestSupport.h"

#include "renderablebase/CrucSurface.h"
#include "renderablebase/Usage.h"
#include "renderablebase/workflows/UserWorkflow.h"
#include "renderablebase/workflows/WorkflowData.h"

#include "assets/AssetDatabaseService.h"

#include "data/serialization/ClassRegistry.h"

namespace {

using namespace Tev::RenderableBase;

// Checks the module's registrations by looking them up in registries shared by the whole process,
// so each test calls registerAll first and does not depend on the order of the tests. The first
// test goes through class names, versions, older names and Qt meta types. The other two send data
// in older forms through the same registry and look at the upgraded result. olderWorkflow writes
// the JSON for the middle test, and readDocumentText turns it into a WorkflowData with the help of
// a temporary folder.
TEST(Registration, DeclaresEveryClassOnceWithItsVersionAndOlderName)
{
    // Repeated registration has to be harmless: neither the second round nor the direct
    // registerTypes call may throw or change what the lookups below find.
    RenderableTest::registerAll();
    RenderableTest::registerAll();
    registerTypes();
    struct Row {
        const char* name;
        int version;
        const char* older;
    };
    // Null in the last column means that no older name is looked up for that class.
    const Row rows[] = {
        {"Tev::RenderableBase::FilterDescAsset", 100, nullptr},
        {"Tev::RenderableBase::ParameterDesc", 100, "Tev::Sorbex::v2::ParameterDesc"},
        {"Tev::RenderableBase::IODesc", 100, "Tev::Sorbex::v2::IODesc"},
        {"Tev::RenderableBase::InputDesc", 100, "Tev::Sorbex::v2::InputDesc"},
        {"Tev::RenderableBase::OutputDesc", 100, "Tev::Sorbex::v2::OutputDesc"},
        {"Tev::RenderableBase::RenderableIODesc", 100, "Tev::Sorbex::v2::RenderableIODesc"},
        {"Tev::RenderableBase::RenderablePreset", 200, "Tev::Sorbex::v2::RenderablePreset"},
        {"Tev::RenderableBase::Usage", 200, "Tev::Sorbex::v2::Usage"},
        {"Tev::RenderableBase::WorkflowChannel", 100, nullptr},
        {"Tev::RenderableBase::WorkflowData", 300, "Tev::Sorbex::v2::WorkflowData"},
        {"Tev::RenderableBase::WorkflowAsset", 100, nullptr},
    };
    for (const Row& row : rows) {
        const QString name = QString::fromLatin1(row.name);
        EXPECT_EQ(Tev::Data::getClassVersion(name), row.version) << row.name;
        if (row.older) {
            // A stored document that names the older class finds its present type through this
            // mapping.
            EXPECT_EQ(Tev::Data::resolveClassName(QString::fromLatin1(row.older)), name) << row.older;
        }
        EXPECT_NE(QMetaType::type(row.name), int(QMetaType::UnknownType)) << row.name;
    }
    // A direct second declaration throws even with the unchanged version 300, so the repeated
    // calls at the top can pass only because registration guards itself against running twice.
    EXPECT_THROW(Tev::Data::declareType<WorkflowData>(300), Tev::Exception::Data::SerializationException);
    for (const char* type : {"Tev::RenderableBase::FilterDescAsset", "Tev::RenderableBase::WorkflowAsset"})
        EXPECT_TRUE(Tev::Assets::AssetDatabaseService::isAssetTypeRegistered(QString::fromLatin1(type))) << type;
    // A lookup that said yes to everything would pass the two checks above, so one name that is
    // not registered is asked for too.
    EXPECT_FALSE(Tev::Assets::AssetDatabaseService::isAssetTypeRegistered(
        QStringLiteral("Tev::RenderableBase::RenderableAsset")));
    // QMetaType finds a type by its registered string, so Results needs an entry for the full name
    // and another for the shorter one.
    for (const char* metaType : {"Tev::RenderableBase::CrucSurfaceSPtr", "Tev::RenderableBase::Results",
                                 "RenderableBase::Results", "Tev::RenderableBase::UserWorkflowSPtr"})
        EXPECT_NE(QMetaType::type(metaType), int(QMetaType::UnknownType)) << metaType;
    // The older name creates an object of the present class. The cast gives null for a null
    // pointer as well as for another type, so both failures show in the next line.
    std::unique_ptr<QObject> made(Tev::Data::newObjectInstance(QStringLiteral("Tev::Sorbex::v2::WorkflowData")));
    EXPECT_NE(qobject_cast<WorkflowData*>(made.get()), nullptr);
}

// A workflow document of an older version: a name, maybe a shader and a type number.
QByteArray olderWorkflow(int version, const char* name, const char* shader, int typeNumber)
{
    // The nested usage has the older class name and version 100 itself, so it needs its own
    // upgrade. Its identifier is "n" and its kind 7, and the test expects "normal", which shows
    // that the name comes from the kind and not from the identifier.
    QByteArray fields = R"("workflowChannels":{"className":"FieldArray","value":[{"className":"Tev::RenderableBase::WorkflowChannel","classVersion":100,)"
                        R"("usage":{"className":"Tev::Sorbex::v2::Usage","classVersion":100,"identifier":{"className":"QString","value":"n"},)"
                        R"("name":{"className":"QString","value":""},"baseUsage":{"className":"int","value":7}},)"
                        R"("label":{"className":"QString","value":"Normal"},"default":{"className":"QVector4D","x":0,"y":0,"z":1,"w":1},)"
                        R"("pixelFormat":{"className":"unsigned int","value":10}}]})";
    // A null argument leaves the field out altogether, which is a different case from an empty
    // string.
    if (name)
        fields += R"(,"name":{"className":"QString","value":")" + QByteArray(name) + "\"}";
    if (shader)
        fields += R"(,"fragmentShader":{"className":"QUrl","value":")" + QByteArray(shader) + "\"}";
    // Negative stands for a missing field, so that 0 can still be written as a number.
    if (typeNumber >= 0)
        fields += R"(,"typeNumber":{"className":"unsigned int","value":)" + QByteArray::number(typeNumber) + "}";
    return R"({"CrucivelObject":{"className":"Tev::Sorbex::v2::WorkflowData","classVersion":)" + QByteArray::number(version)
        + R"(,"Fields":{)" + fields + "}}}";
}

TEST(Registration, OlderWorkflowDocumentsAreUpgraded)
{
    RenderableTest::registerAll();
    QTemporaryDir folder;
    const char* specGloss = "qrc:/shaders/PBRShaderSpecGloss.frag";
    const char* metalRough = "qrc:/shaders/PBRShaderMetalRough.frag";
    struct Case {
        int version;
        const char* name;
        const char* shader;
        int typeNumber;
        const char* expectedShader;
        unsigned int expectedType;
    };
    // In version 100 a missing shader follows from the name, and the number follows from the
    // shader: "Specular/Glossiness" gives specGloss and then 1, an unknown name gives metalRough
    // and 0. A stored shader wins over the name, as the fourth row shows. In version 200 a missing
    // number comes from the shader, while a stored one, such as 5, is kept.
    const Case cases[] = {
        {100, "Specular/Glossiness", nullptr, -1, specGloss, 1},
        {100, "Metallic/Roughness", nullptr, -1, metalRough, 0},
        {100, "My own", nullptr, -1, metalRough, 0},
        {100, "Specular/Glossiness", metalRough, -1, metalRough, 0},
        {200, nullptr, specGloss, -1, specGloss, 1},
        {200, nullptr, "qrc:/shaders/Custom.frag", -1, "qrc:/shaders/Custom.frag", 0},
        {200, nullptr, specGloss, 5, specGloss, 5},
        {200, nullptr, metalRough, 1, metalRough, 1},
    };
    for (const Case& test : cases) {
        WorkflowData workflow;
        RenderableTest::readDocumentText(olderWorkflow(test.version, test.name, test.shader, test.typeNumber), workflow,
                                         folder.path());
        // The name may be null, and adding a null character pointer to a std::string is undefined,
        // hence the dash.
        SCOPED_TRACE(std::to_string(test.version) + " " + (test.name ? test.name : "-"));
        EXPECT_EQ(workflow.fragmentShader.value(), QUrl(QString::fromLatin1(test.expectedShader)));
        EXPECT_EQ(workflow.typeNumber.value(), test.expectedType);
        // Asserted, because the next check reads element 0.
        ASSERT_EQ(workflow.workflowChannels.size(), 1u);
        EXPECT_EQ(workflow.workflowChannels[0].usage().resolvedName(), QStringLiteral("normal"))
            << "the version-100 usage inside is upgraded too";
    }

    // Without a name nothing can be said of the shader: the field is left to the reader.
    WorkflowData nameless;
    RenderableTest::readDocumentText(olderWorkflow(100, nullptr, nullptr, -1), nameless, folder.path());
    EXPECT_EQ(nameless.typeNumber.value(), 0u);
}

TEST(Registration, AVersion100UsageWithoutIdentifierGetsNoResolvedName)
{
    RenderableTest::registerAll();
    Tev::Data::Serialization::Node node;
    node.writeClassInfo(QStringLiteral("Tev::Sorbex::v2::Usage"), 100);
    node.setQString(QStringLiteral("name"), QStringLiteral("x"));
    Tev::Data::Serialization::Node base = node.subnode(QStringLiteral("baseUsage"));
    // Kind 35 is the custom one, where the filled name "x" could serve as the resolved name. The
    // missing identifier alone has to prevent that.
    Tev::Data::Serialization::writeValue(base, 35);
    // The check receives the node itself, and its effect is looked for in that same node
    // afterwards.
    Tev::Data::checkClassInfo(node, QStringLiteral("Tev::RenderableBase::Usage"));
    EXPECT_EQ(node.childNode(QStringLiteral("resolvedName")), nullptr);
}

} // namespace
