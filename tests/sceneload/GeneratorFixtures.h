// Reading generated scenes back in the tests: the mesh of an entity, its
// vertices and triangles, and comparisons of float vectors.
#pragma once

#include "scenegraph/Entity.h"
#include "scenegraph/Mesh.h"
#include "scenegraph/Scene.h"
#include "sceneload/primitives/ISceneGenerator.h"
#include "sceneload/LoadOptions.h"

#include <QByteArray>

#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace SceneLoadTest {

using Tev::SceneGraph::Float2;
using Tev::SceneGraph::Float3;

// The unit scale the built-in shapes carry: 0.01 in single precision.
inline double builtInUnitScale()
{
    return static_cast<double>(0.01f);
}

// The seven built-in primitives under their keys, as the resource layer
// configures them: cube, cylinder, hollow_box, inner_box, plane, plane_hires,
// sphere.
std::vector<std::pair<QByteArray, Tev::SceneLoad::ISceneGenerator::SPtr>> referencePrimitives();
Tev::SceneLoad::ISceneGenerator::SPtr referencePrimitive(const QByteArray& key);

// Options that compute nothing extra: no tangents.
inline Tev::SceneLoad::LoadOptions plainOptions()
{
    return Tev::SceneLoad::LoadOptions(Tev::SceneLoad::LoadOptions::All & ~Tev::SceneLoad::LoadOptions::ComputeTangents);
}

// The mesh the entity shows; fails the test when it shows none.
Tev::SceneGraph::Mesh::SPtr meshOf(const Tev::SceneGraph::Entity::SPtr& entity);
Tev::SceneGraph::Mesh::SPtr onlyMesh(const Tev::SceneGraph::Scene& scene);

const Float3& positionAt(const Tev::SceneGraph::Mesh& mesh, uint64_t vertex);
const Float3& normalAt(const Tev::SceneGraph::Mesh& mesh, uint64_t vertex);
const Float2& uvAt(const Tev::SceneGraph::Mesh& mesh, uint64_t vertex);
uint64_t triangleCount(const Tev::SceneGraph::Mesh& mesh);
const Tev::SceneGraph::Triangle& triangleAt(const Tev::SceneGraph::Mesh& mesh, uint64_t triangle);

::testing::AssertionResult near3(const Float3& actual, const Float3& expected, float tolerance = 1e-4f);
::testing::AssertionResult near2(const Float2& actual, const Float2& expected, float tolerance = 1e-6f);

// Every triangle (i, i+1, i+2) of consecutive own vertices, six per cell.
::testing::AssertionResult hasCellTriangles(const Tev::SceneGraph::Mesh& mesh);

} // namespace SceneLoadTest
