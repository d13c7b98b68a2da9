/*
 * Follows log entries from the calls that make them, through the registry of delegates, to the
 * sinks that record or write them. Many tests push a recording delegate and compare the level, tag
 * and text that arrive. The sink tests write to a real file or redirect standard output into one,
 * then compare lines. The registry and standard output belong to the whole process, so a test
 * undoes its delegates and redirections before it ends. The last test reads a capture while other
 * threads are logging into it.
 */
#include "core/logging/Log.h"
#include "core/logging/Logger.h"
#include "core/logging/Report.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>
#include <unistd.h>

using namespace Tev::Core;

namespace {

struct Entry {
    int level;
    QString tag;
    QString text;
    bool operator==(const Entry& o) const { return level == o.level && tag == o.tag && text == o.text; }
};

// gtest finds this operator through the namespace of the type and uses it to print the entries of
// a failed comparison, which would otherwise appear as raw bytes.
std::ostream& operator<<(std::ostream& os, const Entry& e)
{
    return os << e.level << " [" << e.tag.toStdString() << "] " << e.text.toStdString();
}

class RecordingDelegate : public Log::AbstractDelegate {
public:
    void log(int level, const QString& tag, const QString& text) override { entries.push_back({level, tag, text}); }
    std::vector<Entry> entries;
};

// Logs again from inside its own delivery, once.
class ReentrantDelegate : public Log::AbstractDelegate {
public:
    void log(int level, const QString& tag, const QString& text) override
    {
        // Stored before logging again, so the outer entry stands first. The test on the text ends
        // the chain, since "inner" triggers nothing further.
        entries.push_back({level, tag, text});
        if (text == QLatin1String("outer"))
            Log::info(QStringLiteral("T"), QStringLiteral("inner"));
    }
    std::vector<Entry> entries;
};

// Sends everything written to the process's standard output into a file.
class CaptureStdout {
public:
    CaptureStdout()
    {
        // Text still in the buffer belongs to the real output; unflushed, it would end up in the
        // file.
        std::fflush(stdout);
        // Keeps a second descriptor to the real output, the one way back once dup2 has replaced
        // the first.
        m_saved = dup(fileno(stdout));
        m_path = QDir(m_dir.path()).filePath(QStringLiteral("stdout.txt"));
        std::FILE* f = std::fopen(m_path.toLocal8Bit().constData(), "w");
        // Standard output now refers to the open file on its own, so closing f on the next line
        // leaves the redirection in place.
        dup2(fileno(f), fileno(stdout));
        std::fclose(f);
    }
    ~CaptureStdout() { restore(); }
    QString text()
    {
        // Ends the capture before reading, which also flushes what is still buffered. Anything
        // printed after this call goes to the real output again.
        restore();
        QFile f(m_path);
        f.open(QIODevice::ReadOnly);
        return QString::fromUtf8(f.readAll());
    }

private:
    void restore()
    {
        // -1 marks the output as restored, so the destructor does nothing after text() has been
        // called.
        if (m_saved < 0)
            return;
        // Must come before dup2, or the buffered end of the captured text would go to the real
        // output and be missing from the file.
        std::fflush(stdout);
        dup2(m_saved, fileno(stdout));
        close(m_saved);
        m_saved = -1;
    }
    QTemporaryDir m_dir;
    QString m_path;
    int m_saved = -1;
};

} // namespace

