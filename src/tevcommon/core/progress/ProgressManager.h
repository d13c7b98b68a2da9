// Nested progress: a process-wide stack of tasks combined into one overall
// fraction and text for a display delegate, with a cancel request the
// delegate can raise. ProgressManager may be called from any thread (stack
// lock before cancel lock); ScopedProgress and ProgressCounter are guards on it.
#pragma once

#include "core/progress/ProgressDisplayDelegate.h"

#include <QSharedPointer>
#include <QString>

#include <memory>

namespace Tev::Core {

class AbstractProgressManager {
public:
    virtual ~AbstractProgressManager();
    virtual void setDisplayDelegate(const QSharedPointer<IProgressDisplayDelegate>& delegate) = 0;
    virtual void beginTask(const QString& name) = 0;
    virtual void beginStep(float end, const QString& name) = 0;
    virtual void setProgress(float fraction) = 0;
    virtual void endTask() = 0;
    virtual bool isCanceled() = 0;
    virtual void resetCanceled() = 0;
};

class ProgressManager : public AbstractProgressManager {
public:
    ProgressManager();
    ~ProgressManager() override;
    ProgressManager(const ProgressManager&) = delete;
    ProgressManager& operator=(const ProgressManager&) = delete;

    static AbstractProgressManager& instance();

    void setDisplayDelegate(const QSharedPointer<IProgressDisplayDelegate>& delegate) override;
    void beginTask(const QString& name) override;
    void beginStep(float end, const QString& name) override;
    void setProgress(float fraction) override;
    void endTask() override;
    bool isCanceled() override;
    void resetCanceled() override;

    // The combined figures, as last recomputed.
    float overallProgress() const;
    QString overallText() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

class ScopedProgress {
public:
    ScopedProgress(const QString& name, AbstractProgressManager* manager);
    ~ScopedProgress();
    ScopedProgress(const ScopedProgress&) = delete;
    ScopedProgress& operator=(const ScopedProgress&) = delete;

    void beginStep(float end, const QString& name);
    void setProgress(float fraction);

private:
    AbstractProgressManager* m_manager;
};

// Counts units of work and declares a step each fiftieth of the total.
class ProgressCounter {
public:
    ProgressCounter(quint64 total, const QString& name, AbstractProgressManager* manager);
    ~ProgressCounter();
    ProgressCounter(const ProgressCounter&) = delete;
    ProgressCounter& operator=(const ProgressCounter&) = delete;

    void advance(quint64 n);
    void setCount(quint64 n);

private:
    void report();

    AbstractProgressManager* m_manager;
    quint64 m_step;
    quint64 m_lastTick = 0;
    quint64 m_count = 0;
};

} // namespace Tev::Core
