// Reads one Wavefront OBJ stream into mesh records. A scan pass cuts the
// stream into chunks of about 1 MiB at line ends and counts the vertex lines
// before each; worker threads then parse whole chunks at once, writing vertex
// data straight into arrays the scan sized. Finished chunks merge in file
// order, then validation, optional normals and re-indexing run on the loader
// thread. One reader serves one import.
#pragma once

#include "scenegraph/MeshBuffer.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class QIODevice;

namespace Tev::Core {
class AbstractProgressManager;
}

namespace Tev::SceneLoad {

using Tev::SceneGraph::Float2;
using Tev::SceneGraph::Float3;
using Tev::SceneGraph::Float4;

struct OBJError {
    enum Kind { OpenFailed = 0, ParseError = 1, InvalidData = 2 };
    Kind kind;
    QString message;
};

// 0 names the reserved zero entry of each shared array.
struct OBJCorner {
    int32_t position = 0;
    int32_t texCoord = 0;
    int32_t normal = 0;
};

struct OBJTriangle {
    OBJCorner corners[3];
};

// The object, group and material statements standing between two faces.
// Indices are kept in 32 bits so that no count of distinct names can wrap.
struct OBJNameRecord {
    int64_t faceIndex = -1;
    QByteArray material;
    QByteArray group;
    QByteArray object;
    int32_t materialIndex = -1;
    int32_t groupIndex = -1;
    int32_t objectIndex = -1;
};

struct OBJSmoothingRecord {
    int64_t faceIndex = -1;
    int32_t value = 0;
};

struct OBJChunk {
    uint64_t offset = 0;
    uint64_t firstLine = 1;
    uint64_t length = 0;
    uint64_t positionsBefore = 0;
    uint64_t normalsBefore = 0;
    uint64_t texCoordsBefore = 0;
    // What the scan counted in this chunk: the parse never writes past it.
    uint64_t positionsIn = 0;
    uint64_t normalsIn = 0;
    uint64_t texCoordsIn = 0;
};

struct OBJChunkJob {
    std::unique_ptr<char[]> buffer;
    OBJChunk chunk;
    std::vector<OBJTriangle> triangles;
    std::vector<Float4> colours;
    std::vector<OBJSmoothingRecord> smoothing;
    std::vector<OBJNameRecord> names;
    bool hasNormals = false;
    bool hasTexCoords = false;
    // Set when the chunk held more vertex lines than the scan counted, which
    // means the stream changed between the passes.
    bool overran = false;
    std::atomic<bool> done{false};
};

struct OBJParseData {
    std::vector<Float3> positions;
    std::vector<Float2> texCoords;
    std::vector<Float3> normals;
    std::vector<Float4> colours;
    std::vector<QString> materials;
    std::vector<QString> groups;
    std::vector<QString> objects;
    bool hasNormals = false;
    bool hasTexCoords = false;
    // Where each name stands in its list, for interning.
    QHash<QString, int32_t> materialLookup;
    QHash<QString, int32_t> groupLookup;
    QHash<QString, int32_t> objectLookup;
};

struct OBJSubmeshRecord {
    QString material;
    std::vector<int32_t> indices;
};

struct OBJMeshRecord {
    QString name;
    std::vector<Float3> positions;
    std::vector<Float2> texCoords;
    std::vector<Float3> normals;
    std::vector<Float4> colours;
    std::vector<OBJSubmeshRecord> submeshes;
};

class OBJReader {
public:
    static constexpr uint64_t chunkSize = 1048576;
    // A chunk, the rest of a line cut at the chunk end, the added newline and
    // a terminating zero that keeps number conversion inside the buffer.
    static constexpr uint64_t bufferSize = chunkSize + 1024 + 1;

    OBJReader();
    ~OBJReader();
    OBJReader(const OBJReader&) = delete;
    OBJReader& operator=(const OBJReader&) = delete;

    // The number of parsing threads every reader of the process starts at
    // most; 0 (the default) means the hardware thread count.
    static void setWorkerCount(int count);
    static int workerCount();

    void run(QIODevice* device, bool generateNormals, Tev::Core::AbstractProgressManager* progressManager);
    void load(QIODevice* device, bool generateNormals);
    void reset();

    const std::vector<OBJMeshRecord>& meshes() const { return m_meshes; }
    const std::vector<OBJError>& errors() const { return m_errors; }
    bool isZBrushExport() const { return m_zbrushExport.load(); }
    bool isDone() const { return m_done.load(); }

    void addError(OBJError::Kind kind, const QString& message);

    // Public for the tests of the line parser and the mesh building.
    void parseChunk(OBJParseData& data, OBJChunkJob& job);
    bool validate(const OBJParseData& data);
    void computeNormals(OBJParseData& data);
    void buildMeshes(const OBJParseData& data);

private:
    using Buffer = std::unique_ptr<char[]>;

    bool scanChunks(QIODevice* device, std::vector<OBJChunk>& chunks);
    bool parseChunks(QIODevice* device, const std::vector<OBJChunk>& chunks, OBJParseData& data);
    void workerLoop(OBJParseData& data);
    void mergeChunk(OBJChunkJob& job, OBJParseData& data);
    bool mergeFinished(OBJParseData& data, std::size_t& merged, float p0, std::size_t total);
    void stopWorkers();
    void reportLineError(const char* message, const char* line, uint64_t lineNumber);
    Buffer takeBuffer();

    std::atomic<bool> m_zbrushExport{false};
    std::vector<OBJMeshRecord> m_meshes;
    std::vector<OBJError> m_errors;
    std::atomic<const char*> m_message{nullptr};
    std::atomic<float> m_progress{0.0f};
    std::atomic<bool> m_done{false};
    std::atomic<bool> m_abort{false};
    std::vector<std::thread> m_workers;
    std::vector<Buffer> m_bufferPool;
    std::deque<std::unique_ptr<OBJChunkJob>> m_jobs;
    std::atomic<uint64_t> m_pushed{0};
    std::atomic<uint64_t> m_claimed{0};
    bool m_noMoreJobs = false;
    std::condition_variable m_jobsAvailable;
    std::condition_variable m_jobFinished;
    std::mutex m_jobLock;
    std::mutex m_poolLock;
    std::mutex m_errorLock;
};

} // namespace Tev::SceneLoad
