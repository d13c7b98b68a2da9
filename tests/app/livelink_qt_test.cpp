// The Qt layer of the live-link client, driven the way the launcher-link item
// drives it, with a raw loopback peer on the other side.
#include "livelink/LinkExport.h"
#include "livelink/LinkModule.h"
#include "livelink/LinkSystem.h"

#include "link/LinkTestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

namespace LinkQt = Tev::Link::Qt;
using Tev::Link::Framework::Application;
using LinkTest::RawPeer;
using LinkTest::ScopedDataHome;

namespace {

// Collects a signal's calls on the thread the recorder lives in (the main
// thread), the way a GUI receiver would.
class Recorder : public QObject {
public:
    // The thread is the one the slot ran on, not the one that emitted the signal.
    struct Call {
        uint context;
        QString message;
        QThread* thread;
    };

    // Passing this as the context object makes Qt queue the call when the signal is emitted on
    // another thread, so the lambda runs in the recorder's thread and only while its event loop is
    // processed. The connection ends by itself when either object is destroyed.
    template <typename Sender, typename Signal>
    Recorder(Sender* sender, Signal signal)
    {
        QObject::connect(sender, signal, this, [this](uint context, const QString& message) {
            calls.push_back({context, message, QThread::currentThread()});
        });
    }

    int count() const { return static_cast<int>(calls.size()); }

    // Needs no mutex, since the lambda appends on the same thread that the tests read from.
    std::vector<Call> calls;
};

// Runs the event loop until the condition holds, so queued calls arrive.
bool processEventsUntil(const std::function<bool()>& condition, int milliseconds = 5000)
{
    // A plain blocking wait would never deliver queued calls, so events are processed in slices of
    // at most 20 ms. The condition is evaluated once more after the loop, so a call that arrives
    // in the last slice still counts.
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return condition();
}

// Finds the first entry missing from the earlier listing and reads its name as the port; 0 when
// nothing was added.
unsigned newMarker(const ScopedDataHome& home, const std::vector<std::string>& before)
{
    for (const std::string& name : home.portFolderEntries()) {
        if (std::find(before.begin(), before.end(), name) == before.end())
            return static_cast<unsigned>(std::stoul(name));
    }
    return 0;
}

// What the launcher-link item does when listening is switched on.
struct Launcher {
    LinkQt::LinkModule linkModule;
    LinkQt::LinkExport linkExport;
    LinkQt::LinkSystem linkSystem;
    uint listener = 0;

    // The order matters: modules are created before they are registered, since a wrapper without a
    // module is refused, and registration comes before init, which closes it. On failure it
    // returns at once and leaves the finished steps in place.
    bool start(const ScopedDataHome& home, unsigned* port)
    {
        // Taken before the listener opens; a later listing would already hold the new marker and
        // newMarker would return 0.
        const std::vector<std::string> before = home.portFolderEntries();
        linkExport.createModule();
        linkSystem.createModule();
        if (!linkModule.registerApplication(&linkExport) || !linkModule.registerApplication(&linkSystem))
            return false;
        if (!linkModule.init(QStringLiteral("Sorbex Crucivel")) || !linkModule.openDefaultTcp(&listener))
            return false;
        linkModule.broadcastTcp();
        *port = newMarker(home, before);
        return *port != 0;
    }

    // What it does when listening is switched off.
    bool stop()
    {
        // Shutdown comes first, so the modules are released only after the framework has let go of
        // them. They are released even when shutdown reports failure, and its result is handed
        // back afterwards.
        const bool stopped = linkModule.shutdown();
        linkExport.releaseModule();
        linkSystem.releaseModule();
        return stopped;
    }
};

} // namespace

// The first wrapper to call createModule becomes its class's current instance and is the one that
// owns a module. Later calls, from it or from another wrapper of the class, return that instance
// until it is released.
TEST(LiveLinkQt, OnlyOneCurrentInstancePerClass)
{
    LinkQt::LinkExport first;
    EXPECT_EQ(first.module(), nullptr);
    // The base is reachable through Qt's own casts.
    QObject* asObject = &first;
    // qobject_cast goes by Qt's meta-object data, so it finds the base class and gives null for
    // the sibling class.
    EXPECT_EQ(qobject_cast<LinkQt::LinkApplication*>(asObject), &first);
    EXPECT_EQ(qobject_cast<LinkQt::LinkSystem*>(asObject), nullptr);
    EXPECT_EQ(first.createModule(), &first);
    Application* module = first.module();
    ASSERT_NE(module, nullptr);
    // Calling it again is harmless: the instance and its module pointer both stay the same.
    EXPECT_EQ(first.createModule(), &first);
    EXPECT_EQ(first.module(), module);
    EXPECT_EQ(LinkQt::LinkExport::currentInstance(), &first);

    {
        LinkQt::LinkExport second;
        // The second wrapper gets the current instance back instead of taking over. It has no
        // module of its own, and so registering it fails.
        EXPECT_EQ(second.createModule(), &first);
        EXPECT_EQ(second.module(), nullptr);
        LinkQt::LinkModule linkModule;
        EXPECT_FALSE(linkModule.registerApplication(&second));
        second.releaseModule(); // not current: does nothing
        EXPECT_EQ(first.module(), module);
    }

    // The other class has its own current instance.
    LinkQt::LinkSystem system;
    EXPECT_EQ(system.createModule(), &system);
    EXPECT_EQ(LinkQt::LinkSystem::currentInstance(), &system);

    // Releasing clears both the module and the current instance, which frees the place for another
    // wrapper.
    first.releaseModule();
    EXPECT_EQ(first.module(), nullptr);
    EXPECT_EQ(LinkQt::LinkExport::currentInstance(), nullptr);
    system.releaseModule();
    EXPECT_EQ(LinkQt::LinkModule().version(), QStringLiteral("0.4.0"));
}

