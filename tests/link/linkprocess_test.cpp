// Two processes on the built library find each other through the port folder
// and exchange messages.
#include "LinkTestSupport.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

using namespace LinkTest;

namespace {

// One run of the helper program, driven line by line.
class PeerProcess {
public:
    PeerProcess(const QString& name, const ScopedDataHome& home)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString(home.root()));
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(LINK_PEER_HELPER_PATH), {name});
    }

    ~PeerProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            command("quit");
            if (!m_process.waitForFinished(5000))
                m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    void command(const std::string& line)
    {
        m_process.write(QByteArray::fromStdString(line + "\n"));
        m_process.waitForBytesWritten(5000);
    }

    // Waits for a line starting with `prefix` that no earlier wait took;
    // returns it, or "" on time-out. Lines of other kinds stay for the waits
    // that look for them: the helper's lines come in whatever order its
    // events happen (a hello may come before the result of the broadcast
    // that caused it).
    std::string waitForLine(const std::string& prefix, int milliseconds = 10000)
    {
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            for (std::size_t i = 0; i < m_lines.size(); ++i) {
                if (!m_taken[i] && m_lines[i].rfind(prefix, 0) == 0) {
                    m_taken[i] = true;
                    return m_lines[i];
                }
            }
            if (timer.elapsed() > milliseconds)
                return {};
            m_process.waitForReadyRead(50);
            while (m_process.canReadLine()) {
                m_lines.push_back(m_process.readLine().trimmed().toStdString());
                m_taken.push_back(false);
            }
        }
    }

    std::vector<std::string> linesStartingWith(const std::string& prefix) const
    {
        std::vector<std::string> found;
        for (const std::string& line : m_lines) {
            if (line.rfind(prefix, 0) == 0)
                found.push_back(line);
        }
        return found;
    }

    void kill()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }

private:
    QProcess m_process;
    std::vector<std::string> m_lines;
    std::vector<bool> m_taken;
};

} // namespace

TEST(LinkProcess, PeersGreetTwiceAndThousandMessagesArriveInOrderBothWays)
{
    ScopedDataHome home;
    LinkSession session("TestHost");
    ASSERT_EQ(session.initResult(), 0);
    std::uint32_t listener = 0;
    const unsigned port = openListener(home, &listener);
    ASSERT_NE(port, 0u);

    PeerProcess helper(QStringLiteral("Helper"), home);
    ASSERT_FALSE(helper.waitForLine("READY").empty());
    helper.command("open");
    const std::string portLine = helper.waitForLine("PORT ");
    ASSERT_FALSE(portLine.empty());
    const unsigned helperPort = static_cast<unsigned>(std::stoul(portLine.substr(portLine.rfind(' ') + 1)));
    helper.command("broadcast");
    EXPECT_EQ(helper.waitForLine("RESULT broadcast"), "RESULT broadcast 0");

    // Each side sees the hello id twice, both times with the other's name.
    ASSERT_TRUE(EventLog::waitForCount(kHelloId, 2));
    const std::vector<Event> hellos = EventLog::eventsWithId(kHelloId);
    ASSERT_EQ(hellos.size(), 2u);
    EXPECT_EQ(hellos[0].text, "Helper");
    EXPECT_EQ(hellos[1].text, "Helper");
    const std::uint32_t ourContext = hellos[0].context;
    const std::string helperHello = helper.waitForLine("HELLO ");
    ASSERT_FALSE(helper.waitForLine("HELLO ").empty());
    EXPECT_EQ(helper.linesStartingWith("HELLO ").size(), 2u);
    for (const std::string& line : helper.linesStartingWith("HELLO "))
        EXPECT_EQ(line.substr(line.rfind(' ') + 1), "TestHost");
    const std::string helperContext = helperHello.substr(6, helperHello.rfind(' ') - 6);

    constexpr int kCount = 1000;
    helper.command("send " + helperContext + " " + std::to_string(kCount));
    ASSERT_TRUE(EventLog::waitForCount(kLoadArchiveId, kCount, std::chrono::seconds(30)))
        << EventLog::eventsWithId(kLoadArchiveId).size() << " arrived";
    const std::vector<Event> received = EventLog::eventsWithId(kLoadArchiveId);
    for (int i = 0; i < kCount; ++i) {
        ASSERT_EQ(received[i].text, std::to_string(i)) << "message " << i;
        ASSERT_EQ(received[i].context, ourContext);
    }

    for (int i = 0; i < kCount; ++i)
        ASSERT_EQ(sorbex_link_write_message(ourContext, kLoadArchiveId.data(), std::to_string(i).c_str()), 0);
    for (int i = 0; i < kCount; ++i)
        ASSERT_EQ(helper.waitForLine("MSG "), "MSG " + helperContext + " " + std::to_string(i));

    // The helper's shutdown closes its listener and its connection to us.
    helper.command("shutdown");
    EXPECT_EQ(helper.waitForLine("RESULT shutdown"), "RESULT shutdown 0");
    EXPECT_EQ(helper.linesStartingWith("CLOSED ").size(), 1u);
    ASSERT_TRUE(EventLog::waitForCount(kClosedId, 1));
    EXPECT_EQ(EventLog::eventsWithId(kClosedId).at(0).text, "Helper");
    EXPECT_FALSE(home.hasMarker(helperPort));
    EXPECT_TRUE(home.hasMarker(port));
}

