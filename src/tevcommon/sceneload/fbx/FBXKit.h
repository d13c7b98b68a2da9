// The scene-file kit the FBX importer works with: a manager that owns one
// import's objects, an importer that reads a file with progress and abort, a
// triangulating geometry converter, and the resulting scene as plain data
// (nodes, meshes with layers of attribute elements, materials, cameras).
// Files are read by Assimp; where Assimp's model differs from what the
// importer relies on, this layer gives the importer's view (see FBXKit.cpp).
// Used by one thread at a time.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace Tev::SceneLoad::Kit {

using Vector2 = std::array<double, 2>;
using Vector4 = std::array<double, 4>;

// An affine matrix of 16 doubles stored column by column, applied to column
// vectors; rotations are Euler angles in degrees applied X, then Y, then Z.
struct AMatrix {
    std::array<double, 16> values{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    AMatrix() = default;
    AMatrix(const Vector4& translation, const Vector4& rotation, const Vector4& scaling);
    void setR(const Vector4& rotation);
    AMatrix operator*(const AMatrix& right) const;
    double at(int row, int column) const { return values[static_cast<std::size_t>(column * 4 + row)]; }
    double& at(int row, int column) { return values[static_cast<std::size_t>(column * 4 + row)]; }
};

enum class MappingMode { None = 0, ByControlPoint = 1, ByPolygonVertex = 2, ByPolygon = 3, ByEdge = 4, AllSame = 5 };
enum class ReferenceMode { Direct = 0, Index = 1, IndexToDirect = 2 };

// The texture layer element types, numbered as the importer's channel codes
// expect them.
enum TextureType {
    TextureDiffuse = 14,
    TextureEmissive = 16,
    TextureAmbient = 18,
    TextureSpecular = 20,
    TextureShininess = 22,
    TextureNormalMap = 23,
    TextureBump = 24,
    TextureTransparency = 25,
    TextureReflection = 27,
    TextureDisplacement = 29,
    TextureFirst = 14,
    TextureLast = 30
};

template <typename Value>
struct LayerElement {
    MappingMode mapping = MappingMode::ByControlPoint;
    ReferenceMode reference = ReferenceMode::Direct;
    std::vector<Value> direct;
    std::vector<int> index;
};
using VectorElement = LayerElement<Vector4>;
using UvElement = LayerElement<Vector2>;

// Material indices, one per polygon when mapped by polygon.
struct MaterialElement {
    MappingMode mapping = MappingMode::AllSame;
    std::vector<int> index;
};

struct Layer {
    std::shared_ptr<MaterialElement> materials;
    std::shared_ptr<VectorElement> normals;
    std::shared_ptr<VectorElement> tangents;
    std::shared_ptr<VectorElement> binormals;
    std::shared_ptr<VectorElement> colors;
    // The layer's UV elements and the texture types they serve.
    std::vector<std::shared_ptr<UvElement>> uvSets;
    std::set<int> uvTextureTypes;
};

struct Material {
    uint64_t uniqueId = 0;
    QByteArray name;
    bool lambertOrPhong = false;
    Vector4 diffuse{0, 0, 0, 0};
};

struct Camera {
    int projectionType = 0;
    Vector4 position{0, 0, 0, 0};
    Vector4 interestPosition{0, 0, 0, 0};
    Vector4 backgroundColor{0, 0, 0, 0};
    double focalLength = 0;
    double nearPlane = 0;
    double farPlane = 0;
    double apertureWidthInches = 0;
};

class Node;
class Scene;

class Mesh {
public:
    uint64_t uniqueId = 0;
    bool isPolygonMesh = true;
    std::vector<Vector4> controlPoints;
    std::vector<int> polygonVertices;
    // Position of each polygon's first corner in polygonVertices.
    std::vector<int> polygonStarts;
    std::vector<Layer> layers;
    Node* node = nullptr;

    int polygonCount() const { return static_cast<int>(polygonStarts.size()); }
    int polygonVertexCount() const { return static_cast<int>(polygonVertices.size()); }
    // The box of all control points as (minimum, maximum); zeros without any.
    std::pair<Vector4, Vector4> computeBBox() const;
};

class Node {
public:
    QByteArray name;
    AMatrix localTransform;
    Vector4 geometricTranslation{0, 0, 0, 0};
    Vector4 geometricRotation{0, 0, 0, 0};
    Vector4 geometricScaling{1, 1, 1, 0};
    Vector4 postRotation{0, 0, 0, 0};
    Mesh* geometry = nullptr;
    std::unique_ptr<Camera> camera;
    Node* target = nullptr;
    std::vector<const Material*> materials;
    std::vector<std::unique_ptr<Node>> children;
    Scene* scene = nullptr;

    Vector4 localTranslation() const;
};

// Which axis points where: an axis index (0 X, 1 Y, 2 Z) and a sign each.
struct AxisSystem {
    int upAxis = 1;
    int upSign = 1;
    int frontAxis = 2;
    int frontSign = 1;
    int coordAxis = 0;
    int coordSign = 1;

    static AxisSystem openGL() { return AxisSystem(); }
    bool operator==(const AxisSystem& other) const;
    bool operator!=(const AxisSystem& other) const { return !(*this == other); }
};

class Scene {
public:
    std::unique_ptr<Node> root;
    std::vector<std::unique_ptr<Mesh>> geometries;
    std::vector<std::unique_ptr<Material>> materials;
    AxisSystem axisSystem;
    double metresPerUnit = 1.0;
    // The application that last saved the file, when the file says.
    std::optional<QString> lastSavedVendor;

    // Turns the children of the root so that the scene is expressed in the
    // target axis system; geometry stays in its own coordinates.
    void convertAxisSystem(const AxisSystem& target);
    Node* findNodeByName(const QByteArray& name) const;
};

class Manager;
class ProgressForwarder;

class Importer {
public:
    // Percentage 0 to 100 and a status text; false aborts the import.
    using ProgressCallback = bool (*)(void* user, float percentage, const QString& status);

    explicit Importer(Manager& manager);
    ~Importer();
    Importer(const Importer&) = delete;
    Importer& operator=(const Importer&) = delete;

    void setProgressCallback(ProgressCallback callback, void* user);
    bool initialize(const QByteArray& utf8Path);
    const QString& status() const { return m_status; }
    bool isFBX() const { return m_isFBX; }
    void setBoolProp(const QByteArray& name, bool value);
    bool import(Scene& scene);

private:
    friend class ProgressForwarder;
    bool forwardProgress(float percentage);

    Manager& m_manager;
    std::unique_ptr<ProgressForwarder> m_forwarder;
    ProgressCallback m_callback = nullptr;
    void* m_user = nullptr;
    QString m_status;
    bool m_isFBX = false;
    bool m_aborted = false;
    bool m_read = false;
    QMap<QByteArray, bool> m_settings;
};

// Owns the reader and the scene data of one import.
class Manager {
public:
    static std::unique_ptr<Manager> create();
    ~Manager();
    Manager(const Manager&) = delete;
    Manager& operator=(const Manager&) = delete;

private:
    Manager();
    friend class Importer;
    friend bool triangulate(Manager& manager, Scene& scene);
    struct Reader;
    std::unique_ptr<Reader> m_reader;
};

// True when every polygon mesh of the scene now consists of triangles only.
// Assimp keeps what it read until post-processing, so the scene's nodes,
// meshes, materials and cameras are built here, from the triangulated data.
bool triangulate(Manager& manager, Scene& scene);

} // namespace Tev::SceneLoad::Kit