// Destruction without releaseModule has to give up the place as well. Otherwise currentInstance
// would point to a dead object and createModule on the next wrapper would return it.
TEST(LiveLinkQt, DestroyedCurrentInstanceReceivesNothing)
{
    {
        LinkQt::LinkExport doomed;
        doomed.createModule();
    }
    EXPECT_EQ(LinkQt::LinkExport::currentInstance(), nullptr);
    LinkQt::LinkExport next;
    EXPECT_EQ(next.createModule(), &next);
    next.releaseModule();
}

TEST(LiveLinkQt, LoadMessageReachesTheGuiThreadWithItsPath)
{
    ScopedDataHome home;
    Launcher launcher;
    unsigned port = 0;
    ASSERT_TRUE(launcher.start(home, &port));

    // The recorders are connected before the peer, so no signal is missed. Declared after the
    // launcher, they are also destroyed before it.
    Recorder loads(&launcher.linkExport, &LinkQt::LinkExport::recvLoadVgrar);
    Recorder established(&launcher.linkSystem, &LinkQt::LinkSystem::recvConnectionEstablished);
    Recorder closed(&launcher.linkSystem, &LinkQt::LinkSystem::recvConnectionClosed);

    RawPeer peer;
    ASSERT_TRUE(LinkTest::connectAndGreet(&peer, port, "GraphEditor"));
    ASSERT_TRUE(peer.send(LinkTest::wireMessage(0x03C9, LinkTest::kHelloId, "GraphEditor")));
    // The accented letter takes two bytes in UTF-8, so the path has 39 characters but size() gives
    // 40, and the length field counts bytes. The header below fills only the lowest of the four
    // length bytes, so the path has to stay under 256 bytes.
    const std::string path = "/home/artist/Matériaux/Brick wall.vgrar";
    // The bytes laid out by hand: flags, reserved, length, four id words, text.
    const unsigned char header[24] = {0x03, 0xC9, 0x00, 0x00, 0x00, 0x00, 0x00,
                                      static_cast<unsigned char>(path.size()),
                                      0x72, 0x53, 0x8D, 0x04, 0x27, 0x6F, 0x42, 0x54,
                                      0xA4, 0x5B, 0xD3, 0x65, 0x4F, 0x70, 0x54, 0x77};
    std::vector<unsigned char> bytes(std::begin(header), std::end(header));
    for (char c : path)
        bytes.push_back(static_cast<unsigned char>(c));
    ASSERT_TRUE(peer.send(bytes));

    ASSERT_TRUE(processEventsUntil([&] { return loads.count() == 1; }));
    // The slot ran on the application's thread, as a GUI receiver needs.
    EXPECT_EQ(loads.calls[0].thread, QCoreApplication::instance()->thread());
    EXPECT_EQ(loads.calls[0].message, QString::fromUtf8(path.c_str()));

    // A text that is no path at all still arrives unchanged.
    ASSERT_TRUE(peer.send(LinkTest::wireMessage(0x03C9, LinkTest::kLoadArchiveId, "::not a path::")));
    ASSERT_TRUE(processEventsUntil([&] { return loads.count() == 2; }));
    EXPECT_EQ(loads.calls[1].message, QStringLiteral("::not a path::"));

    // Two, because the peer sent a hello of its own after the greeting.
    ASSERT_TRUE(processEventsUntil([&] { return established.count() == 2; }));
    EXPECT_EQ(established.calls[0].message, QStringLiteral("GraphEditor"));
    EXPECT_EQ(established.calls[1].message, QStringLiteral("GraphEditor"));
    // The load carries the context of the connection that was announced.
    EXPECT_EQ(established.calls[0].context, loads.calls[0].context);

    peer.close();
    ASSERT_TRUE(processEventsUntil([&] { return closed.count() == 1; }));
    EXPECT_EQ(closed.calls[0].message, QStringLiteral("GraphEditor"));
    EXPECT_TRUE(launcher.stop());
}

// The same wrapper objects serve both rounds; stopping drops their modules and starting creates
// them again.
TEST(LiveLinkQt, SwitchingOffAndOnBuildsFreshModulesAndAListener)
{
    ScopedDataHome home;
    Launcher launcher;
    unsigned firstPort = 0;
    ASSERT_TRUE(launcher.start(home, &firstPort));
    ASSERT_TRUE(launcher.stop());
    // Stopping removes the port's marker, so other programs no longer find a listener that has
    // gone.
    EXPECT_FALSE(home.hasMarker(firstPort));
    EXPECT_EQ(launcher.linkExport.module(), nullptr);

    unsigned secondPort = 0;
    ASSERT_TRUE(launcher.start(home, &secondPort));
    // The two ports are not compared: what counts is that the second has a marker and accepts a
    // peer.
    EXPECT_TRUE(home.hasMarker(secondPort));
    EXPECT_NE(launcher.linkExport.module(), nullptr);

    // Connected to the wrapper, not to its module, so the signal has to come through the module
    // made by the second start.
    Recorder loads(&launcher.linkExport, &LinkQt::LinkExport::recvLoadVgrar);
    RawPeer peer;
    ASSERT_TRUE(LinkTest::connectAndGreet(&peer, secondPort, "GraphEditor"));
    ASSERT_TRUE(peer.send(LinkTest::wireMessage(0x03C9, LinkTest::kLoadArchiveId, "/second.vgrar")));
    ASSERT_TRUE(processEventsUntil([&] { return loads.count() == 1; }));
    EXPECT_EQ(loads.calls[0].message, QStringLiteral("/second.vgrar"));
    EXPECT_TRUE(launcher.stop());
}
