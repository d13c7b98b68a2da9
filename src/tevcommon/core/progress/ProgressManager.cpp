#include "core/progress/ProgressManager.h"

#include <QVector>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace Tev::Core {

namespace {

float clampFraction(float value)
{
    if (std::isnan(value))
        return 0.0f;
    return std::clamp(value, 0.0f, 1.0f);
}

} // namespace

AbstractProgressManager::~AbstractProgressManager() = default;

struct ProgressManager::Private {
    struct Frame {
        QString name;
        float progress = 0.0f;
        float end = 1.0f;
        bool stepDeclared = false;
    };

    QSharedPointer<IProgressDisplayDelegate> delegate;
    QVector<Frame> stack;
    QMetaObject::Connection cancelConnection;
    // Standard mutexes rather than QMutex so thread checkers see them.
    mutable std::mutex stackLock; // guards delegate, stack, overall, text; taken before cancelLock
    mutable std::mutex cancelLock; // guards canceled
    bool canceled = false;
    float overall = 0.0f;
    QString text;

    // Under stackLock.
    void recompute()
    {
        overall = 0.0f;
        text.clear();
        for (int i = stack.size() - 1; i >= 0; --i) {
            const Frame& frame = stack.at(i);
            overall = frame.progress + (frame.end - frame.progress) * overall;
            if (!frame.name.isEmpty())
                text = text.isEmpty() ? frame.name : frame.name + QStringLiteral(" | ") + text;
        }
    }

    void setCanceled(bool value)
    {
        std::lock_guard<std::mutex> locker(cancelLock);
        canceled = value;
    }
};

ProgressManager::ProgressManager() : d(std::make_unique<Private>()) {}

ProgressManager::~ProgressManager()
{
    QObject::disconnect(d->cancelConnection);
}

AbstractProgressManager& ProgressManager::instance()
{
    static ProgressManager manager;
    return manager;
}

void ProgressManager::setDisplayDelegate(const QSharedPointer<IProgressDisplayDelegate>& delegate)
{
    std::lock_guard<std::mutex> locker(d->stackLock);
    d->delegate = delegate;
    QObject::disconnect(d->cancelConnection);
    d->cancelConnection = {};
    if (delegate) {
        Private* record = d.get();
        d->cancelConnection = QObject::connect(
            delegate.data(), &IProgressDisplayDelegate::cancelRequested, delegate.data(),
            [record] { record->setCanceled(true); }, Qt::DirectConnection);
    }
}

void ProgressManager::beginTask(const QString& name)
{
    QSharedPointer<IProgressDisplayDelegate> delegate;
    QString text;
    float overall = 0.0f;
    bool first = false;
    {
        std::lock_guard<std::mutex> locker(d->stackLock);
        d->stack.append(Private::Frame{name, 0.0f, 1.0f, false});
        if (d->stack.size() == 1) {
            d->setCanceled(false);
            first = true;
        } else {
            d->recompute();
        }
        delegate = d->delegate;
        text = d->text;
        overall = d->overall;
    }
    if (!delegate)
        return;
    if (first)
        delegate->start(name);
    else
        delegate->update(text, overall);
}

void ProgressManager::beginStep(float end, const QString& name)
{
    QSharedPointer<IProgressDisplayDelegate> delegate;
    QString text;
    float overall = 0.0f;
    {
        std::lock_guard<std::mutex> locker(d->stackLock);
        if (d->stack.isEmpty())
            return;
        Private::Frame& top = d->stack.last();
        if (top.stepDeclared)
            top.progress = top.end;
        top.end = clampFraction(end);
        top.stepDeclared = true;
        if (!name.isEmpty())
            top.name = name;
        d->recompute();
        delegate = d->delegate;
        text = d->text;
        overall = d->overall;
    }
    if (delegate)
        delegate->update(text, overall);
}

void ProgressManager::setProgress(float fraction)
{
    QSharedPointer<IProgressDisplayDelegate> delegate;
    QString text;
    float overall = 0.0f;
    {
        std::lock_guard<std::mutex> locker(d->stackLock);
        if (d->stack.isEmpty())
            return;
        Private::Frame& top = d->stack.last();
        top.progress = std::min(clampFraction(fraction), top.end);
        d->recompute();
        delegate = d->delegate;
        text = d->text;
        overall = d->overall;
    }
    if (delegate)
        delegate->update(text, overall);
}

void ProgressManager::endTask()
{
    std::lock_guard<std::mutex> locker(d->stackLock);
    if (d->stack.size() >= 2) {
        d->stack.removeLast();
        Private::Frame& top = d->stack.last();
        top.progress = top.end;
        return;
    }
    if (d->stack.size() == 1) {
        d->stack.removeLast();
        if (d->delegate)
            d->delegate->finish();
    }
}

bool ProgressManager::isCanceled()
{
    std::lock_guard<std::mutex> locker(d->cancelLock);
    return d->canceled;
}

void ProgressManager::resetCanceled()
{
    d->setCanceled(false);
}

float ProgressManager::overallProgress() const
{
    std::lock_guard<std::mutex> locker(d->stackLock);
    return d->overall;
}

QString ProgressManager::overallText() const
{
    std::lock_guard<std::mutex> locker(d->stackLock);
    return d->text;
}

ScopedProgress::ScopedProgress(const QString& name, AbstractProgressManager* manager) : m_manager(manager)
{
    if (m_manager)
        m_manager->beginTask(name);
}

ScopedProgress::~ScopedProgress()
{
    if (m_manager)
        m_manager->endTask();
}

void ScopedProgress::beginStep(float end, const QString& name)
{
    if (m_manager)
        m_manager->beginStep(end, name);
}

void ScopedProgress::setProgress(float fraction)
{
    if (m_manager)
        m_manager->setProgress(fraction);
}

ProgressCounter::ProgressCounter(quint64 total, const QString& name, AbstractProgressManager* manager)
    : m_manager(manager), m_step(total < 50 ? 1 : total / 50)
{
    if (m_manager)
        m_manager->beginTask(name);
}

ProgressCounter::~ProgressCounter()
{
    if (m_manager)
        m_manager->endTask();
}

void ProgressCounter::advance(quint64 n)
{
    m_count += n;
    report();
}

void ProgressCounter::setCount(quint64 n)
{
    m_count = n;
    report();
}

void ProgressCounter::report()
{
    if (m_count - m_step * m_lastTick < m_step)
        return;
    m_lastTick = m_count / m_step;
    if (m_manager)
        m_manager->beginStep(std::min(float(m_lastTick) / 50.0f, 1.0f), QString());
}

} // namespace Tev::Core