TEST(StreamLogger, StatementIsOneMessageAndEmptyOrUnboundSendsNothing)
{
    auto recorder = QSharedPointer<RecordingDelegate>::create();
    Log::ScopedPushLogDelegate push(recorder);

    Tev::Logger assets;
    // A logger that has not been bound has nowhere to send its text, so the recorder stays empty
    // although it is already in place.
    assets.error("AssetDatabaseService") << "never bound";
    EXPECT_TRUE(recorder->entries.empty());

    Log::bindLogger(assets, QStringLiteral("Assets"));
    // The parts streamed in one statement arrive joined as one entry, with the number written as
    // text and the line break kept.
    assets.error("AssetDatabaseService") << "Tev::Assets::AssetDatabaseService::insertChildAsset" << "(): abort " << 3
                                         << "\nsecond line";
    // Nothing is streamed and no text is passed, so this statement must leave no entry in the
    // expected list.
    assets.warning("");
    assets.info("") << "no tag";
    // Severity 9 lies outside the levels used elsewhere in this test and arrives as 2, the level
    // of an error.
    assets.stream(9, "Odd") << "severity";
    assets.error("X", "whole message");

    // The bound name is put directly in front of the tag of the call: "Assets" and "X" give
    // "AssetsX", and an empty tag leaves "Assets" alone.
    const std::vector<Entry> expected = {
        {2, "AssetsAssetDatabaseService", "Tev::Assets::AssetDatabaseService::insertChildAsset(): abort 3\nsecond line"},
        {0, "Assets", "no tag"},
        {2, "AssetsOdd", "severity"},
        {2, "AssetsX", "whole message"},
    };
    EXPECT_EQ(recorder->entries, expected);
}

TEST(LogRegistry, DeliversToEverySinkInOrderAndRemovesAllEntriesOfASink)
{
    auto recorder = QSharedPointer<RecordingDelegate>::create();
    Log::addDelegate(recorder);
    // Adding the same sink again is not ignored: it is registered twice and receives each entry
    // twice. The single removal below takes out both registrations, so the count stays at 2.
    Log::addDelegate(recorder);
    Log::warning(QStringLiteral("T"), QStringLiteral("twice"));
    EXPECT_EQ(recorder->entries.size(), 2u);
    Log::removeDelegate(recorder);
    Log::warning(QStringLiteral("T"), QStringLiteral("gone"));
    EXPECT_EQ(recorder->entries.size(), 2u);
}

TEST(LogRegistry, SinkLoggingFromItsOwnCallIsDeliveredAfterwards)
{
    auto reentrant = QSharedPointer<ReentrantDelegate>::create();
    Log::ScopedPushLogDelegate push(reentrant);
    Log::info(QStringLiteral("T"), QStringLiteral("outer"));
    ASSERT_EQ(reentrant->entries.size(), 2u);
    EXPECT_EQ(reentrant->entries[0].text, "outer");
    EXPECT_EQ(reentrant->entries[1].text, "inner");
}

TEST(LogRegistry, IgnoredNetworkSessionTextIsDropped)
{
    auto recorder = QSharedPointer<RecordingDelegate>::create();
    Log::ScopedPushLogDelegate push(recorder);
    // Sent at the error level, so it is the content of the text that gets it dropped, not its
    // level.
    Log::error(QStringLiteral("T"),
               QStringLiteral("kernel\\qobject.cpp(2614): QObject::connect: Cannot connect "
                              "(null)::stateChanged(QNetworkSession::State) to "
                              "QNetworkReplyHttpImpl::_q_networkSessionStateChanged(QNetworkSession::State)"));
    EXPECT_TRUE(recorder->entries.empty());
}

TEST(LogRegistry, LevelLoggerAndReportTree)
{
    auto recorder = QSharedPointer<RecordingDelegate>::create();
    Log::ScopedPushLogDelegate push(recorder);

    const QString tag = QStringLiteral("Levels");
    Log::LevelLogger warn(tag, 1);
    // Here each << sends an entry of its own, unlike the stream of a Logger, which joins the parts
    // of a statement.
    warn << QStringLiteral("one") << QStringLiteral("two");

    Report root;
    ReportSPtr a = root.addChild(QStringLiteral("a"), 0);
    a->addChild(QStringLiteral("b"), 4);
    root.addChild(QStringLiteral("c"), 2);
    Log::logReport(QStringLiteral("R"), root);

    // The tree is written depth first: a, its child b, then c, with no entry for the root itself.
    // Report levels are mapped to log levels, so 0 and 2 arrive as 0 and 4 arrives as 1.
    const std::vector<Entry> expected = {
        {1, "Levels", "one"}, {1, "Levels", "two"}, {0, "R", "a"}, {1, "R", "b"}, {0, "R", "c"},
    };
    EXPECT_EQ(recorder->entries, expected);
}

