// Log lines the loaders write, recorded for the tests to check. Assimp and
// the OBJ workers may log from their own threads.
#pragma once

#include "core/logging/Log.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSharedPointer>
#include <QString>

#include <vector>

namespace SceneLoadTest {

struct LogLine {
    int level;
    QString tag;
    QString text;
};

class LogRecorder : public Tev::Core::Log::AbstractDelegate {
public:
    void log(int level, const QString& tag, const QString& text) override
    {
        QMutexLocker lock(&m_mutex);
        m_lines.push_back({level, tag, text});
    }
    std::vector<LogLine> lines() const
    {
        QMutexLocker lock(&m_mutex);
        return m_lines;
    }

private:
    mutable QMutex m_mutex;
    std::vector<LogLine> m_lines;
};

// Records the log lines written while it lives.
class CapturedLog {
public:
    CapturedLog() : m_recorder(QSharedPointer<LogRecorder>::create()), m_scope(m_recorder) {}
    std::vector<LogLine> lines() const { return m_recorder->lines(); }

private:
    QSharedPointer<LogRecorder> m_recorder;
    Tev::Core::Log::ScopedPushLogDelegate m_scope;
};

} // namespace SceneLoadTest
