/*
 * Reads a model file through Assimp and rebuilds the result as the kit's own scene of nodes,
 * materials, geometries and cameras. The work is split over calls made in order:
 * Importer::initialize parses the file, import confirms that a scene was read, and triangulate
 * runs Assimp's triangulation and fills the Scene. Between these calls the parsed scene lives in
 * the Manager's Reader, which the Importer and triangulate share, so the Manager must outlive the
 * Importer. convertAxisSystem belongs after triangulate, because each rebuild sets the axis system
 * anew.
 */
#include "sceneload/fbx/FBXKit.h"

#include <assimp/Importer.hpp>
#include <assimp/ProgressHandler.hpp>
#include <assimp/config.h>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace Tev::SceneLoad::Kit {

namespace {

constexpr double kDegreesToRadians = 3.14159265358979323846 / 180.0;
// Assimp gives cameras a field of view, not a film back: a 36 mm gate is
// assumed and the focal length derived from the angle.
constexpr double kApertureWidthMm = 36.0;
constexpr double kMillimetresPerInch = 25.4;

// Builds the rotation for column vectors from X, Y and Z angles in degrees, with the matrix
// product written out entry by entry. For {0, 0, 90}, at(1, 0) is 1 and at(0, 1) is -1, so the X
// axis turns onto Y. The fourth row and column stay as the AMatrix default leaves them.
AMatrix rotationMatrix(const Vector4& degrees)
{
    const double rx = degrees[0] * kDegreesToRadians;
    const double ry = degrees[1] * kDegreesToRadians;
    const double rz = degrees[2] * kDegreesToRadians;
    const double cx = std::cos(rx), sx = std::sin(rx);
    const double cy = std::cos(ry), sy = std::sin(ry);
    const double cz = std::cos(rz), sz = std::sin(rz);
    // Rz * Ry * Rx: X is applied first.
    AMatrix m;
    m.at(0, 0) = cy * cz;
    m.at(0, 1) = cz * sx * sy - cx * sz;
    m.at(0, 2) = cx * cz * sy + sx * sz;
    m.at(1, 0) = cy * sz;
    m.at(1, 1) = cx * cz + sx * sy * sz;
    m.at(1, 2) = cx * sy * sz - cz * sx;
    m.at(2, 0) = -sy;
    m.at(2, 1) = cy * sx;
    m.at(2, 2) = cx * cy;
    return m;
}

// Both matrices are addressed by row, then column, so the entries copy over without a transpose
// and the translation stays in column 3, where localTranslation() reads it.
AMatrix fromAssimp(const aiMatrix4x4& source)
{
    AMatrix m;
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            m.at(row, column) = static_cast<double>(source[static_cast<unsigned>(row)][column]);
    return m;
}

// The Assimp texture types the importer files UV sets under.
int textureTypeOf(aiTextureType type)
{
    // 0 stands for a type without a counterpart here; textureTypesUsing() skips those.
    switch (type) {
    case aiTextureType_DIFFUSE:
        return TextureDiffuse;
    case aiTextureType_EMISSIVE:
        return TextureEmissive;
    case aiTextureType_AMBIENT:
        return TextureAmbient;
    case aiTextureType_SPECULAR:
        return TextureSpecular;
    case aiTextureType_SHININESS:
        return TextureShininess;
    case aiTextureType_NORMALS:
        return TextureNormalMap;
    case aiTextureType_HEIGHT:
        return TextureBump;
    case aiTextureType_OPACITY:
        return TextureTransparency;
    case aiTextureType_REFLECTION:
        return TextureReflection;
    case aiTextureType_DISPLACEMENT:
        return TextureDisplacement;
    default:
        return 0;
    }
}

template <typename T>
std::optional<T> metadataValue(const aiScene* scene, const char* key)
{
    // Assimp's Get fails when the key is absent or its stored type is not T; both cases, like
    // missing metadata, give an empty optional.
    T value{};
    if (scene->mMetaData && scene->mMetaData->Get(key, value))
        return value;
    return std::nullopt;
}

// Turns one Assimp scene into the kit's Scene. It holds both by reference, so they must outlive
// the builder; the target owns what is built, and nodes point to meshes and materials with raw
// pointers.
class SceneBuilder {
public:
    SceneBuilder(const aiScene& source, Scene& target, bool fbx) : m_source(source), m_target(target), m_fbx(fbx) {}

