// Workflow descriptions: the built-in workflows, their documents, equality
// as user workflows see it, and the read-only rules.
#include "RenderableTestSupport.h"

#include "renderablebase/workflows/WorkflowControl.h"
#include "renderablebase/workflows/WorkflowData.h"

#include "data/objects/ScopedOptionInhibitor.h"

#include "core/Exception.h"

#include <QSignalSpy>

namespace {

using namespace Tev::RenderableBase;
using WorkflowControl::metallicRoughnessWorkflow;
using WorkflowControl::specularGlossinessWorkflow;
using Tev::Data::ScopedOptionInhibitor;

// One expected channel. The base usage and pixel format are plain numbers, so a renumbered enum
// fails here; the base usage is also stored in documents as an integer.
struct Row {
    const char* name;
    uint8_t kind;
    const char* label;
    QVector4D value;
    uint32_t format;
};

// Compares by position, so the order of the channels is checked as well as their content.
void expectChannels(const WorkflowData& workflow, const std::vector<Row>& rows)
{
    // A fatal check leaves only this helper, not the calling test, and keeps the loop from
    // indexing past a shorter channel list.
    ASSERT_EQ(workflow.workflowChannels.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const WorkflowChannel& channel = workflow.workflowChannels[i];
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(channel.usage().resolvedName(), QString::fromLatin1(rows[i].name));
        EXPECT_EQ(channel.usage().baseUsage(), rows[i].kind);
        EXPECT_EQ(channel.label(), QString::fromLatin1(rows[i].label));
        EXPECT_EQ(channel.defaultValue(), rows[i].value);
        EXPECT_EQ(channel.pixelFormat(), rows[i].format);
    }
}

class WorkflowDataTest : public ::testing::Test {
protected:
    void SetUp() override { RenderableTest::registerAll(); }
    QTemporaryDir folder;
};

TEST_F(WorkflowDataTest, BuiltInWorkflowsHoldTheirChannelTables)
{
    const WorkflowData& metalRough = metallicRoughnessWorkflow();
    expectChannels(metalRough, {{"baseColor", 1, "Base Color", {0, 0, 0, 1}, 5},
                                {"normal", 7, "Normal", {0, 0, 1, 1}, 10},
                                {"roughness", 14, "Roughness", {0, 0, 0, 0}, 1},
                                {"metallic", 32, "Metallic", {0, 0, 0, 0}, 1},
                                {"height", 9, "Height", {0, 0, 0, 0}, 7},
                                {"ambientOcclusion", 5, "Ambient Occlusion", {1, 0, 0, 0}, 7},
                                {"opacity", 2, "Opacity", {1, 1, 1, 1}, 1},
                                {"specularLevel", 12, "Specular Level", {0.5f, 0.5f, 0.5f, 0.5f}, 1}});
    EXPECT_EQ(metalRough.fragmentShader.value(), QUrl(QStringLiteral("qrc:/shaders/PBRShaderMetalRough.frag")));
    EXPECT_EQ(metalRough.typeNumber.value(), 0u);
    EXPECT_EQ(metalRough.normalFormat.value(), WorkflowData::DirectX);

    const WorkflowData& specGloss = specularGlossinessWorkflow();
    expectChannels(specGloss, {{"diffuse", 0, "Diffuse", {0, 0, 0, 1}, 5},
                               {"normal", 7, "Normal", {0, 0, 1, 1}, 10},
                               {"specular", 11, "Specular", {0, 0, 0, 1}, 5},
                               {"glossiness", 13, "Glossiness", {0, 0, 0, 1}, 5},
                               {"height", 9, "Height", {0, 0, 0, 0}, 7},
                               {"ambientOcclusion", 5, "Ambient Occlusion", {1, 0, 0, 0}, 7},
                               {"opacity", 2, "Opacity", {1, 1, 1, 1}, 1}});
    EXPECT_EQ(specGloss.fragmentShader.value(), QUrl(QStringLiteral("qrc:/shaders/PBRShaderSpecGloss.frag")));
    EXPECT_EQ(specGloss.typeNumber.value(), 1u);
    // Equal addresses mean that all callers share one object, which is why tests that need a
    // changed workflow clone it first.
    EXPECT_EQ(&metallicRoughnessWorkflow(), &metalRough) << "made once";
}

TEST_F(WorkflowDataTest, DocumentsHaveTheStoredFormAndReadBackEqual)
{
    for (const WorkflowData* builtIn : {&metallicRoughnessWorkflow(), &specularGlossinessWorkflow()}) {
        const QString path = folder.filePath(QStringLiteral("workflow.json"));
        Tev::Data::saveObjectToFile(*builtIn, QUrl::fromLocalFile(path));
        const QByteArray text = RenderableTest::readWholeFile(path);
        // The fragments are searched in the raw text, so they fix key order, the absence of spaces
        // and the class versions. The last one stops after "PBRShader" because the two workflows
        // differ from there on.
        for (const char* expected :
             {R"({"CrucivelObject":{"Fields":{)",
              R"("className":"Tev::RenderableBase::WorkflowData","classVersion":300)",
              R"("normalFormat":{"className":"unsigned int","value":0})",
              R"("workflowChannels":{"className":"FieldArray","value":[{"className":"Tev::RenderableBase::WorkflowChannel","classVersion":100,)",
              R"("usage":{"baseUsage":{"className":"int","value":7},"className":"Tev::RenderableBase::Usage","classVersion":200,"resolvedName":{"className":"QString","value":"normal"}})",
              R"("fragmentShader":{"className":"QUrl","value":"qrc:/shaders/PBRShader)"}) {
            EXPECT_TRUE(text.contains(expected)) << expected << "\n" << text.constData();
        }
        WorkflowData back;
        Tev::Data::loadObjectFromFile(QUrl::fromLocalFile(path), back);
        // The operator ignores the shader and the type number, so isEqual is needed below to cover
        // them.
        EXPECT_TRUE(back == *builtIn);
        EXPECT_TRUE(back.isEqual(*builtIn)) << "every field, shader and type number included";
        // The stored usage holds only its base usage and resolved name, so its label has to be
        // restored on reading. Neither the fragments above nor the operator would show a lost one.
        for (std::size_t i = 0; i < back.workflowChannels.size(); ++i)
            EXPECT_EQ(back.workflowChannels[i].usage().label(), builtIn->workflowChannels[i].label());
    }
}

TEST_F(WorkflowDataTest, ADocumentWithoutNormalFormatReadsAsDirectX)
{
    // Starting from OpenGL makes the stored value 1, which differs from the value a missing field
    // must give.
    std::unique_ptr<WorkflowData> openGL(metallicRoughnessWorkflow().cloneWorkflow(nullptr));
    openGL->normalFormat = WorkflowData::OpenGL;
    QByteArray text = "{\"CrucivelObject\":" + RenderableTest::objectJson(*openGL) + "}";
    // Confirms the exact fragment that is cut out further down; if it were spelled differently,
    // the replace would remove nothing. Its trailing comma goes with it, so the remaining JSON
    // stays valid.
    ASSERT_TRUE(text.contains(R"("normalFormat":{"className":"unsigned int","value":1},)"));
    WorkflowData asOpenGL;
    RenderableTest::readDocumentText(text, asOpenGL, folder.path());
    EXPECT_EQ(asOpenGL.normalFormat.value(), WorkflowData::OpenGL);

    text.replace(R"("normalFormat":{"className":"unsigned int","value":1},)", "");
    WorkflowData withoutField;
    {
        // The target is set to OpenGL beforehand, so DirectX afterwards can come only from the
        // reading and not from the object's initial state. The inner block ends the inhibitor
        // before the document is read.
        ScopedOptionInhibitor writable(&withoutField, ScopedOptionInhibitor::ReadOnly);
        withoutField.normalFormat = WorkflowData::OpenGL;
    }
    RenderableTest::readDocumentText(text, withoutField, folder.path());
    EXPECT_EQ(withoutField.normalFormat.value(), WorkflowData::DirectX);
    // All eight channels arrive, so the missing field did not cut the reading short.
    EXPECT_EQ(withoutField.workflowChannels.size(), 8u);
}

TEST_F(WorkflowDataTest, UserWorkflowEqualityComparesChannelsAndNormalFormatOnly)
{
    const WorkflowData& base = metallicRoughnessWorkflow();
    struct Case {
        const char* what;
        std::function<void(WorkflowData&)> change;
        bool equal;
    };
    // Each row changes one thing in a fresh copy. Index 7 is the last of the eight channels. The
    // colour and label rows rebuild channel 0 from its own parts, and only the colour may break
    // equality, as labels do not count.
    const Case cases[] = {
        {"unchanged", [](WorkflowData&) {}, true},
        {"other shader", [](WorkflowData& w) { w.fragmentShader = QUrl(QStringLiteral("qrc:/x.frag")); }, true},
        {"other type number", [](WorkflowData& w) { w.typeNumber = 7u; }, true},
        {"OpenGL normals", [](WorkflowData& w) { w.normalFormat = WorkflowData::OpenGL; }, false},
        {"one channel fewer", [](WorkflowData& w) { w.workflowChannels.removeAt(7); }, false},
        {"other default colour",
         [](WorkflowData& w) {
             // Refers into the list that is about to change; the new channel is complete before
             // set replaces the old one, so the reference is not used afterwards.
             const WorkflowChannel& first = w.workflowChannels[0];
             w.workflowChannels.set(0, WorkflowChannel(first.usage(), first.label(), QVector4D(1, 0, 0, 1),
                                                       first.pixelFormat()));
         },
         false},
        {"other label only",
         [](WorkflowData& w) {
             const WorkflowChannel& first = w.workflowChannels[0];
             w.workflowChannels.set(0, WorkflowChannel(first.usage(), QStringLiteral("Albedo"),
                                                       first.defaultValue(), first.pixelFormat()));
         },
         true},
    };
    for (const Case& test : cases) {
        // A new clone for each row keeps the changes from adding up.
        std::unique_ptr<WorkflowData> copy(base.cloneWorkflow(nullptr));
        {
            // Shader, type number and channels throw when written on a read-only workflow, so the
            // rule is lifted for the change and is back in force when the copies are compared.
            ScopedOptionInhibitor writable(copy.get(), ScopedOptionInhibitor::ReadOnly);
            test.change(*copy);
        }
        // Checked in both directions, since the operator must not depend on which side is the
        // built-in one.
        EXPECT_EQ(*copy == base, test.equal) << test.what;
        EXPECT_EQ(base == *copy, test.equal) << test.what;
    }
}

TEST_F(WorkflowDataTest, OnlyTheNormalFormatIsWritableAndItSignals)
{
    WorkflowData workflow;
    // A new workflow starts with a placeholder shader and no channels; the refused writes below
    // are made against this state.
    EXPECT_EQ(workflow.fragmentShader.value(), QUrl(QStringLiteral("qrc:/shaders/Missing.frag")));
    EXPECT_EQ(workflow.typeNumber.value(), 0u);
    EXPECT_TRUE(workflow.workflowChannels.empty());
    EXPECT_THROW(workflow.fragmentShader = QUrl(QStringLiteral("qrc:/a.frag")),
                 Tev::Exception::Data::SerializationException);
    EXPECT_THROW(workflow.typeNumber = 3u, Tev::Exception::Data::SerializationException);
    EXPECT_THROW(workflow.workflowChannels.append(WorkflowChannel()), Tev::Exception::Data::SerializationException);
    // The first assignment moves the format from DirectX to OpenGL and signals; the second repeats
    // the value and must stay silent, so the count is one.
    QSignalSpy spy(&workflow.normalFormat, &Tev::Data::FieldBase::changed);
    workflow.normalFormat = WorkflowData::OpenGL;
    workflow.normalFormat = WorkflowData::OpenGL;
    EXPECT_EQ(spy.count(), 1);
}

TEST_F(WorkflowDataTest, ChannelQueriesIgnoreCase)
{
    const WorkflowData& specGloss = specularGlossinessWorkflow();
    EXPECT_TRUE(specGloss.hasChannelForUsage(QStringLiteral("GLOSSINESS")));
    EXPECT_FALSE(specGloss.hasChannelForUsage(QStringLiteral("roughness")));
    const Usage roughness(QStringLiteral("roughness"), QString(), Usage::Roughness);
    // Declared Custom and spelled with a capital, yet it must find the built-in "diffuse" channel:
    // the name decides, whatever its case.
    const Usage diffuse(QStringLiteral("Diffuse"), QString(), Usage::Custom);
    EXPECT_FALSE(specGloss.hasChannelForAnyUsage({roughness}));
    // One matching usage is enough, even when an earlier one in the list has no channel.
    EXPECT_TRUE(specGloss.hasChannelForAnyUsage({roughness, diffuse}));
    // An empty list has nothing to match, so the answer is false.
    EXPECT_FALSE(specGloss.hasChannelForAnyUsage({}));
    const Usages usages = specGloss.channelUsages();
    // Fatal because the next lines index the list. Usages come in channel order, so index 2 is the
    // third channel and index 6 the last.
    ASSERT_EQ(usages.size(), 7);
    EXPECT_EQ(usages[2].resolvedName(), QStringLiteral("specular"));
    EXPECT_EQ(usages[6].resolvedName(), QStringLiteral("opacity"));
}

} // namespace
