// Packages written in a test's folder, cooked by the console cooker run as a
// child process, then read through the graph linker library into a package
// description and rendered through the framework's renderer bound to the
// OpenGL engine library, on a host thread holding a headless llvmpipe context.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Nimbra {
class GraphInstance;
}

namespace CookRenderTest {

struct ProgramRun {
    int exitCode = -1;
    QByteArray err;
};

// Runs `program` with `arguments` in `folder`, without a display.
ProgramRun runProgram(const QString& program, const QStringList& arguments, const QString& folder);

// cruccooker <package> <name> <output> in the package's folder.
ProgramRun cook(const QString& package, const QString& name, const QString& output);

// Writes `text` as "user.vgr" in `folder` and cooks it: the archive's bytes,
// or empty with what failed in `error`.
QByteArray cookText(const QString& folder, const QString& text, std::string& error);

// A package of one graph "user" whose output "out0" shows the first output
// (uid 7011) of `node`, a compositing node of uid 7010.
QString singleOutputPackage(const QString& node);

// Function-graph nodes as a package writes them: a node with what it holds
// inside, its constant value, and its connections as identifier, node uid
// pairs.
QString functionNode(int uid, const char* function, int type, const QString& inside);
QString functionData(const char* function, const QString& value);
QString functionConnections(const QStringList& pairs);

struct Rendered {
    // Empty on success, else what failed.
    std::string error;
    // RGBA8 pixels of each output of the first graph, in output order.
    std::vector<std::vector<std::uint8_t>> outputs;
    std::uint32_t assemblyUid = 0;
};

// Links and renders every output of the archive's first graph once.
Rendered render(const QByteArray& archive);

// Sets the inputs of the first graph's instance before a render: false when
// an input it needs is missing.
using InputStep = std::function<bool(Nimbra::GraphInstance&)>;

// One render of the first graph per step, each after its step ran on the
// same instance and renderer; the outputs of every render in order.
std::vector<Rendered> renderSteps(const QByteArray& archive, const std::vector<InputStep>& steps);

// The largest difference between RGBA8 pixels and a reference in 0..1.
float worstDifference(const std::vector<std::uint8_t>& rgba, unsigned side,
                      const std::function<std::array<float, 4>(unsigned, unsigned)>& reference);

// One 8-bit step plus rounding.
constexpr float kPixelTolerance = 1.0f / 255.0f + 1e-5f;

} // namespace CookRenderTest