    void build()
    {
        // Old contents go first, so a Scene can be filled again; pointers into its former nodes,
        // meshes and materials are invalid afterwards.
        m_target.root.reset();
        m_target.geometries.clear();
        m_target.materials.clear();
        buildGlobals();
        // Materials come before nodes: attachGeometry() looks them up by their Assimp index, so
        // position i must hold material i.
        for (unsigned i = 0; i < m_source.mNumMaterials; ++i)
            m_target.materials.push_back(buildMaterial(*m_source.mMaterials[i], i));
        if (m_source.mRootNode)
            m_target.root = buildNode(*m_source.mRootNode, 0);
    }

private:
    void buildGlobals()
    {
        m_target.axisSystem = AxisSystem::openGL();
        m_target.metresPerUnit = 1.0;
        m_target.lastSavedVendor.reset();
        if (!m_fbx)
            return; // the other readers already deliver Y-up scenes in their units
        // The FBX reader leaves the file's axes and unit in the metadata.
        const auto up = metadataValue<int32_t>(&m_source, "UpAxis");
        const auto upSign = metadataValue<int32_t>(&m_source, "UpAxisSign");
        const auto front = metadataValue<int32_t>(&m_source, "FrontAxis");
        const auto frontSign = metadataValue<int32_t>(&m_source, "FrontAxisSign");
        const auto coord = metadataValue<int32_t>(&m_source, "CoordAxis");
        const auto coordSign = metadataValue<int32_t>(&m_source, "CoordAxisSign");
        if (up && upSign && front && frontSign && coord && coordSign) {
            // The three axes must be a permutation of 0, 1 and 2, since basisRows() uses them as
            // array indices. Up 1, front 2, coord 0 passes; up 1, front 1, coord 0 makes the set
            // {0, 1} and keeps the default system.
            const std::set<int32_t> axes{*up, *front, *coord};
            const auto validSign = [](int32_t sign) { return sign == 1 || sign == -1; };
            if (axes == std::set<int32_t>{0, 1, 2} && validSign(*upSign) && validSign(*frontSign) && validSign(*coordSign))
                m_target.axisSystem = AxisSystem{*up, *upSign, *front, *frontSign, *coord, *coordSign};
        }
        // Centimetres per unit in the file.
        // Stored as a float by Assimp's FBX reader; read a double as well.
        std::optional<double> factor;
        if (const auto single = metadataValue<float>(&m_source, "UnitScaleFactor"))
            factor = static_cast<double>(*single);
        else
            factor = metadataValue<double>(&m_source, "UnitScaleFactor");
        // A factor of 1 gives 0.01 metres per unit and 2.54 gives 0.0254. A missing, zero,
        // negative or non-finite factor is treated as centimetres.
        if (factor && std::isfinite(*factor) && *factor > 0)
            m_target.metresPerUnit = *factor / 100.0;
        else
            m_target.metresPerUnit = 0.01;
        const auto generator = metadataValue<aiString>(&m_source, "SourceAsset_Generator");
        if (generator)
            m_target.lastSavedVendor = QString::fromUtf8(generator->C_Str());
    }

    std::unique_ptr<Material> buildMaterial(const aiMaterial& source, unsigned index)
    {
        auto material = std::make_unique<Material>();
        material->uniqueId = index + 1;
        aiString name;
        if (source.Get(AI_MATKEY_NAME, name) == AI_SUCCESS)
            material->name = QByteArray(name.C_Str());
        aiColor3D diffuse;
        if (source.Get(AI_MATKEY_COLOR_DIFFUSE, diffuse) == AI_SUCCESS) {
            material->lambertOrPhong = true;
            material->diffuse = {diffuse.r, diffuse.g, diffuse.b, 1.0};
        }
        return material;
    }

    std::unique_ptr<Node> buildNode(const aiNode& source, int depth)
    {
        auto node = std::make_unique<Node>();
        node->scene = &m_target;
        node->name = QByteArray(source.mName.C_Str());
        node->localTransform = fromAssimp(source.mTransformation);
        attachGeometry(*node, source);
        attachCamera(*node);
        // Assimp's node trees have no depth limit of their own.
        if (depth < 1000) {
            // The limit bounds the recursion: a node at depth 1000 is still built, but its
            // children are left out.
            for (unsigned i = 0; i < source.mNumChildren; ++i) {
                if (source.mChildren[i])
                    node->children.push_back(buildNode(*source.mChildren[i], depth + 1));
            }
        }
        return node;
    }

