/*
 * Turns an OBJ stream into mesh records in two passes over the device. The first cuts the stream
 * into chunks and counts the vertex elements in each, so the second can hand the chunks to worker
 * threads that write straight into arrays of the final size. Finished chunks are merged in stream
 * order, then checked and built into meshes. One thread loads while the calling thread reports
 * progress and looks for cancellation. They share atomics for progress, message and state, and
 * locks guard the job list, the buffer pool and the errors.
 */
#include "sceneload/obj/OBJReader.h"

#include "core/progress/ProgressManager.h"

#include <QIODevice>
#include <QObject>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <new>

namespace Tev::SceneLoad {

namespace {

constexpr uint64_t maxWorkers = 99;

// 0 leaves the choice to the hardware; setWorkerCount turns negative counts into it.
std::atomic<int> configuredWorkers{0};

const char* const readingText = QT_TRANSLATE_NOOP("QObject", "Reading file content");
const char* const parsingText = QT_TRANSLATE_NOOP("QObject", "Parsing file content");
const char* const normalsText = QT_TRANSLATE_NOOP("QObject", "Computing normals");
const char* const reindexingText = QT_TRANSLATE_NOOP("QObject", "Reindexing");
const char* const doneText = "";

QString readFailure(QIODevice* device)
{
    const QString text = device->errorString();
    // Qt gives "Unknown error" when the device recorded none, as when the data simply ends early.
    return text.isEmpty() || text == QLatin1String("Unknown error") ? QStringLiteral("Unexpected end of stream")
                                                                    : text;
}

// Reads until count bytes arrived or the device has no more to give.
qint64 readUpTo(QIODevice* device, char* target, qint64 count)
{
    qint64 total = 0;
    while (total < count) {
        const qint64 got = device->read(target + total, count - total);
        // Bytes that came before the error are still returned, so a caller must compare the count
        // with what it asked for.
        if (got < 0)
            return total > 0 ? total : -1;
        if (got == 0)
            break;
        total += got;
    }
    return total;
}

} // namespace

OBJReader::OBJReader()
{
    reset();
}

OBJReader::~OBJReader()
{
    // A reader is only destroyed after run has joined everything; this keeps
    // a load that threw from leaving threads behind.
    stopWorkers();
}

void OBJReader::setWorkerCount(int count)
{
    configuredWorkers.store(std::max(0, count));
}

int OBJReader::workerCount()
{
    const int configured = configuredWorkers.load();
    if (configured > 0)
        return configured;
    // hardware_concurrency may return 0 when the number is not known.
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// Must not run while workers exist: they index m_jobs by the numbers drawn from m_claimed, and
// both start afresh here.
void OBJReader::reset()
{
    m_zbrushExport.store(false);
    m_meshes.clear();
    {
        std::lock_guard<std::mutex> locker(m_errorLock);
        m_errors.clear();
    }
    m_jobs.clear();
    m_message.store(nullptr);
    m_progress.store(0.0f);
    m_done.store(false);
    m_abort.store(false);
    m_pushed.store(0);
    m_claimed.store(0);
    m_noMoreJobs = false;
}

void OBJReader::addError(OBJError::Kind kind, const QString& message)
{
    std::lock_guard<std::mutex> locker(m_errorLock);
    m_errors.push_back(OBJError{kind, message});
}

// Blocks until the load has ended. The load has a thread of its own, so this one stays free to
// report progress and ask for cancellation; without a progress manager it just waits.
void OBJReader::run(QIODevice* device, bool generateNormals, Tev::Core::AbstractProgressManager* progressManager)
{
    Tev::Core::ScopedProgress scope(QString(), progressManager);
    std::mutex finishedLock;
    std::condition_variable finishedSignal;
    bool finished = false;
    std::exception_ptr failure;
    std::thread loader([&] {
        try {
            load(device, generateNormals);
        } catch (...) {
            // An exception that left the thread function would end the process, so it is kept and
            // thrown again after the join.
            failure = std::current_exception();
        }
        std::lock_guard<std::mutex> locker(finishedLock);
        finished = true;
        finishedSignal.notify_all();
    });
    {
        std::unique_lock<std::mutex> locker(finishedLock);
        while (!m_abort.load() && !m_done.load() && !finished) {
            // The timeout lets progress and a cancel through while the load runs; finished is set
            // under the same lock, so the end of the load is not missed.
            finishedSignal.wait_for(locker, std::chrono::milliseconds(100));
            if (finished)
                break;
            if (progressManager) {
                const char* message = m_message.load();
                progressManager->beginStep(m_progress.load(),
                                           message && *message ? QObject::tr(message) : QString());
                if (progressManager->isCanceled())
                    m_abort.store(true);
            }
        }
    }
    // The thread uses locals of this method by reference, so it must end before they go. After a
    // cancel this waits until load notices m_abort.
    loader.join();
    if (failure)
        std::rethrow_exception(failure);
}

// Runs on the loader thread. After an error m_done is set and the message is in the list; a cancel
// noticed on the way returns with m_done still false.
void OBJReader::load(QIODevice* device, bool generateNormals)
{
    if (!device->isReadable() && !device->open(QIODevice::ReadOnly)) {
        addError(OBJError::OpenFailed, device->errorString());
        m_done.store(true);
        return;
    }
    reset();
    m_message.store(readingText);
    std::vector<OBJChunk> chunks;
    if (!scanChunks(device, chunks)) {
        if (!m_abort.load())
            m_done.store(true);
        return;
    }
    if (m_abort.load())
        return;

    uint64_t positions = 0;
    uint64_t normals = 0;
    uint64_t texCoords = 0;
    if (!chunks.empty()) {
        const OBJChunk& last = chunks.back();
        positions = last.positionsBefore + last.positionsIn;
        normals = last.normalsBefore + last.normalsIn;
        texCoords = last.texCoordsBefore + last.texCoordsIn;
    }
    OBJParseData data;
    // One slot more than counted, since OBJ indices start at 1; slot 0 stays zero and serves
    // corners without a texture coordinate or normal. The sizes must be final here, as workers
    // write into the arrays without a lock.
    data.positions.assign(positions + 1, Float3{0.f, 0.f, 0.f});
    data.texCoords.assign(texCoords + 1, Float2{0.f, 0.f});
    data.normals.assign(normals + 1, Float3{0.f, 0.f, 0.f});
    data.colours.assign(1, Float4{0.f, 0.f, 0.f, 0.f});

    m_message.store(parsingText);
    const bool parsed = parseChunks(device, chunks, data);
    if (m_abort.load())
        return;
    bool overran = false;
    // parseChunks has joined the workers by now, so the flags can be read without a lock.
    for (const auto& job : m_jobs)
        overran = overran || job->overran;
    if (overran)
        addError(OBJError::InvalidData, QStringLiteral("the stream changed while it was read.\n"));

    // validate comes first because the steps below index without checks. When it or the parse
    // fails, the load still ends as done, with errors and no meshes.
    if (parsed && !overran && validate(data)) {
        if (generateNormals) {
            m_message.store(normalsText);
            computeNormals(data);
            if (m_abort.load())
                return;
        }
        m_progress.store(0.85f);
        m_message.store(reindexingText);
        buildMeshes(data);
    }
    m_progress.store(1.0f);
    m_message.store(doneText);
    m_done.store(true);
}

// Its tests for vertex lines must match those of parseChunk, because these counts fix the slots a
// chunk writes to.
bool OBJReader::scanChunks(QIODevice* device, std::vector<OBJChunk>& chunks)
{
    if (!device->isSequential() && device->pos() != 0 && !device->seek(0)) {
        addError(OBJError::OpenFailed, readFailure(device));
        return false;
    }
    const qint64 size = device->isSequential() ? 0 : device->size();
    // Rounded up: two full chunks and one more byte give 3. The value serves only the reserve and
    // the progress.
    const uint64_t expected = size > 0 ? (static_cast<uint64_t>(size) + chunkSize - 1) / chunkSize : 0;
    chunks.reserve(expected);
    Buffer buffer(new char[bufferSize]);
    char* const bytes = buffer.get();

    uint64_t readSoFar = 0;
    uint64_t lines = 0;
    uint64_t positions = 0;
    uint64_t normals = 0;
    uint64_t texCoords = 0;
    while (!device->atEnd()) {
        if (m_abort.load())
            return false;
        OBJChunk chunk;
        chunk.offset = readSoFar;
        chunk.firstLine = lines + 1;
        chunk.positionsBefore = positions;
        chunk.normalsBefore = normals;
        chunk.texCoordsBefore = texCoords;

        qint64 length = readUpTo(device, bytes, static_cast<qint64>(chunkSize));
        if (length <= 0) {
            addError(OBJError::OpenFailed, readFailure(device));
            return false;
        }
        // A full block can end inside a line, so more of that line is added. readLine returns at
        // most 1023 bytes here, as it also writes a zero byte; bufferSize must have room for them
        // beyond chunkSize, and for the two bytes parseChunks appends.
        if (static_cast<uint64_t>(length) == chunkSize && !device->atEnd()) {
            const qint64 rest = device->readLine(bytes + length, 1024);
            if (rest < 0) {
                addError(OBJError::OpenFailed, readFailure(device));
                return false;
            }
            length += rest;
        }
        const auto end = static_cast<uint64_t>(length);
        chunk.length = end;
        // Lets the search below find an end for the last line too, so newline is not null there.
        bytes[end] = '\n';

        uint64_t start = 0;
        while (start < end) {
            const char* line = bytes + start;
            const auto* newline = static_cast<const char*>(std::memchr(line, '\n', end + 1 - start));
            ++lines;
            if (line[0] == 'v') {
                if (line[1] == ' ')
                    ++chunk.positionsIn;
                else if (line[1] == 'n')
                    ++chunk.normalsIn;
                else if (line[1] == 't')
                    ++chunk.texCoordsIn;
            }
            start = static_cast<uint64_t>(newline - bytes) + 1;
        }
        positions += chunk.positionsIn;
        normals += chunk.normalsIn;
        texCoords += chunk.texCoordsIn;
        readSoFar += end;
        chunks.push_back(chunk);
        // The scan takes the first tenth of the progress; without a known size it goes straight to
        // 0.1.
        m_progress.store(expected > 0 ? 0.1f * std::min(1.0f, float(chunks.size()) / float(expected)) : 0.1f);
    }
    if (!device->seek(0)) {
        addError(OBJError::OpenFailed, readFailure(device));
        return false;
    }
    std::lock_guard<std::mutex> locker(m_poolLock);
    m_bufferPool.push_back(std::move(buffer));
    return true;
}

OBJReader::Buffer OBJReader::takeBuffer()
{
    {
        std::lock_guard<std::mutex> locker(m_poolLock);
        if (!m_bufferPool.empty()) {
            Buffer buffer = std::move(m_bufferPool.back());
            m_bufferPool.pop_back();
            return buffer;
        }
    }
    // Allocated after the lock is released, so workers returning buffers do not wait for it.
    return Buffer(new char[bufferSize]);
}

// Merges in stream order and stops at the first chunk not done, even if later ones are. Colours
// belong to vertices by their place in the list and names are numbered on first sight, so another
// order would change the result.
bool OBJReader::mergeFinished(OBJParseData& data, std::size_t& merged, float p0, std::size_t total)
{
    bool any = false;
    // The acquire pairs with the worker's release store and makes the job's lists visible here
    // before they are read.
    while (merged < m_jobs.size() && m_jobs[merged]->done.load(std::memory_order_acquire)) {
        mergeChunk(*m_jobs[merged], data);
        ++merged;
        any = true;
        // With p0 at 0.1 and 2 of 4 chunks merged this gives 0.1 + 2 * 0.7 / 4 = 0.45.
        m_progress.store(p0 + float(merged) * (0.8f - p0) / float(total));
    }
    return any;
}

// Drops the jobs not started: with m_pushed at 0 no worker's number is below it, so a worker
// returns after its current chunk. A second call finds no threads to join.
void OBJReader::stopWorkers()
{
    {
        std::lock_guard<std::mutex> locker(m_jobLock);
        // Changed under the lock, so a worker cannot test the old values and then sleep through
        // the notify.
        m_noMoreJobs = true;
        m_pushed.store(0);
    }
    m_jobsAvailable.notify_all();
    for (std::thread& worker : m_workers)
        worker.join();
    m_workers.clear();
}

bool OBJReader::parseChunks(QIODevice* device, const std::vector<OBJChunk>& chunks, OBJParseData& data)
{
    // Whatever ends this pass, no worker outlives it and no chunk buffer stays.
    struct Cleanup {
        OBJReader& reader;
        ~Cleanup()
        {
            // Comes first, as running workers still use the buffers and the caller's data.
            reader.stopWorkers();
            std::lock_guard<std::mutex> locker(reader.m_poolLock);
            reader.m_bufferPool.clear();
            for (auto& job : reader.m_jobs)
                job->buffer.reset();
        }
    } cleanup{*this};

    const float p0 = m_progress.load();
    const std::size_t total = chunks.size();
    uint64_t threads = std::min<uint64_t>({static_cast<uint64_t>(workerCount()), maxWorkers, total});
    if (total > 0)
        threads = std::max<uint64_t>(threads, 1);
    // Chunks that may queue beyond the claimed ones: 8 with 8 threads, but 39 with 60, where the
    // sum stays at 99.
    const uint64_t waiting = std::min(maxWorkers - threads, threads);
    for (uint64_t i = 0; i < threads; ++i)
        m_workers.emplace_back([this, &data] { workerLoop(data); });

    std::size_t merged = 0;
    bool failed = false;
    for (const OBJChunk& chunk : chunks) {
        Buffer buffer = takeBuffer();
        const auto length = static_cast<qint64>(chunk.length);
        if (readUpTo(device, buffer.get(), length) != length) {
            addError(OBJError::OpenFailed, readFailure(device));
            failed = true;
            break;
        }
        buffer[chunk.length] = '\n';
        buffer[chunk.length + 1] = '\0';
        {
            auto job = std::make_unique<OBJChunkJob>();
            job->buffer = std::move(buffer);
            job->chunk = chunk;
            // Workers index m_jobs under this lock, since push_back can move its elements.
            // m_pushed grows after the job is in place, so a number below it has a job.
            std::lock_guard<std::mutex> locker(m_jobLock);
            m_jobs.push_back(std::move(job));
            m_pushed.fetch_add(1);
        }
        m_jobsAvailable.notify_all();
        if (m_abort.load())
            break;
        mergeFinished(data, merged, p0, total);
        {
            std::unique_lock<std::mutex> locker(m_poolLock);
            // Limits the buffers in use. With 8 threads on their first chunks and waiting at 8,
            // the 17th chunk makes the reader pause until another is claimed. A claim signals
            // nothing by itself, so the timeout is what picks up the new count.
            while (m_pushed.load() > m_claimed.load() + waiting && !m_abort.load())
                m_jobFinished.wait_for(locker, std::chrono::milliseconds(10));
        }
        if (m_abort.load())
            break;
    }
    {
        std::lock_guard<std::mutex> locker(m_jobLock);
        // Unlike stopWorkers, this leaves m_pushed alone, so chunks already queued are still
        // parsed before the workers return.
        m_noMoreJobs = true;
    }
    m_jobsAvailable.notify_all();

    while (!failed && !m_abort.load() && merged < total) {
        mergeFinished(data, merged, p0, total);
        {
            std::lock_guard<std::mutex> locker(m_poolLock);
            // Nothing more is read from the device, so returned buffers are freed instead of kept
            // for reuse.
            m_bufferPool.clear();
        }
        if (merged == total)
            break;
        std::unique_lock<std::mutex> locker(m_poolLock);
        // done is set under m_poolLock, so the notify cannot fall between this test and the wait;
        // the timeout is there for m_abort.
        while (!m_jobs[merged]->done.load() && !m_abort.load())
            m_jobFinished.wait_for(locker, std::chrono::milliseconds(50));
    }
    if (failed || m_abort.load())
        stopWorkers();
    m_progress.store(0.8f);
    return !failed;
}

void OBJReader::workerLoop(OBJParseData& data)
{
    for (;;) {
        // Takes a number first and then waits for the job that will carry it, so no two workers
        // get the same chunk. m_claimed therefore counts idle workers too.
        const uint64_t number = m_claimed.fetch_add(1);
        OBJChunkJob* job = nullptr;
        {
            std::unique_lock<std::mutex> locker(m_jobLock);
            while (number >= m_pushed.load() && !m_noMoreJobs)
                m_jobsAvailable.wait(locker);
            if (number >= m_pushed.load())
                return;
            // The list holds pointers, so the job stays in place while the list grows and can be
            // used without the lock.
            job = m_jobs[number].get();
        }
        try {
            parseChunk(data, *job);
        } catch (const std::bad_alloc&) {
            // Too little memory for this chunk's lists: the load stops as a
            // cancelled one does, and the importer reports no scene.
            addError(OBJError::InvalidData, QStringLiteral("out of memory while parsing.\n"));
            m_abort.store(true);
        }
        {
            std::lock_guard<std::mutex> locker(m_poolLock);
            m_bufferPool.push_back(std::move(job->buffer));
            // The worker's last access to the job: after this store the loader may merge it.
            job->done.store(true, std::memory_order_release);
        }
        m_jobFinished.notify_all();
    }
}

void OBJReader::mergeChunk(OBJChunkJob& job, OBJParseData& data)
{
    data.hasNormals = data.hasNormals || job.hasNormals;
    data.hasTexCoords = data.hasTexCoords || job.hasTexCoords;
    data.colours.insert(data.colours.end(), job.colours.begin(), job.colours.end());
    // Swapping with an empty vector gives the memory back, which clear would not do.
    std::vector<Float4>().swap(job.colours);

    // Numbers names by first appearance: A, B, A give 0, 1, 0. An empty name gives -1, which
    // buildMeshes reads as no change.
    auto intern = [](const QByteArray& name, std::vector<QString>& list, QHash<QString, int32_t>& lookup) -> int32_t {
        if (name.isEmpty())
            return -1;
        const QString text = QString::fromUtf8(name);
        const auto found = lookup.constFind(text);
        if (found != lookup.constEnd())
            return found.value();
        const auto index = static_cast<int32_t>(list.size());
        list.push_back(text);
        lookup.insert(text, index);
        return index;
    };
    for (OBJNameRecord& record : job.names) {
        record.objectIndex = intern(record.object, data.objects, data.objectLookup);
        record.groupIndex = intern(record.group, data.groups, data.groupLookup);
        record.materialIndex = intern(record.material, data.materials, data.materialLookup);
    }
}

} // namespace Tev::SceneLoad
