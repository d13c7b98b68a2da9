// Loading a large generated OBJ file through the loader manager with one and
// with sixteen parsing threads, each timed against the independent reader's
// import of the same file (triangulated, identical vertices joined) in the
// same run. Usage: bench_sceneload_obj [size in MB, default 200] [runs, default 3]
#include "scenegraph/Scene.h"
#include "sceneload/LoadOptions.h"
#include "sceneload/obj/OBJReader.h"
#include "sceneload/loaders/SceneLoaderManager.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

namespace {

// Objects of groups and materials, each with its positions, texture
// coordinates and normals, and faces that mix triangles and quads.
bool writeFile(const QString& path, qint64 targetBytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Positions, texture coordinates and normals all get this many entries per object, because
    // each face corner uses one number for all three lists.
    const int perObject = 20000;
    QByteArray block;
    qint64 written = 0;
    // The size is tested only between whole objects, so the file ends up to one object larger than
    // asked.
    for (int object = 0; written < targetBytes; ++object) {
        block.clear();
        block += "o object" + QByteArray::number(object) + "\n";
        for (int i = 0; i < perObject; ++i) {
            // The x value keeps rising across objects, so no position repeats in the file: the
            // first vertex of object 1 has x = 20.000.
            const double a = (object * perObject + i) * 0.001;
            block += "v " + QByteArray::number(a, 'f', 6) + " " + QByteArray::number(i * 0.01, 'f', 5) + " " +
                     QByteArray::number(object * 0.5, 'f', 4) + "\n";
        }
        // Texture coordinates form rows of 1000: i = 12345 gives u = 0.3450 and v = 0.6000.
        for (int i = 0; i < perObject; ++i)
            block += "vt " + QByteArray::number((i % 1000) * 0.001, 'f', 4) + " " +
                     QByteArray::number((i / 1000) * 0.05, 'f', 4) + "\n";
        for (int i = 0; i < perObject; ++i)
            block += "vn 0 " + QByteArray::number((i % 7) * 0.1, 'f', 2) + " 1\n";
        // OBJ indices count through the whole file and start at 1, hence the base here and the + 1
        // in `corner`. The first corner of object 2 is 40001.
        const int base = object * perObject;
        for (int g = 0; g < 4; ++g) {
            block += "g group" + QByteArray::number(g) + "\nusemtl material" + QByteArray::number((object + g) % 8) +
                     "\n";
            // Each group uses its own quarter of the object's vertices. The bound leaves room for
            // f + 4: group 1 starts at 5000, its last f is 9994, and the highest vertex it touches
            // is 9998.
            for (int f = g * perObject / 4; f < (g + 1) * perObject / 4 - 4; f += 2) {
                auto corner = [&](int k) {
                    const QByteArray n = QByteArray::number(base + k + 1);
                    return n + "/" + n + "/" + n;
                };
                block += "f " + corner(f) + " " + corner(f + 1) + " " + corner(f + 3) + " " + corner(f + 2) + "\n";
                block += "f " + corner(f + 2) + " " + corner(f + 3) + " " + corner(f + 4) + "\n";
            }
        }
        if (file.write(block) != block.size())
            return false;
        written += block.size();
    }
    return true;
}

double bestSeconds(int runs, const std::function<bool()>& work)
{
    // The start value only has to exceed any real time. `runs` must be at least 1, or it would be
    // returned as the result; `main` clamps it.
    double best = 1e30;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        if (!work()) {
            std::fprintf(stderr, "load failed\n");
            std::exit(1);
        }
        // The minimum is kept because other load on the machine can only lengthen a run.
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const qint64 megabytes = argc > 1 ? std::atoll(argv[1]) : 200;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.obj"));
    // Megabytes are decimal here, so the default asks for 200,000,000 bytes.
    if (!dir.isValid() || !writeFile(path, megabytes * 1000 * 1000)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return 1;
    }
    std::printf("file: %lld MB\n", static_cast<long long>(QFile(path).size() / 1000000));

    // The importer owns the scene it returns and dies inside the lambda, so freeing the scene is
    // part of the measured time. The loader's scene below is also released before its lambda
    // returns.
    const double reference = bestSeconds(runs, [&] {
        Assimp::Importer importer;
        return importer.ReadFile(path.toStdString(), aiProcess_Triangulate | aiProcess_JoinIdenticalVertices) !=
               nullptr;
    });
    std::printf("independent reader:  %8.3f s\n", reference);
    for (int workers : {1, 16}) {
        Tev::SceneLoad::OBJReader::setWorkerCount(workers);
        const double ours = bestSeconds(runs, [&] {
            QFile file(path);
            const Tev::SceneLoad::LoadOptions options(Tev::SceneLoad::LoadOptions::Normals |
                                                      Tev::SceneLoad::LoadOptions::UVs |
                                                      Tev::SceneLoad::LoadOptions::Colors);
            std::unique_ptr<Tev::SceneGraph::Scene> scene(
                Tev::SceneLoad::SceneLoaderManager::load(&file, "obj", options, nullptr));
            return scene != nullptr;
        });
        // A ratio below 1 means the loader manager was faster: 2 s against 4 s prints 0.500.
        std::printf("%2d worker(s):        %8.3f s   ratio to the independent reader %.3f\n", workers, ours,
                    ours / reference);
    }
    return 0;
}