    // Assimp splits a node's geometry per material: the node's meshes make one
    // geometry with a material index per polygon, shared by every node that
    // lists the same meshes.
    void attachGeometry(Node& node, const aiNode& source)
    {
        // Mesh indices that are out of range or lead to null are skipped. The remaining list, in
        // its order, is the key for sharing, so {3, 4} and {4, 3} make two geometries.
        std::vector<unsigned> meshIndices;
        for (unsigned i = 0; i < source.mNumMeshes; ++i) {
            if (source.mMeshes[i] < m_source.mNumMeshes && m_source.mMeshes[source.mMeshes[i]])
                meshIndices.push_back(source.mMeshes[i]);
        }
        if (meshIndices.empty())
            return;
        std::vector<const aiMesh*> parts;
        std::set<unsigned> materialIndices;
        for (unsigned index : meshIndices) {
            parts.push_back(m_source.mMeshes[index]);
            if (m_source.mMeshes[index]->mMaterialIndex < m_target.materials.size())
                materialIndices.insert(m_source.mMeshes[index]->mMaterialIndex);
        }
        // Done before the lookup so that a node sharing a geometry gets its material list too. The
        // set is sorted and buildMesh() receives it in the same order, so its material slots index
        // this list: materials 5 and 2 become slots 1 and 0.
        for (unsigned index : materialIndices)
            node.materials.push_back(m_target.materials[index].get());

        auto found = m_geometries.find(meshIndices);
        if (found != m_geometries.end()) {
            node.geometry = found->second;
            return;
        }
        auto mesh = buildMesh(parts, std::vector<unsigned>(materialIndices.begin(), materialIndices.end()));
        mesh->uniqueId = m_target.geometries.size() + 1;
        // A shared mesh points back at the first node that used it.
        mesh->node = &node;
        node.geometry = mesh.get();
        m_geometries.emplace(meshIndices, mesh.get());
        m_target.geometries.push_back(std::move(mesh));
    }

