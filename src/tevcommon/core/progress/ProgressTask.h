// An observable task of a long operation (range, value, message, each change
// signalled), the fraction callback interface handed to long operations, and
// the scope object that owns a task and announces it to the progress handler.
#pragma once

#include <QObject>
#include <QString>

namespace Tev::Core {

class ProgressTask : public QObject {
    Q_OBJECT
public:
    ProgressTask(int minimum, int maximum);

    int value() const { return m_value; }
    int minimum() const { return m_minimum; }
    int maximum() const { return m_maximum; }
    const QString& message() const { return m_message; }

    void increment(int step);

signals:
    void progressChanged(int value);
    void messageChanged(const QString& message);
    void rangeChanged(int minimum, int maximum);

public slots:
    void setRange(int minimum, int maximum);
    void setProgress(int value);
    void setMessage(const QString& message);

private:
    int m_value = 0;
    int m_minimum = 0;
    int m_maximum = 0;
    QString m_message;
};

class ProgressCB {
public:
    virtual ~ProgressCB();
    virtual void setProgress(float fraction) = 0;
};

// Owns a task with the range 0 to 100 for the lifetime of a block.
class ScopedProgressTask : public ProgressCB {
public:
    explicit ScopedProgressTask(const QString& message);
    ~ScopedProgressTask() override;
    ScopedProgressTask(const ScopedProgressTask&) = delete;
    ScopedProgressTask& operator=(const ScopedProgressTask&) = delete;

    void setProgress(float fraction) override;
    ProgressTask& task() { return m_task; }

private:
    ProgressTask m_task;
};

} // namespace Tev::Core
