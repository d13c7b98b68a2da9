// Discovery through the port folder: markers, stale ports and the broadcast.
#include "LinkTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace LinkTest;

namespace {

void touch(const std::string& path)
{
    std::ofstream(path).flush();
}

bool contains(const std::vector<std::string>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool exists(const std::string& path)
{
    struct stat status {};
    return lstat(path.c_str(), &status) == 0;
}

constexpr uid_t kNobody = 65534;

// Runs `plant` in a child process that has become "nobody"; true when it
// succeeded there. Only system calls run in the child.
template <typename Plant>
bool plantAsNobody(Plant plant)
{
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0) {
        if (setgid(kNobody) != 0 || setuid(kNobody) != 0)
            _exit(3);
        _exit(plant() ? 0 : 4);
    }
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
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
    const RefusingPort stale;
    touch(folder + "/" + std::to_string(stale.port()));
    touch(folder + "/70000"); // out of range: kept
    touch(folder + "/-4"); // negative: out of range, kept
    touch(folder + "/notaport"); // reads as port 0: nobody there, yet no marker name
    touch(folder + "/.hidden");
    ASSERT_EQ(mkdir((folder + "/12345").c_str(), 0700), 0); // a folder, not a marker
    // A link named like a stale marker: neither the link nor its target goes.
    const std::string target = home.root() + "/linked-target";
    touch(target);
    const RefusingPort linkedDead;
    const std::string linkedPort = std::to_string(linkedDead.port());
    ASSERT_EQ(symlink(target.c_str(), (folder + "/" + linkedPort).c_str()), 0);

    sorbex_link_broadcast_tcp();
    const std::vector<std::string> left = home.portFolderEntries();
    EXPECT_TRUE(contains(left, std::to_string(livePort)));
    EXPECT_EQ(left.size(), 7u);
    for (const std::string& kept : {std::string("70000"), std::string("-4"), std::string(".hidden"),
                                    std::string("12345"), std::string("notaport"), linkedPort})
        EXPECT_TRUE(contains(left, kept)) << kept;
    EXPECT_TRUE(exists(target));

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
    const RefusingPort refusing;
    const unsigned port = refusing.port();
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

// Another user's folder, a link in place of the folder and a folder others may
// write to are all refused: no listener announces itself there, and a
// broadcast deletes nothing, not even stale markers.
TEST(LinkPortFolder, FoldersThatAreNotPrivatelyOursAreRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to plant files as another user";

    enum class Plant { LinkToPrivateFolder, FolderOfAnotherUser, WritableByOthers };
    for (const Plant plant : {Plant::LinkToPrivateFolder, Plant::FolderOfAnotherUser, Plant::WritableByOthers}) {
        SCOPED_TRACE(static_cast<int>(plant));
        ScopedDataHome home;
        // A shared data folder, as /tmp is, so that "nobody" can plant in it.
        ASSERT_EQ(chmod(home.root().c_str(), 01777), 0);
        const std::string folder = home.portFolder();
        const RefusingPort refusing;
        const std::string stale = std::to_string(refusing.port());

        // The files that must survive: in the folder the port folder path
        // leads to, or in the private folder a planted link points at.
        std::string victim = folder;
        if (plant == Plant::LinkToPrivateFolder) {
            victim = home.root() + "/private";
            ASSERT_EQ(mkdir(victim.c_str(), 0700), 0);
            const char* target = victim.c_str();
            const char* link = folder.c_str();
            ASSERT_TRUE(plantAsNobody([&] { return symlink(target, link) == 0; }));
        } else if (plant == Plant::FolderOfAnotherUser) {
            const char* path = folder.c_str();
            ASSERT_TRUE(plantAsNobody([&] { return mkdir(path, 0700) == 0; }));
        } else {
            ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
            ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
        }
        const std::vector<std::string> planted = {stale, "notaport", "notes.txt"};
        for (const std::string& name : planted)
            touch(victim + "/" + name);

        LinkSession session;
        ASSERT_EQ(session.initResult(), 0);
        const int descriptors = openDescriptorCount();
        EXPECT_EQ(sorbex_link_broadcast_tcp(), 1);
        std::uint32_t context = 99;
        EXPECT_EQ(sorbex_link_open_default_tcp(&context), 1);
        EXPECT_EQ(context, 99u);
        EXPECT_EQ(openDescriptorCount(), descriptors);

        std::vector<std::string> left;
        if (DIR* entries = opendir(victim.c_str())) {
            while (const dirent* entry = readdir(entries)) {
                if (entry->d_name[0] != '.')
                    left.push_back(entry->d_name);
            }
            closedir(entries);
        }
        std::sort(left.begin(), left.end());
        std::vector<std::string> expected = planted;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(left, expected);
    }
}
