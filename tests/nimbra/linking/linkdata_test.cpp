/*
 * Checks how link data is pushed to the linker and how uids changed by the linker on collisions
 * find their way back. A recording linker library logs the calls and can be told to reassign uids
 * or to fail. During a push it calls back with the handle, whose user data leads to the
 * LinkContext; that looks through the active stacking records from the newest to the oldest and
 * then in the graph's uid tables. A context must therefore exist, and be set on the handle, before
 * anything is pushed.
 */
#include "LinkingGraph.h"

#include "nimbra/instances/GraphInstance.h"
#include "nimbra/linking/GraphState.h"
#include "nimbra/linking/LinkContext.h"
#include "nimbra/linking/LinkData.h"
#include "nimbra/linking/LinkerLibrary.h"
#include "nimbra/linking/UidTables.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

using namespace Nimbra;
using namespace Nimbra::Details;

namespace {

// The bound linker, for the callback below.
const LinkerApi* g_testLinker = nullptr;

// The control side of the recording linker, through the same loaded library.
class LinkerControl {
public:
    // Opening a path that is already loaded returns the same library and raises its reference
    // count. The settings made here therefore act on the very linker that LinkerLibrary has bound.
    explicit LinkerControl(const std::string& path)
        : m_module(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL))
    {
        log = reinterpret_cast<const char* (*)()>(dlsym(m_module, "fakeLinkerLog"));
        reset = reinterpret_cast<void (*)()>(dlsym(m_module, "fakeLinkerReset"));
        reassign = reinterpret_cast<void (*)(const char*, std::uint32_t, std::uint32_t, std::uint32_t)>(
            dlsym(m_module, "fakeLinkerReassign"));
        failAssembly = reinterpret_cast<void (*)(const char*)>(dlsym(m_module, "fakeLinkerFailAssembly"));
    }
    ~LinkerControl() { dlclose(m_module); }
    // A copy would close the same handle twice.
    LinkerControl(const LinkerControl&) = delete;
    LinkerControl& operator=(const LinkerControl&) = delete;

    // dlsym gives null for a missing name, so this is checked before any of the pointers is
    // called.
    bool ready() const { return log && reset && reassign && failAssembly; }

    const char* (*log)() = nullptr;
    void (*reset)() = nullptr;
    void (*reassign)(const char*, std::uint32_t, std::uint32_t, std::uint32_t) = nullptr;
    void (*failAssembly)(const char*) = nullptr;

private:
    void* m_module;
};

// The linker's re-assignment callback as the engine binding routes it: to the
// link context of the graph being pushed, found through the handle.
void onUidReassigned(SorbexLinkerHandle* handle, std::uint32_t kind, std::uint32_t oldUid, std::uint32_t newUid)
{
    // makeContext stores the context as the handle's user data, and the pointer must still be
    // valid whenever the linker calls back.
    void* user = nullptr;
    g_testLinker->handleGetUserData(handle, &user);
    static_cast<LinkContext*>(user)->reassigned(kind, oldUid, newUid);
}

std::string pointerText(const void* pointer)
{
    char text[32];
    // Compared with text in the recorded log, so it has to print a pointer just as the recording
    // linker does.
    std::snprintf(text, sizeof(text), "%p", pointer);
    return text;
}

std::string hex(std::uint32_t value)
{
    char text[16];
    // The # flag adds the 0x prefix except for zero, a case that graph state uids never reach
    // since bit 31 is set.
    std::snprintf(text, sizeof(text), "%#x", value);
    return text;
}