    // Appends the parts' vertices one after another, without merging equal ones, and shifts their
    // face indices to match.
    std::unique_ptr<Mesh> buildMesh(const std::vector<const aiMesh*>& parts, const std::vector<unsigned>& materials)
    {
        auto mesh = std::make_unique<Mesh>();
        const auto all = [&parts](auto test) { return std::all_of(parts.begin(), parts.end(), test); };
        // An attribute is kept only when every part has it: values are stored per control point,
        // so a part without them would shift the values of the parts after it.
        const bool normals = all([](const aiMesh* m) { return m->HasNormals(); });
        const bool tangents = all([](const aiMesh* m) { return m->HasTangentsAndBitangents(); });
        const bool colors = all([](const aiMesh* m) { return m->HasVertexColors(0); });

        Layer base;
        auto materialElement = std::make_shared<MaterialElement>();
        materialElement->mapping = materials.size() > 1 ? MappingMode::ByPolygon : MappingMode::AllSame;
        base.materials = materialElement;
        const auto vectorElement = [] { return std::make_shared<VectorElement>(); };
        if (normals)
            base.normals = vectorElement();
        if (tangents) {
            base.tangents = vectorElement();
            base.binormals = vectorElement();
        }
        if (colors)
            base.colors = vectorElement();
        // The copy in layers[0] shares its elements with base, so values pushed through base below
        // land in the layer as well.
        std::vector<Layer> layers{base};

        // One layer per UV channel that every part has.
        for (unsigned channel = 0; channel < AI_MAX_NUMBER_OF_TEXTURECOORDS; ++channel) {
            if (!all([channel](const aiMesh* m) { return m->HasTextureCoords(channel); }))
                continue;
            // A layer's position is its channel number. If the parts all have channels 0 and 2 but
            // not 1, layers[1] stays without a UV set and the vertex loop skips it.
            if (layers.size() <= channel)
                layers.resize(channel + 1);
            Layer& layer = layers[channel];
            layer.uvSets.push_back(std::make_shared<UvElement>());
            layer.uvTextureTypes = textureTypesUsing(parts, channel);
        }

        bool anyPolygon = false;
        for (const aiMesh* part : parts) {
            // Taken before this part's vertices are added: after a first part of 4 vertices, index
            // 2 of the second part becomes control point 6.
            const auto offset = static_cast<int>(mesh->controlPoints.size());
            const int materialSlot = static_cast<int>(
                std::find(materials.begin(), materials.end(), part->mMaterialIndex) - materials.begin());
            for (unsigned v = 0; v < part->mNumVertices; ++v) {
                const aiVector3D& p = part->mVertices[v];
                mesh->controlPoints.push_back({p.x, p.y, p.z, 0.0});
                if (base.normals) {
                    const aiVector3D& n = part->mNormals[v];
                    base.normals->direct.push_back({n.x, n.y, n.z, 0.0});
                }
                if (base.tangents) {
                    const aiVector3D& t = part->mTangents[v];
                    const aiVector3D& b = part->mBitangents[v];
                    base.tangents->direct.push_back({t.x, t.y, t.z, 1.0});
                    base.binormals->direct.push_back({b.x, b.y, b.z, 1.0});
                }
                if (base.colors) {
                    const aiColor4D& c = part->mColors[0][v];
                    base.colors->direct.push_back({c.r, c.g, c.b, c.a});
                }
                for (std::size_t channel = 0; channel < layers.size(); ++channel) {
                    if (layers[channel].uvSets.empty())
                        continue;
                    const aiVector3D& uv = part->mTextureCoords[channel][v];
                    layers[channel].uvSets.front()->direct.push_back({uv.x, uv.y});
                }
            }
            // Points and lines are no polygons: the kit drops them from meshes.
            for (unsigned f = 0; f < part->mNumFaces; ++f) {
                const aiFace& face = part->mFaces[f];
                if (face.mNumIndices < 3)
                    continue;
                anyPolygon = true;
                // The start is recorded before the corners are added, so two triangles followed by
                // a quad give starts 0, 3 and 6; a polygon ends where the next begins.
                mesh->polygonStarts.push_back(static_cast<int>(mesh->polygonVertices.size()));
                for (unsigned c = 0; c < face.mNumIndices; ++c)
                    mesh->polygonVertices.push_back(offset + static_cast<int>(face.mIndices[c]));
                materialElement->index.push_back(materialSlot);
            }
        }
        if (materialElement->mapping != MappingMode::ByPolygon)
            materialElement->index.clear();
        // Attributes come per vertex of the parts, that is per control point.
        mesh->layers = std::move(layers);
        // False for a mesh of only points and lines, whose control points are kept all the same.
        mesh->isPolygonMesh = anyPolygon;
        return mesh;
    }

    // The texture types of the parts' materials whose textures read this UV
    // channel; a channel no texture names serves the diffuse colour.
    std::set<int> textureTypesUsing(const std::vector<const aiMesh*>& parts, unsigned channel) const
    {
        std::set<int> types;
        for (const aiMesh* part : parts) {
            if (part->mMaterialIndex >= m_source.mNumMaterials)
                continue;
            const aiMaterial* material = m_source.mMaterials[part->mMaterialIndex];
            for (int t = aiTextureType_NONE + 1; t <= aiTextureType_UNKNOWN; ++t) {
                const auto assimpType = static_cast<aiTextureType>(t);
                const int kitType = textureTypeOf(assimpType);
                if (kitType == 0)
                    continue;
                for (unsigned i = 0; i < material->GetTextureCount(assimpType); ++i) {
                    // A texture without a UV source, or with a negative one, counts as reading
                    // channel 0.
                    int source = 0;
                    if (material->Get(AI_MATKEY_UVWSRC(assimpType, i), source) != AI_SUCCESS || source < 0)
                        source = 0;
                    if (static_cast<unsigned>(source) == channel)
                        types.insert(kitType);
                }
            }
        }
        if (types.empty())
            types.insert(TextureDiffuse);
        return types;
    }