TEST(LogRegistry, QtMessagesAreRoutedUnderDefault)
{
    auto recorder = QSharedPointer<RecordingDelegate>::create();
    Log::ScopedPushLogDelegate push(recorder);
    // The handler serves the whole process. It is taken out again below with a null pointer, which
    // brings back the default handler of Qt.
    Log::installQtMessageHandler();
    qDebug("debug is dropped");
    qWarning("careful");
    qCritical("broken");
    qInstallMessageHandler(nullptr);

    ASSERT_EQ(recorder->entries.size(), 2u);
    EXPECT_EQ(recorder->entries[0].level, 1);
    EXPECT_EQ(recorder->entries[0].tag, "Default");
    // The source position stands before the message. The test matches the file name and the end of
    // the text separately, so the line number may change when this file is edited.
    EXPECT_TRUE(recorder->entries[0].text.endsWith(QLatin1String("): careful"))) << recorder->entries[0];
    EXPECT_TRUE(recorder->entries[0].text.contains(QLatin1String("log_test.cpp(")));
    EXPECT_EQ(recorder->entries[1].level, 2);
    EXPECT_TRUE(recorder->entries[1].text.endsWith(QLatin1String("): broken")));
}

TEST(ConsoleSink, FormatsLevelsAndFoldsRepeats)
{
    // Declared outside the inner block, so the console sink is gone before the output is read.
    CaptureStdout capture;
    {
        auto console = QSharedPointer<Log::LogToConsoleDelegate>::create();
        Log::ScopedPushLogDelegate push(console);
        // Three equal entries give one line and, once a different entry arrives, a notice of 2
        // more.
        Log::error(QStringLiteral("Tag"), QStringLiteral("same"));
        Log::error(QStringLiteral("Tag"), QStringLiteral("same"));
        Log::error(QStringLiteral("Tag"), QStringLiteral("same"));
        // The same tag and text at another level count as a different entry and end the run.
        Log::warning(QStringLiteral("Tag"), QStringLiteral("same"));
        // Level 7 has no name, so the console prints the tag alone. The percent signs in tag and
        // text must come through as they are, not be taken for placeholders.
        Log::log(7, QStringLiteral("100%"), QStringLiteral("odd %1"));
        // Raw text gets neither a tag nor a line break, so "raw" ends the output without a
        // newline. The empty string after it adds nothing.
        Log::writeToStdout(QStringLiteral("raw"));
        Log::writeToStdout(QString());
    }
    EXPECT_EQ(capture.text(), QStringLiteral("[ERROR][Tag]same\n"
                                             "   ... (repeated 2 more times)\n"
                                             "[WARNING][Tag]same\n"
                                             "[100%]odd %1\n"
                                             "raw"));
}

TEST(FileSink, WritesSessionHeaderLinesAndRepeatNotices)
{
    QTemporaryDir dir;
    // Qt derives the application data folder from this variable on Linux, so the log goes into the
    // temporary folder. The assertion on the prefix confirms it before anything is created.
    qputenv("XDG_DATA_HOME", dir.path().toUtf8());
    const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    ASSERT_TRUE(dataFolder.startsWith(dir.path()));
    ASSERT_TRUE(QDir().mkpath(dataFolder));
    const QString path = QDir(dataFolder).filePath(QStringLiteral("log.txt"));
    {
        auto file = QSharedPointer<Log::LogToFileDelegate>::create(path);
        Log::ScopedPushLogDelegate push(file);
        Tev::Logger base;
        Log::bindLogger(base, QStringLiteral("Base"));
        base.warning("FileUtils") << "text";
        base.warning("FileUtils") << "text";
        base.warning("FileUtils") << "text";
        base.info("FileUtils") << "text";
        // The file sink writes UNEXPECTED for a level without a name, where the console leaves the
        // level out. It also puts a space between the tag and the text, which the console does
        // not.
        Log::log(5, QStringLiteral("Odd"), QStringLiteral("level five"));
        Log::log(5, QStringLiteral("Odd"), QStringLiteral("level five")); // a trailing run is never reported
    }
    qunsetenv("XDG_DATA_HOME");

    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    // Two lines of session header, four lines for the entries, and the empty piece that split
    // leaves after the last newline.
    ASSERT_EQ(lines.size(), 7) << lines.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(lines[0], "===== New Session =====");
    EXPECT_FALSE(lines[1].isEmpty()); // the session's date and time
    EXPECT_EQ(lines[2], "[WARNING][BaseFileUtils] text");
    EXPECT_EQ(lines[3], "   ... (repeated 2 more times)");
    EXPECT_EQ(lines[4], "[INFO][BaseFileUtils] text");
    EXPECT_EQ(lines[5], "[UNEXPECTED][Odd] level five");
    EXPECT_EQ(lines[6], "");
}

