// The process-wide log registry: every message of every module passes through
// it to the registered sinks (log file, console). Any thread may log; the
// registry's recursive mutex serialises delivery so sink output never interleaves.
#pragma once

#include "core/logging/Logger.h"

#include <QSharedPointer>
#include <QString>
#include <QtGlobal>

class QFile;

namespace Tev::Core {
class Report;
}

namespace Tev::Core::Log {

// A log sink.
class AbstractDelegate {
public:
    virtual ~AbstractDelegate();
    virtual void log(int level, const QString& tag, const QString& text) = 0;
};

using AbstractDelegateSPtr = QSharedPointer<AbstractDelegate>;

// Folds identical consecutive lines of one sink; the count of suppressed
// copies is written in front of the next different line.
class RepeatCollapser {
public:
    bool accept(const QString& line);
    QString text();

private:
    QString m_lastLine;
    int m_repeatCount = 0;
    bool m_noticePending = false;
    int m_noticeCount = 0;
    QString m_output;
};

// Writes "[LEVEL][tag]text" lines to the standard output stream. Both sinks
// write an entry as one line: control characters in its tag and text are
// escapes ("\n", "\r", "\t", "\x1B", "\u2028"), the bidirectional
// controls too ("\u202E").
class LogToConsoleDelegate : public AbstractDelegate {
public:
    LogToConsoleDelegate();
    void log(int level, const QString& tag, const QString& text) override;

private:
    RepeatCollapser m_collapser;
};

// Appends "[LEVEL][tag] text" lines to the log file, unbuffered. A file larger
// than 2 MiB is truncated when the sink opens it. A file that may not be
// written in place (see openOwnFileForWriting) is left alone: the standard
// output says so and the sink writes nothing.
class LogToFileDelegate : public AbstractDelegate {
public:
    explicit LogToFileDelegate(const QString& path);
    ~LogToFileDelegate() override;
    void log(int level, const QString& tag, const QString& text) override;

    static constexpr qint64 maximumAppendSize = 0x200000;

private:
    QScopedPointer<QFile> m_file;
    RepeatCollapser m_collapser;
};

// Registers a sink for the lifetime of a scope.
class ScopedPushLogDelegate {
public:
    explicit ScopedPushLogDelegate(const AbstractDelegateSPtr& delegate);
    virtual ~ScopedPushLogDelegate();
    ScopedPushLogDelegate(const ScopedPushLogDelegate&) = delete;
    ScopedPushLogDelegate& operator=(const ScopedPushLogDelegate&) = delete;

private:
    AbstractDelegateSPtr m_delegate;
};

// Writes every text to the registry with a fixed tag and level. The tag is
// referenced, not copied: its owner keeps it alive.
class LevelLogger {
public:
    LevelLogger(const QString& tag, int level);
    LevelLogger& operator<<(const QString& text);

private:
    const QString& m_tag;
    int m_level;
};

class Registry;
Registry& instance();

void addDelegate(const AbstractDelegateSPtr& delegate);
void removeDelegate(const AbstractDelegateSPtr& delegate);

void log(int level, const QString& tag, const QString& text);
void info(const QString& tag, const QString& text);
void warning(const QString& tag, const QString& text);
void error(const QString& tag, const QString& text);
void info(const QString& tag, int level, const QString& text);
void warning(const QString& tag, int level, const QString& text);
void error(const QString& tag, int level, const QString& text);

void logReport(const QString& tag, const Tev::Core::Report& report);
void writeToStdout(const QString& text);

void bindLogger(Tev::Logger& logger, const QString& moduleTag);
Tev::Logger* createLogger(const QString& moduleTag);

void installQtMessageHandler();
void qtMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message);

} // namespace Tev::Core::Log
