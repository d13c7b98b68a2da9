/*
 * Carries log messages from the program, from bound loggers and from Qt to the registered
 * delegates. The free functions and the Qt handler end in log(), which hands the entry to a single
 * registry; that queues it and delivers it to the delegates in the order they were added, under
 * one mutex. The console and file delegates turn an entry into one escaped line and collapse
 * immediate repeats before writing. Delegates may log while they handle an entry: the new entry
 * waits in the queue until the current one has reached them all.
 */
#include "core/logging/Log.h"

#include "core/logging/Report.h"

#include "core/files/RegularFile.h"

#include <QDateTime>
#include <QFile>
#include <QList>
#include <QQueue>
#include <QRecursiveMutex>

#include <algorithm>
#include <cstdio>

namespace Tev::Core::Log {

namespace {

struct Entry {
    int level;
    QString tag;
    QString text;
};

// The message of ignoredQtText() with the "file(line): " prefix that qtMessageHandler() adds.
// log() compares the whole text, so the same warning with another file or line passes this test.
const QString& ignoredRegistryText()
{
    static const QString text = QStringLiteral(
        "kernel\\qobject.cpp(2614): QObject::connect: Cannot connect (null)::stateChanged(QNetworkSession::State) "
        "to QNetworkReplyHttpImpl::_q_networkSessionStateChanged(QNetworkSession::State)");
    return text;
}

// Compared with the bare message, before the handler adds its prefix.
const QString& ignoredQtText()
{
    static const QString text = QStringLiteral(
        "QObject::connect: Cannot connect (null)::stateChanged(QNetworkSession::State) "
        "to QNetworkReplyHttpImpl::_q_networkSessionStateChanged(QNetworkSession::State)");
    return text;
}

void writeUtf8ToStdout(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    if (bytes.isEmpty())
        return;
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    // A piped standard output is fully buffered: without the flush a reader
    // (a launcher, a log collector) sees nothing until exit, and a crash loses it.
    std::fflush(stdout);
}

// The bidirectional formatting characters: embeddings, overrides and
// isolates, the two marks and the Arabic letter mark.
bool isBidiControl(ushort code)
{
    return (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069) || code == 0x200E
        || code == 0x200F || code == 0x061C;
}

bool isControl(ushort code)
{
    return code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x2028 || code == 0x2029 || isBidiControl(code);
}

// Every entry is one line of the log: a line break or another control
// character in a message (a material's label, a file's name) is written as
// an escape, so no text from a file can start a line that looks like the
// program's own, or move a terminal's cursor. A bidirectional control would
// show the rest of the line reversed, and a tab line up a forged column.
QString escapedControls(const QString& text)
{
    // Most texts need no escape and are returned as a shared copy, without building a new string.
    if (std::none_of(text.begin(), text.end(), [](QChar c) { return isControl(c.unicode()); }))
        return text;
    QString escaped;
    escaped.reserve(text.size() + 16);
    for (const QChar c : text) {
        const ushort code = c.unicode();
        if (!isControl(code))
            escaped += c;
        else if (code == '\n')
            escaped += QLatin1String("\\n");
        else if (code == '\r')
            escaped += QLatin1String("\\r");
        else if (code == '\t')
            escaped += QLatin1String("\\t");
        else
            escaped += (code < 0x100 ? QLatin1String("\\x") : QLatin1String("\\u"))
                       + QString::number(code, 16).toUpper().rightJustified(code < 0x100 ? 2 : 4, QLatin1Char('0'));
    }
    return escaped;
}

} // namespace

// Owns the delegate list and the queue of undelivered entries, both guarded by one mutex. The
// mutex is recursive because a delegate may log, add or remove delegates from within its own
// log().
class Registry {
public:
    void add(const AbstractDelegateSPtr& delegate)
    {
        QMutexLocker locker(&m_mutex);
        m_delegates.append(delegate);
    }

    void remove(const AbstractDelegateSPtr& delegate)
    {
        QMutexLocker locker(&m_mutex);
        // Compares by pointer and drops each match: a delegate added twice gets every entry twice,
        // yet one removal takes out both registrations.
        m_delegates.erase(std::remove_if(m_delegates.begin(), m_delegates.end(),
                                         [&](const AbstractDelegateSPtr& d) { return d.data() == delegate.data(); }),
                          m_delegates.end());
    }

