// Hand-written graph packages for the graph-asset tests: filter graphs (an
// image input levelled from [0.1, 0.9] to [0.05, 0.95]) and material graphs (a
// uniform colour, optionally with a preset), written as ".vgr" text and
// cooked by the console cooker; and the asset library they are imported into.
#pragma once

#include "../simpleassets/SimpleAssetsTestKit.h"

#include <QString>
#include <QStringList>

namespace SorbexTest {

struct GraphRecipe {
    enum Kind { Filter, Material };
    Kind kind = Material;
    QString identifier;
    QString label;
    QString userTags;
    QString keywords;
    QString description;
    QString author;
    QString category;
    // A material's preset "Strong" setting its opacity input to 0.75.
    bool withPreset = false;
    // Nodes of the size the graph is asked for, not of 32 x 32.
    bool followsOutputSize = false;
};

QString packageText(const QString& packageIdentifier, const QList<GraphRecipe>& graphs);

// Writes the package next to `output` (as "<output>.src.vgr") and cooks it
// into `output`; false (with a test failure) when the cook fails.
bool cookPackage(const QString& packageIdentifier, const QList<GraphRecipe>& graphs, const QString& output);

// The asset library of SimpleAssetsTest with the engine-service types registered.
class GraphLibrary : public SimpleAssetsTest::ImageLibrary {
public:
    GraphLibrary();
};

} // namespace SorbexTest