class Linking : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(library.load(NimbraTest::fakeLibraryPath("nimbra_linker_recording").c_str()))
            << library.errorText();
        control = std::make_unique<LinkerControl>(NimbraTest::fakeLibraryPath("nimbra_linker_recording"));
        ASSERT_TRUE(control->ready());
        g_testLinker = &library.api();
        const LinkerApi& api = library.api();
        ASSERT_EQ(api.contextInit(&linkerContext, LinkerApiVersion, 12), 0);
        api.contextSetCallback(linkerContext, SORBEX_LINKER_CALLBACK_UID_REASSIGNED,
                               reinterpret_cast<SorbexLinkerCallback>(&onUidReassigned));
        ASSERT_EQ(api.handleInit(&linkerHandle, linkerContext), 0);
        // The log lives in the library and not in the fixture, so entries from setup or an earlier
        // test would otherwise show up in the comparisons.
        control->reset();

        lowerPackage = NimbraTest::loadLinkingPackage("LOWER");
        upperPackage = NimbraTest::loadLinkingPackage("UPPER");
        ASSERT_EQ(lowerPackage->graphs.size(), 1u);
        ASSERT_EQ(upperPackage->graphs.size(), 1u);
        upper = std::make_unique<GraphInstance>(upperPackage->graphs[0]);
        state = makeGraphState(*upper);
    }

    void TearDown() override
    {
        // TearDown also runs when an assertion stopped SetUp halfway, hence the null checks. The
        // handle goes first because it was created from the context.
        if (linkerHandle)
            library.api().handleRelease(linkerHandle);
        if (linkerContext)
            library.api().contextRelease(linkerContext);
        g_testLinker = nullptr;
    }

    std::unique_ptr<LinkContext> makeContext()
    {
        // The context works directly on the state's tables, so a reassignment made through it is
        // visible in state->uidTables().
        auto context = std::make_unique<LinkContext>(library.api(), linkerHandle, state->uidTables(), state->uid());
        library.api().handleSetUserData(linkerHandle, context.get());
        return context;
    }

    std::shared_ptr<LinkDataStacking> makeStacking()
    {
        StackingDescriptor descriptor;
        // Each pair is a lower output and the upper input it feeds: 11 goes to 26 and 12 goes to
        // 27.
        descriptor.connections = {{11, 26}, {12, 27}};
        descriptor.value = 5;
        return std::allocate_shared<LinkDataStacking>(aligned_allocator<LinkDataStacking>(),
                                                      lowerPackage->graphs[0], upperPackage->graphs[0], descriptor);
    }

    std::string pushLine(const char* assembly, const LinkContext& context) const
    {
        return "push 0 '" + std::string(assembly) + "' " + std::to_string(std::strlen(assembly)) +
               " graph=" + hex(context.graphStateId()) + " context=" + pointerText(&context) + "\n";
    }

    LinkerLibrary library;
    std::unique_ptr<LinkerControl> control;
    SorbexLinkerContext* linkerContext = nullptr;
    SorbexLinkerHandle* linkerHandle = nullptr;
    std::unique_ptr<PackageDesc> lowerPackage;
    std::unique_ptr<PackageDesc> upperPackage;
    std::unique_ptr<GraphInstance> upper;
    GraphStateSPtr state;
};

} // namespace

