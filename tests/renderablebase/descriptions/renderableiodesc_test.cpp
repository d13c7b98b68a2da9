// IO descriptions: descriptions made from workflows with their uploaded
// default surfaces, shared between copies, lookups by uid, colour spaces of output attribute texts,
// stored descriptions and clones.
#include "RenderableTestSupport.h"
#include "ServiceFixture.h"

#include "renderablebase/descriptions/RenderableIODesc.h"
#include "renderablebase/workflows/WorkflowData.h"

#include "data/objects/ScopedOptionInhibitor.h"

#include "renderablebase/presets/RenderablePreset.h"

#include "core/Exception.h"

#include <cstring>
#include <random>

namespace {

using namespace Tev::RenderableBase;
using Tev::Assets::AssetReference;
using Tev::Data::ScopedOptionInhibitor;

// Copies the built-in rows whose resolved name matches, in the order of the names given. That
// order decides the uids the tests expect, and a name without a built-in row adds nothing.
std::unique_ptr<WorkflowData> workflowOf(const std::vector<const char*>& names)
{
    auto workflow = std::make_unique<WorkflowData>();
    // Holds the address of the heap object, which stays the same when the unique_ptr is moved out
    // to the caller, so the inhibitor can still end correctly on return.
    ScopedOptionInhibitor writable(workflow.get(), ScopedOptionInhibitor::ReadOnly);
    for (const char* name : names)
        for (const WorkflowChannel& row : builtInUsages())
            if (row.usage().resolvedName() == QLatin1String(name))
                workflow->workflowChannels.append(row);
    return workflow;
}

// Gives a null pointer when the variant is invalid or holds another type, so tests check for null
// before they use the surface.
CrucSurfaceSPtr defaultSurfaceOf(const ParameterDesc& desc)
{
    return desc.defaultValue.value().value<CrucSurfaceSPtr>();
}

// Adds class registration and a folder to the service fixture, whose cycle() the tests call to let
// pending uploads and releases happen.
class RenderableIODescTest : public RenderableTest::ServiceFixture {
protected:
    void SetUp() override
    {
        // Runs before each test of the fixture, so registerAll has to accept repeated calls in one
        // process.
        RenderableTest::registerAll();
        RenderableTest::ServiceFixture::SetUp();
    }
    QTemporaryDir folder;
};

TEST_F(RenderableIODescTest, OutputsFromAWorkflowCarryUploadedDefaultSurfaces)
{
    const std::unique_ptr<WorkflowData> workflow = workflowOf({"baseColor", "normal", "roughness"});
    {
        // The inner scope destroys the description and the collected surfaces before the last
        // cycle() of the test, which then runs with none of them held here.
        RenderableIODesc desc;
        desc.setFromWorkflow(*workflow);
        ASSERT_EQ(desc.outputs.size(), 3u);
        struct Expected {
            unsigned int uid;
            const char* identifier;
            const char* label;
            int format;
            bool grey;
            std::vector<uint8_t> firstPixel;
        };
        // Output uids count up from 1000 in workflow order. The length of firstPixel also serves
        // as the pixel size in bytes: 4, 8 and 1 for the three rows.
        const Expected expected[] = {
            {1000, "baseColor", "Base Color", 5, false, {0, 0, 0, 255}},
            {1001, "normal", "Normal", 10, false, {0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff}},
            {1002, "roughness", "Roughness", 1, true, {0}},
        };
        // Keeps the surfaces at hand so that the same objects can be checked again after the
        // cycle.
        std::vector<CrucSurfaceSPtr> surfaces;
        for (std::size_t i = 0; i < 3; ++i) {
            const OutputDesc* output = desc.outputs[i];
            SCOPED_TRACE(expected[i].identifier);
            EXPECT_EQ(output->parent(), &desc);
            // The lookup works at once: setFromWorkflow fills the tables itself, unlike addInput,
            // which leaves that to updateParameterIndex.
            EXPECT_EQ(desc.outputByUid(expected[i].uid), output);
            EXPECT_EQ(output->uid.value(), expected[i].uid);
            EXPECT_EQ(output->identifier.value(), QString::fromLatin1(expected[i].identifier));
            EXPECT_EQ(output->label.value(), QString::fromLatin1(expected[i].label));
            EXPECT_EQ(output->type.value(), ParameterDesc::Image);
            ASSERT_EQ(output->usages.size(), 1u);
            const CrucSurfaceSPtr surface = defaultSurfaceOf(*output);
            ASSERT_NE(surface, nullptr);
            EXPECT_EQ(surface->getWidth(), 32);
            EXPECT_EQ(surface->getHeight(), 32);
            EXPECT_EQ(surface->getFormat(), expected[i].format);
            EXPECT_EQ(surface->isGrayScale(), expected[i].grey);
            EXPECT_EQ(surface->getColorSpace(), 0);
            EXPECT_EQ(surface->getUsage().resolvedName(), QString::fromLatin1(expected[i].identifier));
            ASSERT_TRUE(surface->isCPU());
            EXPECT_FALSE(surface->isGPU()) << "uploaded by the service, not on the caller's thread";
            const Tev::Surfaces::Surface& pixels = surface->getCPUSurface();
            const std::vector<uint8_t>& first = expected[i].firstPixel;
            // Compares the last pixel of the first and of the last row, so a fill that stopped
            // short of the right or bottom edge is noticed. For the normal output the offset is 31
            // * 8 = 248 bytes.
            for (uint32_t y : {0u, 31u})
                EXPECT_EQ(std::memcmp(pixels.row(y) + 31 * first.size(), first.data(), first.size()), 0);
            surfaces.push_back(surface);
        }
        // setFromWorkflow makes outputs alone; inputs come from the separate call below.
        EXPECT_EQ(desc.inputs.size(), 0u);
        // One cycle is enough to upload all three surfaces, which were still CPU-only in the loop
        // above.
        cycle();
        for (const CrucSurfaceSPtr& surface : surfaces)
            EXPECT_TRUE(surface->isGPU());

        // Input uids count from 0, so the three inputs get 0, 1 and 2. Uid 1000 belongs to an
        // output and is not found among the inputs, as the two have separate tables.
        desc.addInputsFromWorkflow(*workflow);
        ASSERT_EQ(desc.inputs.size(), 3u);
        EXPECT_EQ(desc.inputByUid(0)->identifier.value(), QStringLiteral("baseColor"));
        EXPECT_EQ(desc.inputByUid(2)->identifier.value(), QStringLiteral("roughness"));
        EXPECT_EQ(desc.inputByUid(1000), nullptr);
        cycle();
    }
    cycle();
}

TEST_F(RenderableIODescTest, DefaultValuesFollowTheFirstUsagesBuiltInChannel)
{
    {
        RenderableIODesc desc;
        // A usage of kind Custom still gets a default surface here, whereas the diffuse usage
        // below gets none: having a kind of its own is not enough for a default.
        const InputDesc* scan = desc.addInput(Usage(QStringLiteral("scan3"), QStringLiteral("Scan 3"), Usage::Custom), 7);
        const CrucSurfaceSPtr surface = defaultSurfaceOf(*scan);
        ASSERT_NE(surface, nullptr);
        EXPECT_EQ(surface->getFormat(), 5);
        EXPECT_EQ(scan->label.value(), QStringLiteral("Scan 3"));

        const InputDesc* diffuse = desc.addInput(Usage(QStringLiteral("diffuse"), QStringLiteral("Diffuse"), Usage::Diffuse), 8);
        EXPECT_FALSE(diffuse->defaultValue.value().isValid()) << "diffuse has no built-in channel";

        EXPECT_EQ(desc.inputByUid(7), nullptr) << "the tables wait for updateParameterIndex";
        desc.updateParameterIndex();
        EXPECT_EQ(desc.inputByUid(7), scan);

        // With a null parent the new description belongs to the caller, hence the unique_ptr, and
        // it is not added to any list: desc.outputs stays empty.
        std::unique_ptr<OutputDesc> own(RenderableIODesc::createOutputDesc(
            Usage(QStringLiteral("height"), QStringLiteral("Height"), Usage::Height), 3, nullptr));
        EXPECT_EQ(own->parent(), nullptr);
        EXPECT_EQ(defaultSurfaceOf(*own)->getFormat(), 7);
        EXPECT_EQ(desc.outputs.size(), 0u);
        {
            // Both the usages and the default value are changed on a finished description, so the
            // read-only option must be lifted. With no first usage left, updateDefaultValue clears
            // the earlier surface instead of keeping it.
            ScopedOptionInhibitor writable(own.get(), ScopedOptionInhibitor::ReadOnly);
            own->usages.clear();
            own->updateDefaultValue();
        }
        EXPECT_FALSE(own->defaultValue.value().isValid());
        cycle();
    }
    cycle();
}

// Every render of a layer stack copies its tree, and with it these
// descriptions: the copies take the default surfaces that live, uploaded once.
TEST_F(RenderableIODescTest, CopiesOfADescriptionShareTheLiveDefaultSurfaces)
{
    const std::unique_ptr<WorkflowData> workflow = workflowOf({"baseColor", "normal", "roughness"});
    {
        RenderableIODesc first;
        first.setFromWorkflow(*workflow);
        // Uploads the first set before the copy is made. A surface created for the copy would not
        // be on the GPU yet, so isGPU() below tells a shared surface from a new one.
        cycle();
        RenderableIODesc copy;
        copy.setFromWorkflow(*workflow);
        ASSERT_EQ(copy.outputs.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(copy.outputs[i]->identifier.value().toStdString());
            const CrucSurfaceSPtr shared = defaultSurfaceOf(*copy.outputs[i]);
            // Compares the pointers, so equal pixels in a second surface would not pass.
            EXPECT_EQ(shared, defaultSurfaceOf(*first.outputs[i]));
            EXPECT_TRUE(shared->isGPU()) << "no upload of its own";
        }

        // The surface carries its usage: another label or kind is another surface.
        RenderableIODesc other;
        // Differs from the built-in roughness usage in its label alone, and that is enough to get
        // a separate surface. The usage after it matches in name, label and kind and gets the
        // shared one.
        const InputDesc* relabelled =
            other.addInput(Usage(QStringLiteral("roughness"), QStringLiteral("Rough"), Usage::Roughness), 1);
        const InputDesc* same =
            other.addInput(Usage(QStringLiteral("roughness"), QStringLiteral("Roughness"), Usage::Roughness), 2);
        // Index 2 is roughness because the outputs follow the order of the names passed to
        // workflowOf.
        const CrucSurfaceSPtr roughness = defaultSurfaceOf(*first.outputs[2]);
        EXPECT_NE(defaultSurfaceOf(*relabelled), roughness);
        EXPECT_EQ(defaultSurfaceOf(*relabelled)->getUsage().label(), QStringLiteral("Rough"));
        EXPECT_EQ(defaultSurfaceOf(*same), roughness);
        EXPECT_NE(defaultSurfaceOf(*first.outputs[0]), roughness);
        cycle();
    }
    cycle();
    // All descriptions and local pointers of the block are gone and a cycle has run. Totals of
    // zero show that the sharing does not itself keep a surface alive; an owning cache would leave
    // memory counted here.
    EXPECT_EQ(CrucSurface::totalCPUMemory(), 0) << "the surfaces go with their last description";
    EXPECT_EQ(CrucSurface::totalGPUMemory(), 0);

    RenderableIODesc later;
    later.setFromWorkflow(*workflow);
    // Nothing is left to share, so the same workflow gets a new surface, which has to wait for the
    // next cycle like the very first one.
    EXPECT_FALSE(defaultSurfaceOf(*later.outputs[0])->isGPU()) << "a new surface, waiting for its upload";
    cycle();
    EXPECT_TRUE(defaultSurfaceOf(*later.outputs[0])->isGPU());
    cycle();
}

TEST_F(RenderableIODescTest, ASurfaceMadeWithoutTheServiceIsNotSharedOnceThereIsOne)
{
    const std::unique_ptr<WorkflowData> workflow = workflowOf({"baseColor"});
    {
        // The description made next finds no service to hand its surface to. The fixture keeps
        // ownership of its service, which is put back right after, so that the following
        // description and the cycles use it again.
        CrucSurfaceService::setInstance(nullptr);
        RenderableIODesc offline;
        offline.setFromWorkflow(*workflow);
        CrucSurfaceService::setInstance(service.get());
        RenderableIODesc online;
        online.setFromWorkflow(*workflow);
        const CrucSurfaceSPtr kept = defaultSurfaceOf(*offline.outputs[0]);
        const CrucSurfaceSPtr uploaded = defaultSurfaceOf(*online.outputs[0]);
        // Usage and workflow are the same, so without the special case the second description
        // would take over a surface that is not going to be uploaded.
        EXPECT_NE(kept, uploaded);
        cycle();
        // The cycle uploads the surface made while the service was installed and leaves the other
        // on the CPU.
        EXPECT_FALSE(kept->isGPU());
        EXPECT_TRUE(uploaded->isGPU());
        RenderableIODesc again;
        again.setFromWorkflow(*workflow);
        // With both surfaces alive, a third description gets the uploaded one.
        EXPECT_EQ(defaultSurfaceOf(*again.outputs[0]), uploaded);
        cycle();
    }
    cycle();
}

TEST_F(RenderableIODescTest, LookupsKeepTheFirstOfEqualUidsAndFindParametersInOrder)
{
    RenderableIODesc desc;
    std::vector<ParameterDesc*> made;
    for (const char* name : {"a", "b", "c"}) {
        // Only b is made without a parent, so that the later parent check shows the list adopting
        // it. The description owns all three, and made just keeps their addresses.
        auto* parameter = new ParameterDesc(name[0] == 'b' ? nullptr : &desc);
        ScopedOptionInhibitor writable(parameter, ScopedOptionInhibitor::ReadOnly);
        parameter->identifier = QString::fromLatin1(name);
        // The uids are 1, 1 and 2: a and b collide on purpose of the lookup check, and c has its
        // own.
        parameter->uid = name[0] == 'c' ? 2u : 1u;
        parameter->type = name[0] == 'b' ? ParameterDesc::Float : ParameterDesc::Integer;
        desc.parameters.append(parameter);
        made.push_back(parameter);
    }
    desc.updateParameterIndex();
    EXPECT_EQ(made[1]->parent(), &desc) << "adopted";
    // For the shared uid 1 the earlier parameter a wins, so appending a duplicate does not change
    // what a lookup returns.
    EXPECT_EQ(desc.parameterByUid(1), made[0]);
    EXPECT_EQ(desc.parameterByUid(2), made[2]);
    EXPECT_EQ(desc.parameterByUid(3), nullptr);
    const RenderableIODesc& constant = desc;
    EXPECT_EQ(constant.parameterByUid(1), made[0]);
    // The predicate passes a and c and drops b, which is Float; the result keeps the order of the
    // parameter list.
    const QList<ParameterDesc*> integers =
        desc.findParameters([](const ParameterDesc& p) { return p.type.value() == ParameterDesc::Integer; });
    EXPECT_EQ(integers, (QList<ParameterDesc*>{made[0], made[2]}));
}

// A plain TEST is enough: the functions under test are static and need neither the service nor a
// folder.
TEST(OutputColorSpace, AttributeTextsAndBaseUsagesGiveColorSpaces)
{
    struct Case {
        const char* attributes;
        uint8_t baseUsage;
        bool linear;
        int expected;
    };
    // Spaces and letter case around a value do not matter. An unknown value is passed over, so
    // bogus followed by snorm gives Signed. Without a usable value, as in "a=b=c;colorspace" or
    // auto, the base usage decides: Normal gives NormalLeftHanded, Height gives Signed and
    // BaseColor gives SRGB. The linear flag turns SRGB into Linear but leaves NormalLeftHanded
    // alone.
    const Case cases[] = {
        {"colorspace = SRGB ;other=1", Usage::Roughness, false, OutputDesc::SRGB},
        {"colorspace = SRGB ;other=1", Usage::Roughness, true, OutputDesc::Linear},
        {"colorspace=passthru", Usage::BaseColor, false, OutputDesc::Linear},
        {"colorspace=bogus;colorspace=snorm", Usage::BaseColor, false, OutputDesc::Signed},
        {"colorspace=NormalXYZRight", Usage::Normal, false, OutputDesc::NormalRightHanded},
        {"colorspace=normalxyzleft", Usage::Height, true, OutputDesc::NormalLeftHanded},
        {"a=b=c;colorspace", Usage::Normal, false, OutputDesc::NormalLeftHanded},
        {"", Usage::Normal, false, OutputDesc::NormalLeftHanded},
        {"", Usage::Height, false, OutputDesc::Signed},
        {"", Usage::Displacement, false, OutputDesc::Signed},
        {"", Usage::Roughness, false, OutputDesc::Linear},
        {"", Usage::Custom, false, OutputDesc::Linear},
        {"", Usage::BaseColor, false, OutputDesc::SRGB},
        {"", Usage::Transmissive, false, OutputDesc::SRGB},
        {"", Usage::Emissive, true, OutputDesc::Linear},
        {"colorspace=auto", Usage::Specular, false, OutputDesc::SRGB},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(OutputDesc::outputColorSpace(test.baseUsage, QString::fromLatin1(test.attributes), test.linear),
                  test.expected)
            << test.attributes << " kind " << int(test.baseUsage) << " linear " << test.linear;
    }
    // Zero means that no colour space was found in the text, which is what sends outputColorSpace
    // to the base usage.
    EXPECT_EQ(OutputDesc::parseColorSpace(QStringLiteral(";;")), 0);
    EXPECT_EQ(OutputDesc::parseColorSpace(QStringLiteral("colorspace=srgb")), 1);
}

TEST_F(RenderableIODescTest, StoredDescriptionsReadBackWithLabelledUsagesAndTheirOwnTables)
{
    // The lambda is called on the spot, so the source description is destroyed before anything is
    // read back, and the checks below depend on the text alone.
    const QByteArray text = [] {
        RenderableIODesc desc;
        desc.addInput(Usage(QStringLiteral("normal"), QStringLiteral("Normal"), Usage::Normal), 5);
        OutputDesc* output = desc.addOutput(Usage(QStringLiteral("roughness"), QStringLiteral("Roughness"),
                                                  Usage::Roughness), 1001);
        // Written without an inhibitor, so pixelFormat is open to writes, while the input's fields
        // below are changed under one.
        output->pixelFormat = 7;
        {
            InputDesc* input = desc.inputs[0];
            ScopedOptionInhibitor writable(input, ScopedOptionInhibitor::ReadOnly);
            // The description's label now differs from the labels stored in its usages, Normal and
            // Height. This is what lets the test see that loading passes the label on to them.
            input->label = QStringLiteral("Normal map");
            input->usages.append(Usage(QStringLiteral("height"), QStringLiteral("Height"), Usage::Height));
            input->alteredOutputUids.append(1001u);
            input->branchNumber = 2;
            input->description = QStringLiteral("The normals");
        }
        return "{\"CrucivelObject\":" + RenderableTest::objectJson(desc) + "}";
    }();
    // These are exact pieces of the text, so they also pin the member order and the absence of
    // spaces.
    for (const char* expected : {R"("className":"Tev::RenderableBase::InputDesc","classVersion":100)",
                                 R"("alteredOutputUids":{"className":"FieldArray","value":[{"className":"unsigned int","value":1001}]})",
                                 R"("pixelFormat":{"className":"int","value":7})"}) {
        EXPECT_TRUE(text.contains(expected)) << expected << "\n" << text.constData();
    }
    // Must exist before the load, since the message it is to catch is logged while the document is
    // read.
    Tev::Test::LogCapture log(renderableBaseLogger());
    {
        RenderableIODesc back;
        RenderableTest::readDocumentText(text, back, folder.path());
        ASSERT_EQ(back.inputs.size(), 1u);
        // Found without a call to updateParameterIndex, so loading builds the lookup tables as
        // well.
        const InputDesc* input = back.inputByUid(5);
        ASSERT_NE(input, nullptr);
        ASSERT_EQ(input->usages.size(), 2u);
        // Both usages come back with the description's label, while the second keeps its own name,
        // height.
        EXPECT_EQ(input->usages[0].label(), QStringLiteral("Normal map"));
        EXPECT_EQ(input->usages[1].label(), QStringLiteral("Normal map"));
        EXPECT_EQ(input->usages[1].resolvedName(), QStringLiteral("height"));
        EXPECT_EQ(input->branchNumber.value(), 2);
        EXPECT_EQ(input->alteredOutputUids.values(), std::vector<unsigned int>{1001u});
        ASSERT_NE(defaultSurfaceOf(*input), nullptr) << "made again from the first usage";
        // Format 10 is that of the normal usage; a surface made from the second usage, height,
        // would have format 7.
        EXPECT_EQ(defaultSurfaceOf(*input)->getFormat(), 10);
        EXPECT_EQ(back.outputByUid(1001)->pixelFormat.value(), 7);
        // One line in total: the input with two usages is reported, and the output with a single
        // usage is not.
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_EQ(log.lines()[0].tag, "IODesc");
        EXPECT_EQ(log.lines()[0].message,
                  "Tev::RenderableBase::IODesc::onLoadedFromDisk(): more than one usage in this IODesc: Normal map");

        std::unique_ptr<RenderableIODesc> copy(qobject_cast<RenderableIODesc*>(back.clone(nullptr)));
        ASSERT_NE(copy, nullptr);
        ASSERT_NE(copy->inputByUid(5), nullptr);
        EXPECT_NE(copy->inputByUid(5), input);
        // The clone's tables must point to its own children. Tables copied from the source would
        // still return the source's objects, which could be destroyed before the clone.
        EXPECT_EQ(copy->inputByUid(5), copy->inputs[0]);
        EXPECT_EQ(copy->outputByUid(1001), copy->outputs[0]);
        EXPECT_EQ(copy->inputs[0]->parent(), copy.get());

        QByteArray older = text;
        // This first replacement renames every class with the prefix, Usage included, so the next
        // line has to follow it to give Usage its current name back. The description classes keep
        // the older prefix, and the reader must still accept them.
        older.replace("Tev::RenderableBase::", "Tev::Sorbex::v2::");
        older.replace("Tev::Sorbex::v2::Usage", "Tev::RenderableBase::Usage");
        RenderableIODesc fromOlder;
        RenderableTest::readDocumentText(older, fromOlder, folder.path());
        EXPECT_NE(fromOlder.outputByUid(1001), nullptr);
        cycle();
    }
    cycle();
}

TEST_F(RenderableIODescTest, DamagedDescriptionAndPresetDocumentsAreCleanErrors)
{
    const AssetReference reference(QByteArrayLiteral("graph"), QStringLiteral("g"),
                                   Tev::Assets::AssetReference::Scope::Persistent);
    QByteArray text;
    {
        RenderableIODesc desc;
        // The temporary workflow lives until the end of this statement, which covers the whole
        // call.
        desc.setFromWorkflow(*workflowOf({"baseColor", "height"}));
        auto* parameter = new ParameterDesc(&desc);
        {
            ScopedOptionInhibitor writable(parameter, ScopedOptionInhibitor::ReadOnly);
            parameter->uid = 3u;
            parameter->enumValues = ParameterDesc::EnumValues{{QStringLiteral("a"), QVariant(1)}};
        }
        desc.parameters.append(parameter);
        RenderablePreset preset;
        preset.set(&reference, {{3, QVariant(2)}, {4, QVariant::fromValue(Usage(QStringLiteral("scan1"), QString(), Usage::Custom))}});
        text = "{\"CrucivelObject\":{\"className\":\"x\"}}\n" + RenderableTest::objectJson(desc) + "\n"
            + RenderableTest::objectJson(preset);
        cycle();
    }
    const QList<QByteArray> parts = text.split('\n');
    // A fixed seed, so the same damaged documents come up on each run.
    std::mt19937 random(206);
    int refused = 0;
    int read = 0;
    for (int which : {1, 2}) {
        const QByteArray document = "{\"CrucivelObject\":" + parts[which] + "}";
        std::vector<QByteArray> inputs;
        // Prefixes of 0, 11, 22 and so on bytes, all shorter than the document, so each lacks at
        // least the closing brace.
        for (int length = 0; length < document.size(); length += 11)
            inputs.push_back(document.left(length));
        // Each of the 250 variants has one to three bytes overwritten. The modulus 12 covers the
        // visible characters of the literal and leaves out its closing null byte.
        for (int i = 0; i < 250; ++i) {
            QByteArray mutated = document;
            for (int f = 1 + int(random() % 3); f > 0; --f)
                mutated[int(random() % uint32_t(mutated.size()))] = char("{}[]\":,0a-9 "[random() % 12]);
            inputs.push_back(mutated);
        }
        for (const QByteArray& input : inputs) {
            // A new target for each input, so nothing read from one damaged document carries over
            // to the next.
            std::unique_ptr<Tev::Data::SerializableData> target;
            if (which == 1)
                target = std::make_unique<RenderableIODesc>();
            else
                target = std::make_unique<RenderablePreset>();
            try {
                RenderableTest::readDocumentText(input, *target, folder.path());
                ++read;
            } catch (const Tev::Exception::BaseException&) {
                // Catches the program's own exception base class; any other exception leaves the
                // loop and fails the test.
                ++refused;
            }
        }
        // Descriptions that were read may have made default surfaces, so a cycle runs after each
        // batch.
        cycle();
    }
    EXPECT_GT(refused, 200);
    // Some overwritten bytes do no harm, for instance inside a text value. Requiring at least one
    // success rules out a reader that refuses everything.
    EXPECT_GT(read, 0);
    cycle();
}

} // namespace