    void attachCamera(Node& node)
    {
        // Assimp ties a camera to a node by name; the first camera with the node's name is taken
        // and later ones are ignored.
        for (unsigned i = 0; i < m_source.mNumCameras; ++i) {
            const aiCamera* source = m_source.mCameras[i];
            if (!source || QByteArray(source->mName.C_Str()) != node.name)
                continue;
            auto camera = std::make_unique<Camera>();
            camera->projectionType = source->mOrthographicWidth > 0.f ? 1 : 0;
            camera->position = {source->mPosition.x, source->mPosition.y, source->mPosition.z, 0.0};
            // Assimp gives a viewing direction; the point of interest lies one
            // direction length ahead of the camera.
            camera->interestPosition = {source->mPosition.x + source->mLookAt.x, source->mPosition.y + source->mLookAt.y,
                                        source->mPosition.z + source->mLookAt.z, 0.0};
            camera->nearPlane = source->mClipPlaneNear;
            camera->farPlane = source->mClipPlaneFar;
            camera->apertureWidthInches = kApertureWidthMm / kMillimetresPerInch;
            // mHorizontalFOV is the half angle.
            const double halfAngle = source->mHorizontalFOV;
            const double tangent = std::tan(halfAngle);
            // Half the gate over the tangent of the half angle: 45 degrees gives 18 / 1 = 18 mm. A
            // zero or negative angle gives 0, which avoids dividing by zero.
            camera->focalLength = (halfAngle > 0 && std::isfinite(tangent) && tangent > 0)
                ? (kApertureWidthMm / 2.0) / tangent
                : 0.0;
            node.camera = std::move(camera);
            return;
        }
    }

    const aiScene& m_source;
    Scene& m_target;
    bool m_fbx;
    std::map<std::vector<unsigned>, Mesh*> m_geometries;
};

// Depth-first search that tests a node before its children, so among equal names the first in tree
// order is returned. The result stays owned by the tree.
Node* findNode(Node* node, const QByteArray& name)
{
    if (!node)
        return nullptr;
    if (node->name == name)
        return node;
    for (const auto& child : node->children) {
        if (Node* found = findNode(child.get(), name))
            return found;
    }
    return nullptr;
}

// The rotation taking an axis system's right, up and front vectors to the
// unit X, Y and Z axes.
std::array<std::array<double, 3>, 3> basisRows(const AxisSystem& system)
{
    // Each row holds one signed axis. Coord axis 0, up axis 2 and front axis 1, the last with sign
    // -1, give the rows (1, 0, 0), (0, 0, 1) and (0, -1, 0). The axes must lie in 0 to 2.
    std::array<std::array<double, 3>, 3> rows{};
    rows[0][static_cast<std::size_t>(system.coordAxis)] = system.coordSign;
    rows[1][static_cast<std::size_t>(system.upAxis)] = system.upSign;
    rows[2][static_cast<std::size_t>(system.frontAxis)] = system.frontSign;
    return rows;
}

// Assimp 5.2 crashes on an ASCII FBX file whose embedded media (the base64
// strings of a "Content:" property) hold a character outside the base64
// alphabet, or padding before the end. Such files are refused up front.
bool embeddedContentIsSound(const QByteArray& text)
{
    static const QByteArray key("Content:");
    const auto isBase64 = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    };
    for (int at = text.indexOf(key); at >= 0; at = text.indexOf(key, at + 1)) {
        int i = at + key.size();
        while (i < text.size()) {
            const char c = text[i];
            // A property may hold several strings, parted by commas and white space; another
            // character ends the list.
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',') {
                ++i;
                continue;
            }
            if (c != '"')
                break;
            const int end = text.indexOf('"', i + 1);
            if (end < 0)
                return true; // an unterminated string is the tokenizer's own error
            int padding = 0;
            for (int k = i + 1; k < end; ++k) {
                const char d = text[k];
                // Padding is accepted only in the last two places, and nothing but padding may
                // follow it: AAA= passes, AA=A fails at the last A, and A=== fails at its first
                // equals sign.
                if (d == '=' && end - k <= 2) {
                    ++padding;
                    continue;
                }
                if (padding > 0 || !isBase64(d))
                    return false;
            }
            i = end + 1;
        }
    }
    return true;
}

// The check above for files that are FBX text, not binary.
bool asciiFbxIsReadable(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return true; // Assimp reports the missing file itself
    const QByteArray content = file.readAll();
    if (content.startsWith("Kaydara FBX Binary"))
        return true;
    return embeddedContentIsSound(content);
}

} // namespace

