/*
 * Keeps one structurer per stage type in a function-local map and hands them out by name.
 * registerNodeStructurers() has to run before the first getStructurer(), which
 * Tree::updateStructures() calls with the type of each node. The map owns the structurers, and
 * callers get references only.
 */
#include "metacompositing/structure/TreeNodeStructurer.h"

#include "metacompositing/MetaCompositingLogger.h"
#include "metacompositing/structure/NodeStructurers.h"

#include "core/Exception.h"

#include <mutex>
#include <unordered_map>

namespace Tev::MetaCompositing {

namespace {

const char* const kTag = "TreeNodeStructurer";

// Destroyed at exit together with its structurers.
std::unordered_map<QString, std::unique_ptr<TreeNodeStructurer>>& registry()
{
    static std::unordered_map<QString, std::unique_ptr<TreeNodeStructurer>> structurers;
    return structurers;
}

} // namespace

TreeNodeStructurer::~TreeNodeStructurer() = default;

void registrerStructurer(const QString& name, std::unique_ptr<TreeNodeStructurer> structurer)
{
    auto& structurers = registry();
    // Checked by hand because emplace() on a taken name would keep the old structurer and drop the
    // new one without a word.
    if (structurers.count(name)) {
        Tev::Exception::throwMetaCompositingException<0>(
            metaCompositingLogger(), kTag,
            ("registrerStructurer(): Structurer already registered with name " + name).toStdString());
    }
    structurers.emplace(name, std::move(structurer));
}

const TreeNodeStructurer& getStructurer(const QString& name)
{
    const auto& structurers = registry();
    const auto found = structurers.find(name);
    if (found == structurers.end() || !found->second) {
        Tev::Exception::throwMetaCompositingException<1>(
            metaCompositingLogger(), kTag,
            ("getStructurer(): Structurer with name " + name + " not previouly registered.").toStdString());
    }
    // The reference is to the object behind the unique_ptr, so later registrations that rehash the
    // map do not invalidate it.
    return *found->second;
}

void registerNodeStructurers()
{
    static std::once_flag once;
    std::call_once(once, [] {
        registrerStructurer(QStringLiteral("blend"), std::make_unique<BlendNodeStructurer>());
        registrerStructurer(QStringLiteral("image"), std::make_unique<ImageNodeStructurer>());
        registrerStructurer(QStringLiteral("filter"), std::make_unique<FilterNodeStructurer>());
        registrerStructurer(QStringLiteral("material"), std::make_unique<MaterialNodeStructurer>());
    });
}

} // namespace Tev::MetaCompositing
