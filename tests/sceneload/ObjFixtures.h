// Shared pieces of the OBJ tests: running a reader over bytes, a progress
// manager that cancels, and devices that misbehave between the two passes.
#pragma once

#include "core/progress/ProgressManager.h"
#include "sceneload/obj/OBJReader.h"

#include <QByteArray>
#include <QIODevice>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

namespace ObjTest {

// Sets the reader's worker count for a scope.
class ScopedWorkers {
public:
    explicit ScopedWorkers(int count) : m_previous(Tev::SceneLoad::OBJReader::workerCount())
    {
        Tev::SceneLoad::OBJReader::setWorkerCount(count);
    }
    ~ScopedWorkers() { Tev::SceneLoad::OBJReader::setWorkerCount(m_previous); }
    ScopedWorkers(const ScopedWorkers&) = delete;
    ScopedWorkers& operator=(const ScopedWorkers&) = delete;

private:
    int m_previous;
};

// Runs a reader over the bytes with the given number of workers.
std::unique_ptr<Tev::SceneLoad::OBJReader> read(const QByteArray& bytes, int workers = 4,
                                                bool generateNormals = false);

// Every error as "<kind>:<message>".
QStringList errorTexts(const Tev::SceneLoad::OBJReader& reader);

uint64_t triangleCount(const Tev::SceneLoad::OBJReader& reader);

// Answers each cancellation poll with what the condition says then.
class CancelingProgress : public Tev::Core::AbstractProgressManager {
public:
    explicit CancelingProgress(std::function<bool()> cancel) : m_cancel(std::move(cancel)) {}
    void setDisplayDelegate(const QSharedPointer<Tev::Core::IProgressDisplayDelegate>&) override {}
    void beginTask(const QString&) override { ++depth; }
    void beginStep(float, const QString&) override {}
    void setProgress(float) override {}
    void endTask() override { --depth; }
    bool isCanceled() override
    {
        ++polls;
        return m_cancel();
    }
    void resetCanceled() override {}

    std::atomic<int> depth{0};
    std::atomic<int> polls{0};

private:
    std::function<bool()> m_cancel;
};

// A random-access device that serves `first` until it is rewound to the
// start after having been read, then `second`; reads of the second content
// may be slowed down to hold a load in its parse pass.
class SwitchingDevice : public QIODevice {
public:
    SwitchingDevice(QByteArray first, QByteArray second, int delayMs = 0);
    bool open(OpenMode mode) override;
    qint64 size() const override { return m_current->size(); }
    bool seek(qint64 pos) override;
    bool isSequential() const override { return false; }
    int secondPassReads() const { return m_secondReads.load(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_first;
    QByteArray m_second;
    const QByteArray* m_current;
    int m_delayMs;
    bool m_wasRead = false;
    std::atomic<int> m_secondReads{0};
};

} // namespace ObjTest