AMatrix::AMatrix(const Vector4& translation, const Vector4& rotation, const Vector4& scaling)
{
    *this = rotationMatrix(rotation);
    // Scaling the columns of the rotation and then setting column 3 gives translation * rotation *
    // scaling. With scaling {2, 1, 1}, 90 degrees about Z and translation {5, 0, 0}, the point (1,
    // 0, 0) goes to (2, 0, 0), then (0, 2, 0) and finally (5, 2, 0).
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column)
            at(row, column) *= scaling[static_cast<std::size_t>(column)];
        at(row, 3) = translation[static_cast<std::size_t>(row)];
    }
}

void AMatrix::setR(const Vector4& rotation)
{
    // The whole 3x3 block is overwritten, so scaling held in it is lost, while the translation in
    // column 3 stays.
    const AMatrix r = rotationMatrix(rotation);
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            at(row, column) = r.at(row, column);
}

// With column vectors the right operand acts first.
AMatrix AMatrix::operator*(const AMatrix& right) const
{
    AMatrix result;
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            double sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += at(row, k) * right.at(k, column);
            result.at(row, column) = sum;
        }
    }
    return result;
}

std::pair<Vector4, Vector4> Mesh::computeBBox() const
{
    // A mesh without points gets a box of zero size at the origin; front() below needs at least
    // one point.
    if (controlPoints.empty())
        return {Vector4{0, 0, 0, 0}, Vector4{0, 0, 0, 0}};
    Vector4 minimum = controlPoints.front();
    Vector4 maximum = controlPoints.front();
    for (const Vector4& point : controlPoints) {
        for (std::size_t axis = 0; axis < 3; ++axis) {
            minimum[axis] = std::min(minimum[axis], point[axis]);
            maximum[axis] = std::max(maximum[axis], point[axis]);
        }
    }
    return {minimum, maximum};
}

Vector4 Node::localTranslation() const
{
    return {localTransform.at(0, 3), localTransform.at(1, 3), localTransform.at(2, 3), 0.0};
}

bool AxisSystem::operator==(const AxisSystem& other) const
{
    return upAxis == other.upAxis && upSign == other.upSign && frontAxis == other.frontAxis &&
        frontSign == other.frontSign && coordAxis == other.coordAxis && coordSign == other.coordSign;
}

// Changes only the transforms directly below the root: deeper nodes follow through their parents,
// and the root's own transform and the control points stay as they are. Without a root nothing
// changes, not even axisSystem.
void Scene::convertAxisSystem(const AxisSystem& target)
{
    if (!root || axisSystem == target)
        return;
    // conversion = targetBasis^T * sourceBasis
    const auto source = basisRows(axisSystem);
    const auto wanted = basisRows(target);
    AMatrix conversion;
    for (std::size_t row = 0; row < 3; ++row) {
        for (std::size_t column = 0; column < 3; ++column) {
            // Reading wanted as [k][row] transposes it, and for signed axis rows the transpose is
            // the inverse. Going from coord 0, up 2, front 1 (sign -1) to coord 0, up 1, front 2,
            // the up vector (0, 0, 1) becomes (0, 1, 0).
            double sum = 0;
            for (std::size_t k = 0; k < 3; ++k)
                sum += wanted[k][row] * source[k][column];
            conversion.at(static_cast<int>(row), static_cast<int>(column)) = sum;
        }
    }
    for (auto& child : root->children)
        child->localTransform = conversion * child->localTransform;
    axisSystem = target;
}

Node* Scene::findNodeByName(const QByteArray& name) const
{
    return findNode(root.get(), name);
}

// The state kept between reading and triangulating. The importer owns the parsed Assimp scene; fbx
// is set by Importer::initialize() and tells SceneBuilder whether to read the axis and unit
// metadata.
struct Manager::Reader {
    Assimp::Importer importer;
    bool fbx = false;
};

// Carries Assimp's progress reports to the Importer; returning false from Update asks Assimp to
// stop reading.
class ProgressForwarder : public Assimp::ProgressHandler {
public:
    explicit ProgressForwarder(Importer& importer) : m_importer(importer) {}
    bool Update(float percentage) override { return m_importer.forwardProgress(percentage); }

private:
    Importer& m_importer;
};

// Constructor and destructor are defined where Reader is complete, as unique_ptr needs for
// creating and deleting it.
Manager::Manager() : m_reader(std::make_unique<Reader>()) {}

Manager::~Manager() = default;

std::unique_ptr<Manager> Manager::create()
{
    return std::unique_ptr<Manager>(new Manager);
}