TEST(LinkProcess, TwoHelperProcessesFindEachOther)
{
    ScopedDataHome home;
    PeerProcess first(QStringLiteral("First"), home);
    PeerProcess second(QStringLiteral("Second"), home);
    ASSERT_FALSE(first.waitForLine("READY").empty());
    ASSERT_FALSE(second.waitForLine("READY").empty());
    first.command("open");
    ASSERT_FALSE(first.waitForLine("PORT ").empty());
    second.command("open");
    ASSERT_FALSE(second.waitForLine("PORT ").empty());
    second.command("broadcast");
    EXPECT_EQ(second.waitForLine("RESULT broadcast"), "RESULT broadcast 0");

    for (PeerProcess* process : {&first, &second}) {
        ASSERT_FALSE(process->waitForLine("HELLO ").empty());
        ASSERT_FALSE(process->waitForLine("HELLO ").empty());
    }
    for (const std::string& line : first.linesStartingWith("HELLO "))
        EXPECT_EQ(line.substr(line.rfind(' ') + 1), "Second");
    for (const std::string& line : second.linesStartingWith("HELLO "))
        EXPECT_EQ(line.substr(line.rfind(' ') + 1), "First");

    first.command("shutdown");
    EXPECT_EQ(first.waitForLine("RESULT shutdown"), "RESULT shutdown 0");
    const std::string hello = second.linesStartingWith("HELLO ").at(0);
    EXPECT_EQ(second.waitForLine("CLOSED "), "CLOSED " + hello.substr(6));
}

TEST(LinkProcess, MarkerOfAKilledProcessIsRemovedByTheNextBroadcast)
{
    ScopedDataHome home;
    unsigned helperPort = 0;
    {
        PeerProcess helper(QStringLiteral("Doomed"), home);
        ASSERT_FALSE(helper.waitForLine("READY").empty());
        helper.command("open");
        const std::string portLine = helper.waitForLine("PORT ");
        ASSERT_FALSE(portLine.empty());
        helperPort = static_cast<unsigned>(std::stoul(portLine.substr(portLine.rfind(' ') + 1)));
        helper.kill();
    }
    ASSERT_TRUE(home.hasMarker(helperPort));

    LinkSession session;
    ASSERT_EQ(session.initResult(), 0);
    EXPECT_EQ(sorbex_link_broadcast_tcp(), 9);
    EXPECT_FALSE(home.hasMarker(helperPort));
}