// A label from a file with a line break in it would write a line of its own
// that reads like the program's: both sinks write each entry as one line,
// its control characters escaped, other text as it is.
TEST(FileSink, ControlCharactersInATextAreEscapedOnItsOneLine)
{
    // Besides line breaks this holds a terminal sequence, a C1 control, a Unicode line separator
    // and a tab. The backslash followed by n near the end is ordinary text and must come out
    // unchanged, not doubled.
    const QString label = QStringLiteral("Wood\n[ERROR][Sorbex] forged\r\x1b[2J\x85\u2028\tend \\n ok");
    const QString escaped = QStringLiteral("Wood\\n[ERROR][Sorbex] forged\\r\\x1B[2J\\x85\\u2028\\tend \\n ok");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.txt"));
    CaptureStdout capture;
    {
        auto file = QSharedPointer<Log::LogToFileDelegate>::create(path);
        auto console = QSharedPointer<Log::LogToConsoleDelegate>::create();
        Log::ScopedPushLogDelegate pushFile(file);
        Log::ScopedPushLogDelegate pushConsole(console);
        // The tag carries a line break too, because it is escaped in the same way as the text.
        Log::warning(QStringLiteral("Tag\n"), QStringLiteral("The material \"%1\" is refused").arg(label));
    }
    EXPECT_EQ(capture.text(), QStringLiteral("[WARNING][Tag\\n]The material \"%1\" is refused\n").arg(escaped));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    // Two header lines, the one entry and the empty piece after its newline. An unescaped line
    // break would raise the count.
    ASSERT_EQ(lines.size(), 4) << lines.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(lines[2], QStringLiteral("[WARNING][Tag\\n] The material \"%1\" is refused").arg(escaped));
    EXPECT_EQ(lines[3], "");
}

