// Discovery through the port folder: markers, stale ports and the broadcast.
#include "LinkTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sys/stat.h>

using namespace LinkTest;

namespace {

void touch(const std::string& path)
{
    std::ofstream(path).flush();
}

unsigned deadPort()
{
    RawPeer listener;
    return listener.listenAnyPort(); // closed again when `listener` ends
}

bool contains(const std::vector<std::string>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

} // namespace

TEST(LinkPortFolder, BroadcastOnAnEmptyOrMissingFolderDoesNothing)
{
    ScopedDataHome home;
    LinkSession session;
    ASSERT_EQ(session.initResult(), 0);
    EXPECT_EQ(sorbex_link_broadcast_tcp(), 1); // the folder does not exist yet
    ASSERT_EQ(mkdir(home.portFolder().c_str(), 0700), 0);
    EXPECT_EQ(sorbex_link_broadcast_tcp(), 1);
    EXPECT_EQ(sorbex_link_broadcast_default(), 1);
    // No context was created: the first open still gets index 0.
    std::uint32_t context = 99;
    ASSERT_EQ(sorbex_link_open_default_tcp(&context), 0);
    EXPECT_EQ(context, 0u);
}

TEST(LinkPortFolder, OwnMarkerCountsAsKnown)
{
    ScopedDataHome home;
    LinkSession session;
    ASSERT_EQ(session.initResult(), 0);
    std::uint32_t listener = 0;
    const unsigned port = openListener(home, &listener);
    EXPECT_EQ(sorbex_link_broadcast_tcp(), 0);
    EXPECT_TRUE(home.hasMarker(port));
    std::uint32_t next = 0;
    ASSERT_EQ(sorbex_link_open_default_tcp(&next), 0);
    EXPECT_EQ(next, 1u);
}

TEST(LinkPortFolder, BroadcastSortsMarkersIntoPeersStaleAndIgnored)
{
    ScopedDataHome home;
    LinkSession session;
    ASSERT_EQ(session.initResult(), 0);
    ASSERT_EQ(mkdir(home.portFolder().c_str(), 0700), 0);

    RawPeer peer;
    const unsigned livePort = peer.listenAnyPort();
    const std::string folder = home.portFolder();
    touch(folder + "/" + std::to_string(livePort));
    touch(folder + "/" + std::to_string(deadPort()));
    touch(folder + "/70000"); // out of range: kept
    touch(folder + "/-4"); // negative: out of range, kept
    touch(folder + "/notaport"); // reads as port 0: nobody there, deleted
    touch(folder + "/.hidden");
    ASSERT_EQ(mkdir((folder + "/12345").c_str(), 0700), 0); // a folder, not a marker

    sorbex_link_broadcast_tcp();
    const std::vector<std::string> left = home.portFolderEntries();
    EXPECT_TRUE(contains(left, std::to_string(livePort)));
    EXPECT_EQ(left.size(), 5u);
    for (const char* kept : {"70000", "-4", ".hidden", "12345"})
        EXPECT_TRUE(contains(left, kept)) << kept;
    EXPECT_FALSE(contains(left, "notaport"));

    // The live peer was connected to and greeted.
    ASSERT_TRUE(peer.accept());
    WireMessage hello;
    ASSERT_TRUE(peer.receiveMessage(&hello));
    EXPECT_EQ(hello.id, kHelloId);
    EXPECT_EQ(hello.text, "TestHost");

    // A second broadcast finds every port known and connects nothing new.
    EXPECT_EQ(sorbex_link_broadcast_tcp(), 0);
    EXPECT_FALSE(peer.accept(std::chrono::milliseconds(200)));
}

TEST(LinkPortFolder, StaleMarkerIsDeletedAndReportedAsConnectFailure)
{
    ScopedDataHome home;
    LinkSession session;
    ASSERT_EQ(session.initResult(), 0);
    ASSERT_EQ(mkdir(home.portFolder().c_str(), 0700), 0);
    const unsigned port = deadPort();
    touch(home.portFolder() + "/" + std::to_string(port));
    EXPECT_EQ(sorbex_link_broadcast_tcp(), 9);
    EXPECT_FALSE(home.hasMarker(port));
}

TEST(LinkPortFolder, EveryEntryOfALargeFolderIsHandled)
{
    ScopedDataHome home;
    LinkSession session;
    ASSERT_EQ(session.initResult(), 0);
    ASSERT_EQ(mkdir(home.portFolder().c_str(), 0700), 0);
    std::vector<RawPeer> peers(20);
    for (RawPeer& peer : peers)
        touch(home.portFolder() + "/" + std::to_string(peer.listenAnyPort()));
    touch(home.portFolder() + "/70001");
    EXPECT_EQ(sorbex_link_broadcast_tcp(), 0);
    for (RawPeer& peer : peers)
        EXPECT_TRUE(peer.accept());
}