Importer::Importer(Manager& manager) : m_manager(manager) {}

Importer::~Importer()
{
    // Assimp does not own the handler it is given: take it back before it goes.
    if (m_forwarder)
        m_manager.m_reader->importer.SetProgressHandler(nullptr);
}

// The handler is registered once; later calls only swap the callback and its user pointer. To
// follow the reading, this has to be called before initialize().
void Importer::setProgressCallback(ProgressCallback callback, void* user)
{
    m_callback = callback;
    m_user = user;
    if (!m_forwarder) {
        m_forwarder = std::make_unique<ProgressForwarder>(*this);
        m_manager.m_reader->importer.SetProgressHandler(m_forwarder.get());
    }
}

// Assimp reports a fraction, negative when unknown: 0.25 reaches the callback as 25 and -1 as 0.
// Once the callback returns false the abort sticks, and later updates are refused without asking
// again.
bool Importer::forwardProgress(float percentage)
{
    if (m_aborted)
        return false;
    if (!m_callback)
        return true;
    const float clamped = std::clamp(percentage < 0.f ? 0.f : percentage, 0.f, 1.f);
    if (!m_callback(m_user, clamped * 100.f, QString()))
        m_aborted = true;
    return !m_aborted;
}

// Assimp parses a file in one step, so the reading happens here and import
// hands over what was read. The FBX reader's options that the importer sets
// afterwards (materials, textures, links, shapes, lights, animation, global
// settings) are all on in Assimp from the start.
bool Importer::initialize(const QByteArray& utf8Path)
{
    Manager::Reader& reader = *m_manager.m_reader;
    m_isFBX = QFileInfo(QString::fromUtf8(utf8Path)).suffix().compare(QLatin1String("fbx"), Qt::CaseInsensitive) == 0;
    reader.fbx = m_isFBX;
    if (m_isFBX && !asciiFbxIsReadable(QString::fromUtf8(utf8Path))) {
        m_status = QStringLiteral("FBX: damaged embedded content");
        return false;
    }
    // One entity per node of the file: no helper nodes for pivots.
    reader.importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_PRESERVE_PIVOTS, false);
    // Only validation runs here; polygons keep their corner counts until triangulate(). The
    // returned scene belongs to the Assimp importer.
    const aiScene* scene = reader.importer.ReadFile(utf8Path.constData(), aiProcess_ValidateDataStructure);
    // Tested before the scene pointer, so that a cancelled reading neither counts as an error nor
    // leaves a scene behind; m_read is not set here, and import() returns false.
    if (m_aborted) {
        reader.importer.FreeScene();
        return true; // a cancellation is no reading error: import reports it
    }
    if (!scene) {
        m_status = QString::fromUtf8(reader.importer.GetErrorString());
        if (m_status.isEmpty())
            m_status = QStringLiteral("The file cannot be read");
        return false;
    }
    m_read = true;
    return true;
}

// The value is recorded under its name and not passed on to Assimp.
void Importer::setBoolProp(const QByteArray& name, bool value)
{
    m_settings.insert(name, value);
}

// The Scene argument is not touched; triangulate() fills it. The result is false after a failed or
// cancelled reading.
bool Importer::import(Scene&)
{
    return m_read && !m_aborted && m_manager.m_reader->importer.GetScene();
}

bool triangulate(Manager& manager, Scene& scene)
{
    Manager::Reader& reader = *manager.m_reader;
    if (!reader.importer.GetScene())
        return false;
    const aiScene* triangulated = reader.importer.ApplyPostProcessing(aiProcess_Triangulate);
    if (!triangulated)
        return false;
    SceneBuilder(*triangulated, scene, reader.fbx).build();
    // Checks that only triangles are left. The last polygon ends at the total corner count: starts
    // 0 and 3 with 7 corners give lengths 3 and 4, hence false. The Scene is already filled by
    // then.
    for (const auto& mesh : scene.geometries) {
        const int count = mesh->polygonCount();
        for (int p = 0; p < count; ++p) {
            const int end = p + 1 < count ? mesh->polygonStarts[static_cast<std::size_t>(p + 1)]
                                          : mesh->polygonVertexCount();
            if (end - mesh->polygonStarts[static_cast<std::size_t>(p)] != 3)
                return false;
        }
    }
    return true;
}

} // namespace Tev::SceneLoad::Kit