    void log(int level, const QString& tag, const QString& text)
    {
        // Held during the whole delivery, so delegates are called by one thread at a time. A
        // delegate must not wait for another thread that logs, since that thread would be waiting
        // here.
        QMutexLocker locker(&m_mutex);
        m_queue.enqueue(Entry{level, tag, text});
        // If the first delegate logs Y while handling X, Y is only queued; the second delegate
        // still gets X before Y. Calling the delegates directly would reverse that order and could
        // recurse without end.
        if (m_dispatching)
            return; // the dispatch loop already running on this thread delivers it
        m_dispatching = true;
        // Clears the flag when a sink throws, so the next call dispatches again.
        struct FlagReset {
            bool& flag;
            // Entries still queued when a delegate throws are kept and go out with the next call,
            // ahead of its own entry.
            ~FlagReset() { flag = false; }
        } reset{m_dispatching};
        while (!m_queue.isEmpty()) {
            const Entry entry = m_queue.dequeue();
            // An index and a fresh size() each round, because a delegate may change the list while
            // it is called, which would invalidate iterators.
            for (int i = 0; i < m_delegates.size(); ++i) {
                // The copied pointer keeps the delegate alive even if it removes itself during the
                // call.
                const AbstractDelegateSPtr delegate = m_delegates.at(i);
                delegate->log(entry.level, entry.tag, entry.text);
            }
        }
    }

private:
    QRecursiveMutex m_mutex;
    QList<AbstractDelegateSPtr> m_delegates;
    bool m_dispatching = false;
    QQueue<Entry> m_queue;
};

namespace {

// The mutex is recursive because a delegate can trigger another Qt message while one is being
// logged, which enters the handler again on the same thread.
class QtMessageChannel {
public:
    QRecursiveMutex mutex;
    const QString tag = QStringLiteral("Default");
};

QtMessageChannel& qtMessageChannel()
{
    static QtMessageChannel channel;
    return channel;
}

} // namespace

AbstractDelegate::~AbstractDelegate() = default;

// Returns whether the line is to be written. For A, A, A, B the first A is accepted, the next two
// raise the count to 2 and are rejected, and B is accepted with a notice of 2 pending. The count
// is reported only when a different line follows, so repeats at the very end leave no notice.
bool RepeatCollapser::accept(const QString& line)
{
    if (line == m_lastLine) {
        ++m_repeatCount;
        m_noticePending = false;
        m_noticeCount = 0;
        return false;
    }
    m_lastLine = line;
    if (m_repeatCount != 0) {
        m_noticeCount = m_repeatCount;
        m_noticePending = true;
    } else {
        m_noticePending = false;
    }
    m_repeatCount = 0;
    return true;
}

// To be called after accept() returned true. In the example above it gives the notice "(repeated 2
// more times)" on a line of its own, followed by B; it changes neither the count nor the pending
// flag.
QString RepeatCollapser::text()
{
    if (!m_noticePending)
        return m_lastLine;
    m_output = QStringLiteral("   ... (repeated %1 more times)\n").arg(m_noticeCount) + m_lastLine;
    return m_output;
}

LogToConsoleDelegate::LogToConsoleDelegate() = default;

void LogToConsoleDelegate::log(int level, const QString& tag, const QString& text)
{
    QString levelText;
    switch (level) {
    case 0: levelText = QStringLiteral("[INFO]"); break;
    case 1: levelText = QStringLiteral("[WARNING]"); break;
    case 2: levelText = QStringLiteral("[ERROR]"); break;
    // An unknown level gets no label here, whereas the file delegate writes UNEXPECTED.
    default: break;
    }
    const QString line = levelText + QStringLiteral("[%1]%2\n").arg(escapedControls(tag), escapedControls(text));
    // The collapser has no lock of its own; it relies on the registry delivering under its mutex.
    if (m_collapser.accept(line))
        writeUtf8ToStdout(m_collapser.text());
}

LogToFileDelegate::LogToFileDelegate(const QString& path)
    : m_file(new QFile)
{
    // Never through a link nor into a file of somebody else: whoever can
    // plant one in the log's folder would have the session written over a
    // file of the user's choosing.
    QString refusal;
    // Unbuffered hands each line to the system at once, so a crash of the program does not lose
    // lines already logged. The refusal goes straight to standard output, because this delegate
    // has no file to put it in.
    if (!Tev::CrucBase::openOwnFileForWriting(*m_file, path,
                                              QIODevice::ReadWrite | QIODevice::Text | QIODevice::Unbuffered,
                                              &refusal)) {
        writeUtf8ToStdout(QStringLiteral("[WARNING][Log]The log is not written to a file: %1\n").arg(refusal));
        return;
    }
    // The size is checked only here: an oversized log is emptied when a session starts, not while
    // it runs.
    if (m_file->size() > maximumAppendSize)
        m_file->resize(0);
    // ReadWrite opens at the start of the file, so without the seek the new session would
    // overwrite the old ones.
    m_file->seek(m_file->size());
    const QString header = QStringLiteral("===== New Session =====\n%1\n")
                               .arg(QDateTime::currentDateTime().toString(Qt::TextDate));
    m_file->write(header.toUtf8());
}

LogToFileDelegate::~LogToFileDelegate()
{
    m_file->close();
}

void LogToFileDelegate::log(int level, const QString& tag, const QString& text)
{
    // Covers the delegate whose file was refused in the constructor: it may stay registered and
    // drops its entries.
    if (!m_file->isWritable())
        return;
    QString levelText;
    switch (level) {
    case 0: levelText = QStringLiteral("INFO"); break;
    case 1: levelText = QStringLiteral("WARNING"); break;
    case 2: levelText = QStringLiteral("ERROR"); break;
    default: levelText = QStringLiteral("UNEXPECTED"); break;
    }
    // One substitution pass: a '%' in the tag is never taken for a placeholder.
    const QString line =
        QStringLiteral("[%1][%2] %3\n").arg(levelText, escapedControls(tag), escapedControls(text));
    if (m_collapser.accept(line))
        m_file->write(m_collapser.text().toUtf8());
}

ScopedPushLogDelegate::ScopedPushLogDelegate(const AbstractDelegateSPtr& delegate)
    : m_delegate(delegate)
{
    addDelegate(m_delegate);
}

ScopedPushLogDelegate::~ScopedPushLogDelegate()
{
    // Removal takes out every registration of this pointer, so with nested scopes on the same
    // delegate the inner one ends delivery for the outer one too.
    removeDelegate(m_delegate);
}

LevelLogger::LevelLogger(const QString& tag, int level)
    : m_tag(tag)
    , m_level(level)
{
}

LevelLogger& LevelLogger::operator<<(const QString& text)
{
    // Each << sends a complete entry: two in a row make two log lines, not one joined line.
    log(m_level, m_tag, text);
    return *this;
}

Registry& instance()
{
    static Registry registry;
    return registry;
}

void addDelegate(const AbstractDelegateSPtr& delegate)
{
    instance().add(delegate);
}

void removeDelegate(const AbstractDelegateSPtr& delegate)
{
    instance().remove(delegate);
}

void log(int level, const QString& tag, const QString& text)
{
    if (text == ignoredRegistryText())
        return;
    instance().log(level, tag, text);
}

void info(const QString& tag, const QString& text) { log(0, tag, text); }
void warning(const QString& tag, const QString& text) { log(1, tag, text); }
void error(const QString& tag, const QString& text) { log(2, tag, text); }
// In this and the next two overloads the level passed in decides, not the function's name:
// info(tag, 2, text) is logged as an error.
void info(const QString& tag, int level, const QString& text) { log(level, tag, text); }
void warning(const QString& tag, int level, const QString& text) { log(level, tag, text); }
void error(const QString& tag, int level, const QString& text) { log(level, tag, text); }

// Logs the report before its children, depth first. A report without text is skipped, but its
// children are still visited, each judged by its own level.
void logReport(const QString& tag, const Tev::Core::Report& report)
{
    if (!report.text().isEmpty()) {
        if (report.level() == 3 || report.level() == 4)
            warning(tag, report.text());
        else
            info(tag, report.text());
    }
    for (const auto& child : report.children()) {
        if (child)
            logReport(tag, *child);
    }
}

void writeToStdout(const QString& text)
{
    // Bypasses the registry: the text gets no label, escaping, collapsing or added line break.
    writeUtf8ToStdout(text);
}

void bindLogger(Tev::Logger& logger, const QString& moduleTag)
{
    // The tag is captured by value, because the function outlives this call.
    logger.setFunction([moduleTag](int severity, const std::string& tag, const std::string& message) {
        const QString category = moduleTag + QString::fromUtf8(tag.data(), static_cast<int>(tag.size()));
        // Severities 0 and 1 keep their number; any other value, negative ones included, becomes
        // 2, an error.
        const int level = severity == 0 ? 0 : (severity == 1 ? 1 : 2);
        log(level, category, QString::fromUtf8(message.data(), static_cast<int>(message.size())));
    });
}

Tev::Logger* createLogger(const QString& moduleTag)
{
    // The caller owns the returned logger.
    auto* logger = new Tev::Logger();
    bindLogger(*logger, moduleTag);
    return logger;
}

void installQtMessageHandler()
{
    // Creates the channel before the handler is installed, so it exists when the first message
    // arrives.
    qtMessageChannel();
    qInstallMessageHandler(&qtMessageHandler);
}

void qtMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message == ignoredQtText())
        return;
    QtMessageChannel& channel = qtMessageChannel();
    QMutexLocker locker(&channel.mutex);
    // Without a file name in the context the prefix starts with an empty name, as in "(0): text".
    // The message is appended rather than passed to arg(), so a "%1" inside it stays as it is.
    const QString text = QStringLiteral("%1(%2): ")
                             .arg(QString::fromLatin1(context.file ? context.file : ""))
                             .arg(context.line)
                         + message;
    switch (type) {
    // Debug messages are dropped. A fatal one is logged as an error, and Qt ends the program once
    // the handler returns.
    case QtDebugMsg: break;
    case QtWarningMsg: warning(channel.tag, text); break;
    case QtCriticalMsg:
    case QtFatalMsg: error(channel.tag, text); break;
    default: info(channel.tag, text); break;
    }
}

} // namespace Tev::Core::Log