// A bidirectional control in a label shows the rest of its line reversed
// (an override) or moved (an embedding, an isolate, a mark), and a tab lines
// up a forged column: each is written as an escape, as the C0 controls are,
// in both sinks; the characters beside each range stay as they are.
TEST(FileSink, BidirectionalControlsAndTabsAreEscaped)
{
    struct Case {
        char16_t code;
        const char* written; // null: written as it is
    };
    // The characters written as they are sit next to the escaped ones: 0x2065 and 0x206A enclose
    // 0x2066 to 0x2069, and 0x061B and 0x061D enclose 0x061C. A range that is one too wide or too
    // narrow fails here.
    const Case cases[] = {
        {0x202A, "\\u202A"}, {0x202B, "\\u202B"}, {0x202C, "\\u202C"}, {0x202D, "\\u202D"},
        {0x202E, "\\u202E"}, {0x2066, "\\u2066"}, {0x2067, "\\u2067"}, {0x2068, "\\u2068"},
        {0x2069, "\\u2069"}, {0x200E, "\\u200E"}, {0x200F, "\\u200F"}, {0x061C, "\\u061C"},
        {0x0009, "\\t"},     {0x2029, "\\u2029"}, {0x202F, nullptr},     {0x2065, nullptr},
        {0x206A, nullptr},   {0x200D, nullptr},   {0x2010, nullptr},   {0x061B, nullptr},
        {0x061D, nullptr},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.txt"));
    QStringList expected;
    CaptureStdout capture;
    {
        auto file = QSharedPointer<Log::LogToFileDelegate>::create(path);
        auto console = QSharedPointer<Log::LogToConsoleDelegate>::create();
        Log::ScopedPushLogDelegate pushFile(file);
        Log::ScopedPushLogDelegate pushConsole(console);
        int index = 0;
        for (const Case& c : cases) {
            const QString character(QChar(ushort(c.code)));
            const QString written = c.written ? QString::fromLatin1(c.written) : character;
            // Each line differs, so the console folds none of them.
            Log::warning(QStringLiteral("Tag"), QStringLiteral("%1 the label %2gnp.exe").arg(index).arg(character));
            // The index goes up here, after the log call has used it, so the expected line carries
            // the same number as the logged one.
            expected << QStringLiteral("%1 the label %2gnp.exe").arg(index++).arg(written);
        }
    }
    const QStringList console = capture.text().split(QLatin1Char('\n'));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    // The file has two header lines and an empty last piece more than the entries. The console has
    // no header, so one piece more is expected there.
    ASSERT_EQ(lines.size(), expected.size() + 3) << lines.join(QLatin1Char('|')).toStdString();
    ASSERT_EQ(console.size(), expected.size() + 1) << console.join(QLatin1Char('|')).toStdString();
    for (int index = 0; index < expected.size(); ++index) {
        SCOPED_TRACE(index);
        // Shifted by two to pass the session header.
        EXPECT_EQ(lines[index + 2], QStringLiteral("[WARNING][Tag] ") + expected[index]);
        EXPECT_EQ(console[index], QStringLiteral("[WARNING][Tag]") + expected[index]);
    }
}

TEST(FileSink, AppendsUpToTwoMebibytesAndTruncatesLargerFiles)
{
    QTemporaryDir dir;
    struct Case {
        qint64 size;
        bool kept;
    };
    // Both sides of the limit: a file of exactly the maximum size is still appended to, and one
    // byte more makes the sink start over.
    for (const Case c : {Case{Log::LogToFileDelegate::maximumAppendSize, true},
                         Case{Log::LogToFileDelegate::maximumAppendSize + 1, false}}) {
        const QString path = dir.filePath(QStringLiteral("log%1.txt").arg(c.size));
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(int(c.size), 'a'));
        }
        { Log::LogToFileDelegate sink(path); }
        // Constructing the sink was enough to write the session header; no entry has been logged.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray content = f.readAll();
        if (c.kept) {
            EXPECT_GT(content.size(), c.size);
            // The old bytes end at c.size, so the new session has to start exactly there.
            EXPECT_TRUE(content.mid(int(c.size)).startsWith("===== New Session =====\n"));
        } else {
            EXPECT_TRUE(content.startsWith("===== New Session =====\n"));
            // The header and its date line stay well below 200 bytes; a larger file would mean
            // that old content was kept.
            EXPECT_LT(content.size(), 200);
        }
    }
}

TEST(FileSink, UnopenableFileLeavesSinkSilent)
{
    QTemporaryDir dir;
    // The parent folders do not exist and the sink does not create them. Logging to it afterwards
    // must simply do nothing.
    Log::LogToFileDelegate sink(dir.filePath(QStringLiteral("missing/folder/log.txt")));
    sink.log(2, QStringLiteral("T"), QStringLiteral("nothing happens"));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("missing/folder/log.txt"))));
}