TEST(LinkerLibrary, BindsEveryEntryByExactPathAndRefusesAnIncompleteLibrary)
{
    const std::string recording = NimbraTest::fakeLibraryPath("nimbra_linker_recording");
    LinkerLibrary library;
    // A bare file name or a relative path is refused even though the library exists, so the
    // dynamic loader's search path never decides which linker is used.
    EXPECT_FALSE(library.load("libnimbra_linker_recording.so"));
    EXPECT_FALSE(library.load("tests/nimbra_fakes/libnimbra_linker_recording.so"));
    EXPECT_FALSE(library.isLoaded());
    EXPECT_FALSE(library.load((recording + ".missing").c_str()));

    ASSERT_TRUE(library.load(recording.c_str())) << library.errorText();
    void* module = dlopen(recording.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(module);
    const auto* entries = reinterpret_cast<void* const*>(&library.api());
    // The table is read as an array of pointers below. This holds only if the struct has one
    // pointer per entry and no padding, and an entry added on one side only stops the build.
    static_assert(sizeof(LinkerApi) == LinkerLibrary::EntryCount * sizeof(void*), "one pointer per entry");
    for (int index = 0; index < LinkerLibrary::EntryCount; ++index)
        EXPECT_EQ(entries[index], dlsym(module, LinkerLibrary::entryNames()[index]))
            << LinkerLibrary::entryNames()[index];
    dlclose(module);

    // Copied by value, so it still shows the first binding after the failed load that follows.
    const LinkerApi bound = library.api();
    EXPECT_FALSE(library.load(NimbraTest::fakeLibraryPath("nimbra_linker_partial").c_str()));
    // The error names the missing entry, and the earlier library stays bound.
    EXPECT_NE(std::string(library.errorText().c_str()).find("sorbexLinkerFuseInputs"), std::string::npos)
        << library.errorText();
    EXPECT_TRUE(library.isLoaded());
    EXPECT_EQ(library.api().fuseInputs, bound.fuseInputs);
}

TEST_F(Linking, AssemblyPushesItsBytesUnderTheGraphStateId)
{
    auto context = makeContext();
    const LinkDataSPtr data = upperPackage->linkData;
    ASSERT_TRUE(data);
    ASSERT_NE(data->assemblyData(), nullptr);
    EXPECT_EQ(std::string(data->assemblyData()->c_str()), "UPPER");

    EXPECT_TRUE(data->pushToLinker(*context));
    // Set after one successful push. The failing push is logged as well, so two equal lines are
    // expected and only the return value tells them apart.
    control->failAssembly("UPPER");
    EXPECT_FALSE(data->pushToLinker(*context));
    EXPECT_EQ(control->log(), pushLine("UPPER", *context) + pushLine("UPPER", *context));

    control->reset();
    // Empty data is still handed to the linker, with length 0, and the linker's answer is still
    // what gets returned.
    const LinkDataSPtr empty = makeLinkData<LinkDataAssembly>(String());
    EXPECT_TRUE(empty->pushToLinker(*context));
    control->failAssembly("");
    EXPECT_FALSE(empty->pushToLinker(*context));
    EXPECT_EQ(control->log(), pushLine("", *context) + pushLine("", *context));
}

TEST_F(Linking, StackingPushesBothGraphsThenConnectsAndFusesUnderTheLinkedUids)
{
    auto stacking = makeStacking();
    EXPECT_EQ(stacking->descriptorValue, 5);
    EXPECT_EQ(stacking->assemblyData(), nullptr);
    // Pairs are a lower input and an upper input. The uid 21 exists in both graphs, so the two
    // sides must be looked up separately.
    stacking->fusions = {{21, 21}, {2, 22}};
    stacking->trackedLowerUids = {13};
    // While the lower graph is pushed: its connected output 11 and its input
    // 21 collide; while the upper one is: its connected input 26, output 12.
    control->reassign("LOWER", 0, 11, 111);
    // The second argument is the kind: 0 for an output and 1 for an input.
    control->reassign("LOWER", 1, 21, 121);
    control->reassign("LOWER", 0, 13, 113);
    control->reassign("UPPER", 1, 26, 126);
    control->reassign("UPPER", 0, 12, 112);
    auto context = makeContext();

    EXPECT_TRUE(stacking->pushToLinker(*context));
    // Output 11 became 111 and input 26 became 126, so the first connection uses both new uids.
    // Lower output 12 stays 12, because the change to 112 came during the upper push and belongs
    // to the upper graph's own output 12. In the first fusion 121 is the lower input and 21 the
    // upper one.
    EXPECT_EQ(control->log(), pushLine("LOWER", *context) + pushLine("UPPER", *context) +
                                  "connect input=126 output=111\n"
                                  "connect input=27 output=12\n"
                                  "fuse lower=121 upper=21\n"
                                  "fuse lower=2 upper=22\n");
    EXPECT_TRUE(context->stackings().empty());
    // What the stacking's own tables took never reached the graph's tables.
    UidTables& tables = state->uidTables();
    // Connected uids 11 and 26 and the tracked 13 were caught by the stacking. Input 21 and upper
    // output 12 were not among them, so their new uids went on to the graph's tables.
    EXPECT_EQ(tables.findOutput(11)->linkedUid, 11u);
    EXPECT_EQ(tables.findOutput(13)->linkedUid, 13u);
    EXPECT_EQ(tables.findInput(26)->linkedUid, 26u);
    EXPECT_EQ(tables.findInput(21)->linkedUid, 121u);
    EXPECT_EQ(tables.findOutput(12)->linkedUid, 112u);
}

TEST_F(Linking, StackingStopsAtTheFirstMissingOrFailedGraph)
{
    auto context = makeContext();
    {
        auto stacking = makeStacking();
        stacking->lowerLinkData.reset();
        EXPECT_FALSE(stacking->pushToLinker(*context));
        // A missing lower graph is noticed before anything is pushed, and no record is left behind
        // on the context.
        EXPECT_STREQ(control->log(), "");
        EXPECT_TRUE(context->stackings().empty());
    }
    {
        control->failAssembly("LOWER");
        EXPECT_FALSE(makeStacking()->pushToLinker(*context));
        // The upper graph is not pushed after the lower one failed.
        EXPECT_EQ(control->log(), pushLine("LOWER", *context));
        EXPECT_TRUE(context->stackings().empty());
    }
    {
        control->reset();
        auto stacking = makeStacking();
        stacking->upperLinkData.reset();
        EXPECT_FALSE(stacking->pushToLinker(*context));
        // The missing upper graph is found only after the lower push, so that push has already
        // reached the linker when false is returned.
        EXPECT_EQ(control->log(), pushLine("LOWER", *context));
    }
}

TEST_F(Linking, ContextFindsLinkedUidSlotsInTheGraphTables)
{
    auto context = makeContext();
    UidTables& tables = state->uidTables();
    // The addresses are compared, not the values: find returns the slot inside the table, and
    // writing through it changes the table.
    EXPECT_EQ(context->find(UidKind::Output, 12, true), &tables.findOutput(12)->linkedUid);
    // Inputs and outputs are searched separately, so an output's uid is not found as an input.
    EXPECT_EQ(context->find(UidKind::Input, 12, true), nullptr);

    context->reassigned(0, 12, 500);
    for (const UidTables::OutputEntry& entry : tables.outputs())
        EXPECT_EQ(entry.linkedUid, entry.uid == 12 ? 500u : entry.uid);
    for (const UidTables::InputEntry& entry : tables.inputs())
        EXPECT_EQ(entry.linkedUid, entry.uid);
    // The second member tells whether the uid was found. An unknown uid comes back unchanged with
    // false.
    EXPECT_EQ(context->translate(UidKind::Output, 12), std::make_pair(500u, true));
    EXPECT_EQ(context->translate(UidKind::Input, 999), std::make_pair(999u, false));
    // Unknown kinds and uids change nothing.
    context->reassigned(1, 999, 5);
    context->reassigned(7, 21, 5);
    EXPECT_EQ(tables.findInput(21)->linkedUid, 21u);

    tables.reset();
    EXPECT_EQ(tables.findOutput(12)->linkedUid, 12u);
}

TEST_F(Linking, NestedStackingsFollowTheirRemapsIntoOlderRecordsAndTheTables)
{
    auto context = makeContext();
    auto outer = makeStacking(); // upper table: 26, 27
    auto inner = makeStacking();
    inner->connections = {{60, 61}};
    // An upper remap turns a uid of the inner stacking into one to look for further out: 30
    // becomes 26, which the outer record holds, and 31 becomes 999, which nothing holds.
    inner->upperRemaps = {{30, 26}, {31, 999}};
    inner->lowerRemaps = {{50, 12}};

    StackingUids outerUids(*context, *outer);
    // markFirstPushed switches the record from the lower graph's outputs to the upper graph's
    // inputs, matching the order in which the two are pushed.
    outerUids.markFirstPushed();
    {
        // Construction adds the record to the context and destruction removes it, as the counts 2
        // and 1 show. Records must therefore end in the reverse of the order they were made, which
        // the nested scope ensures.
        StackingUids innerUids(*context, *inner);
        ASSERT_EQ(context->stackings().size(), 2u);
        innerUids.markFirstPushed();
        // 30 is not the inner record's: as 26 it is the outer record's.
        EXPECT_EQ(context->find(UidKind::Input, 30, true), &outerUids.upper()[0].translated);
        // The inner record has no 30, its remap gives 26, and the outer record has that, so 77
        // lands in the outer entry.
        context->reassigned(1, 30, 77);
        EXPECT_EQ(StackingUids::lookup(outerUids.upper(), 26), std::make_pair(77u, true));
        // A record's own hit gives no slot unless one is asked for.
        EXPECT_EQ(context->find(UidKind::Input, 61, false), nullptr);
        EXPECT_EQ(context->translate(UidKind::Input, 61), std::make_pair(61u, true));
        // Mapped to a uid nobody knows.
        EXPECT_EQ(context->translate(UidKind::Input, 31), std::make_pair(31u, false));
    }
    ASSERT_EQ(context->stackings().size(), 1u);
    {
        // This new record has not been marked yet, so it still takes lower outputs.
        StackingUids innerUids(*context, *inner);
        // Lower side: 50 maps to the graph's output 12 (the outer record no
        // longer takes outputs).
        context->reassigned(0, 50, 612);
        // The outer record's connections also name output 12, but having been marked it is passed
        // over, and 612 goes to the graph's table.
        EXPECT_EQ(state->uidTables().findOutput(12)->linkedUid, 612u);
        // Reassigning 50 must not disturb the record's own entry for 60, which changes only when
        // it is named itself.
        EXPECT_EQ(StackingUids::lookup(innerUids.lower(), 60), std::make_pair(60u, true));
        context->reassigned(0, 60, 660);
        EXPECT_EQ(StackingUids::lookup(innerUids.lower(), 60), std::make_pair(660u, true));
    }
    EXPECT_EQ(StackingUids::lookup(outerUids.lower(), 4242), std::make_pair(4242u, false));
}

TEST_F(Linking, UidTablesFollowTheInstanceAndSortByUid)
{
    UidTables& tables = state->uidTables();
    ASSERT_EQ(tables.inputs().size(), 6u);
    ASSERT_EQ(tables.outputs().size(), 3u);
    // The table keeps the order of the instance's inputs, where 26 comes before 25. Position in
    // this list is the input index, so it must not be sorted; inputsByUid is the separate sorted
    // view.
    const std::uint32_t inputOrder[] = {1, 2, 21, 22, 26, 25};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(tables.inputs()[i].uid, inputOrder[i]);
        EXPECT_EQ(tables.inputs()[i].engineIndex, -1);
    }
    const std::uint32_t sortedInputs[] = {1, 2, 21, 22, 25, 26};
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(tables.inputsByUid()[i]->uid, sortedInputs[i]);
    const UidTables::OutputEntry& normal = tables.outputs()[1];
    EXPECT_EQ(normal.uid, 12u);
    EXPECT_EQ(normal.descFormat, 12);
    EXPECT_EQ(normal.descMipmaps, 3);
    EXPECT_FALSE(normal.formatOverride.enabled);

    tables.outputs()[0].passMark = true;
    tables.outputs()[0].engineIndex = 4;
    tables.markLinked();
    tables.clearMarks();
    EXPECT_FALSE(tables.linked);
    EXPECT_FALSE(tables.outputs()[0].passMark);
    // clearMarks takes back the linked flag and the pass marks but leaves the engine index alone.
    // Only the full reset below returns that to -1, its value for an output without a position
    // yet.
    EXPECT_EQ(tables.outputs()[0].engineIndex, 4);
    tables.reset();
    EXPECT_EQ(tables.outputs()[0].engineIndex, -1);
}
