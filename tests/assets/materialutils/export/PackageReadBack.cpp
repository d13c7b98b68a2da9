/*
 * Loads a package file into a plain summary that tests can compare without touching the package
 * classes. The function owns the loaded object until it returns, so the strings and numbers are
 * copied out of it first. The first content entry is taken as the graph; its nodes are grouped by
 * filter name and its outputs listed in package order. A file that does not load, or whose first
 * entry is no graph, comes back with loaded still false.
 */
#include "PackageReadBack.h"

#include "vgrdata/content/CompNode.h"
#include "vgrdata/content/Graph.h"
#include "vgrdata/content/Package.h"
#include "vgrdata/content/Resource.h"
#include "vgrdatacontrol/packages/PackagesListManager.h"

#include <memory>

namespace MaterialUtilsTest {

namespace Content = Tev::VGRData::Content;

ReadBackPackage readBackPackage(const QString& path)
{
    ReadBackPackage result;
    int failed = 0;
    int flags = 0;
    const auto reread =
        Tev::VGRDataControl::PackagesListManager::load(path, &failed, nullptr, {}, nullptr, nullptr, nullptr, flags);
    if (!reread)
        return result;
    // Read, never listed: the caller owns it.
    const std::unique_ptr<Content::Package> owned(reread.get());
    // Counted before the graph is looked for, so the number is filled in even when loaded stays
    // false.
    for (std::size_t index = 0; index < reread->content.count(); ++index) {
        if (dynamic_cast<Content::Resource*>(reread->content.at(index)))
            ++result.resources;
    }
    auto* graph = reread->content.count() > 0 ? dynamic_cast<Content::Graph*>(reread->content.at(0)) : nullptr;
    if (!graph)
        return result;
    result.loaded = true;
    result.graphIdentifier = graph->identifier().value();
    for (std::size_t index = 0; index < graph->compNodes.count(); ++index) {
        const Content::CompNode* node = graph->compNodes.elementAt(index);
        const Content::CompFilter* filter = node->compImplementation.compFilter();
        // A node without a filter goes under "output", so in the bitmap branch below the filter
        // pointer is never null.
        const std::string kind = filter ? filter->filter.value() : std::string("output");
        result.rows[kind].push_back(node->layout.gpos.value()[1]);
        if (kind == "bitmap") {
            for (std::size_t p = 0; p < filter->parameters.count(); ++p) {
                if (filter->parameters.elementAt(p)->name.value() == "format")
                    ++result.highPrecisionBitmaps;
            }
        }
    }
    for (std::size_t index = 0; index < graph->graphOutputs.count(); ++index) {
        const Content::GraphOutput* output = graph->graphOutputs.elementAt(index);
        ReadBackOutput entry;
        entry.identifier = output->identifier.value();
        entry.label = output->attributes.label.value();
        entry.channels = output->channels.value();
        entry.group = output->group.value();
        // Just the first usage is kept; an output without one leaves usage, components and
        // colorSpace empty.
        if (output->usages.count() > 0) {
            entry.usage = output->usages.elementAt(0)->name.value();
            entry.components = output->usages.elementAt(0)->components.value();
            entry.colorSpace = output->usages.elementAt(0)->colorspace.value();
        }
        result.outputs.push_back(entry);
    }
    return result;
}

} // namespace MaterialUtilsTest