// Whoever can leave an entry in the log's folder must not have the session
// written over a file of the user's: a link, a file of another user or one
// hard-linked from elsewhere is left as it is, and the console says why. The
// folder itself counts: one another user can change gets no log at all.
TEST(FileSink, NeverWritesThroughWhatAnotherUserCouldPlant)
{
    QTemporaryDir dir;
    const QDir base(dir.path());
    const QString victim = base.filePath(QStringLiteral("victim.txt"));
    // 3000000 bytes is above the limit of two mebibytes, so a sink that opened this file through a
    // link would truncate it, the more destructive of its two ways to open a log.
    const QByteArray kept(3000000, 'v');
    {
        QFile f(victim);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(kept);
    }
    const QString logs = base.filePath(QStringLiteral("logs"));
    ASSERT_TRUE(QDir().mkpath(logs));
    const bool root = ::geteuid() == 0;
    struct Case {
        const char* name;
        QString path;
        const char* said;
    };
    std::vector<Case> cases;
    const QString link = QDir(logs).filePath(QStringLiteral("link.txt"));
    ASSERT_TRUE(QFile::link(victim, link));
    cases.push_back({"a link to the user's file", link, "it is a symbolic link"});
    const QString hard = QDir(logs).filePath(QStringLiteral("hard.txt"));
    // A hard link is a regular file with the right owner, so neither a check for symbolic links
    // nor one for the owner would notice it.
    ASSERT_EQ(::link(QFile::encodeName(victim).constData(), QFile::encodeName(hard).constData()), 0);
    cases.push_back({"a hard link to the user's file", hard, "not a regular file of this user"});
    // Giving a file to another user needs root, so without it this case is left out and the others
    // still run.
    if (root) {
        const QString theirs = QDir(logs).filePath(QStringLiteral("theirs.txt"));
        {
            QFile f(theirs);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), 65534, 65534), 0);
        cases.push_back({"a file of another user", theirs, "not a regular file of this user"});
    }
    const QString open = base.filePath(QStringLiteral("open"));
    ASSERT_TRUE(QDir().mkpath(open));
    // Set explicitly, because the umask would normally take write permission away from the folder
    // mkpath makes.
    ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 0777), 0);
    cases.push_back({"a folder anybody can change", QDir(open).filePath(QStringLiteral("log.txt")),
                     "another user can change the folder"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString said;
        {
            CaptureStdout capture;
            // The refusal happens while the sink is constructed. The entry logged next must go
            // nowhere, neither to the file nor into what the capture holds for the checks below.
            Log::LogToFileDelegate sink(c.path);
            sink.log(2, QStringLiteral("T"), QStringLiteral("the session"));
            said = capture.text();
        }
        // This test pushes no console delegate, yet the warning appears on standard output in the
        // format of the console.
        EXPECT_TRUE(said.startsWith(QStringLiteral("[WARNING][Log]The log is not written to a file: ")))
            << said.toStdString();
        EXPECT_TRUE(said.contains(QLatin1String(c.said))) << said.toStdString();
        // The victim is read again after each case, so a change is reported under the name of the
        // case that caused it.
        QFile f(victim);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), kept);
    }
    EXPECT_FALSE(QFile::exists(QDir(open).filePath(QStringLiteral("log.txt"))));
    // The same sink writes a log of its own in the user's folder.
    const QString own = QDir(logs).filePath(QStringLiteral("log.txt"));
    {
        // The links refused above still lie in this folder. They must not keep the sink from
        // writing a new file beside them.
        Log::LogToFileDelegate sink(own);
        sink.log(0, QStringLiteral("T"), QStringLiteral("the session"));
    }
    QFile f(own);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().endsWith("[INFO][T] the session\n"));
}

// The tests' capture of a module's log is read while pool threads log (a
// filter's messages during a window test): every line arrives, and reading
// them meanwhile is safe.
TEST(LogCapture, KeepsTheLinesOfOtherThreadsWhileTheyAreRead)
{
    // The callback drops what it is given, so the lines counted below can come from the capture
    // alone.
    Tev::Logger logger([](int, const std::string&, const std::string&) {});
    Tev::Test::LogCapture log(logger);
    constexpr int threads = 4;
    constexpr int perThread = 2000;
    std::atomic<int> running{threads};
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t) {
        // t is captured by value, since the loop changes it while the thread starts. The rest is
        // captured by reference and outlives the threads, which are joined before the test ends.
        writers.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i)
                logger.warning("Writer") << t << ' ' << i;
            // Counted down after the last message of the thread, so the reading loop goes on while
            // any writer still has messages to send.
            --running;
        });
    }
    std::size_t seen = 0;
    while (running > 0) {
        const auto lines = log.lines();
        // Nothing is cleared during the loop, so a later reading cannot hold fewer lines than an
        // earlier one.
        EXPECT_GE(lines.size(), seen);
        seen = lines.size();
        if (!lines.empty()) {
            EXPECT_EQ(lines.back().tag, "Writer");
        }
    }
    // Joined before the final count, so that the 4 times 2000 messages, 8000 in all, have been
    // sent.
    for (std::thread& writer : writers)
        writer.join();
    EXPECT_EQ(log.lines().size(), std::size_t(threads * perThread));
    log.clear();
    EXPECT_TRUE(log.messages().empty());
}
