// One cooked archive (a ".vgrar" file) loaded into the engine framework: its
// graphs by URL, what each graph looks like to the application (texts and
// presets), and fresh graph instances of a graph. Archive assets with the
// same hash share one package through a process-wide cache of weak pointers
// while any of them still uses it.
//
// Threads: getGraphInfo runs under the package's mutex; the cache under a
// process-wide mutex; the other operations only read the immutable
// description.
#pragma once

#include "sorbex/GraphInfo.h"
#include "sorbex/GraphInstance.h"

#include "core/Exception.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstddef>
#include <memory>
#include <vector>

namespace Nimbra {
class GraphDesc;
class InputDescBase;
class PackageDesc;
struct Preset;
} // namespace Nimbra

namespace Tev::Assets {
class Asset;
}

namespace Tev::Sorbex {

// Why an archive cannot be read, thrown by Package::create: the log's
// message, the reason alone in words for the user, and the labels of the
// materials the archive's description names (none when it cannot be read).
class ArchiveRefusedException : public Tev::Exception::Exception<5, Tev::Exception::IOException> {
public:
    ArchiveRefusedException(const std::string& message, const QString& reason, const QStringList& materials = {});
    const QString& reason() const { return m_reason; }
    const QStringList& materials() const { return m_materials; }

private:
    QString m_reason;
    QStringList m_materials;
};

// What one package may add to the library in presets: each becomes an asset
// with its record in the library, kept from one start to the next, and an
// archive of a few kilobytes may describe thousands of them with their texts
// at the largest each may be. Past either bound the package's further presets
// are left out, in the order it describes them. The shipped packages hold
// none, the packages of the tests three at most.
constexpr std::size_t maximumPackagePresets = 256;
// The labels, descriptions, input identifiers and values of those presets.
constexpr std::size_t maximumPackagePresetTextSize = 1024 * 1024;
// What one package may add to the library in sum: its graphs, each an asset
// with its record, its inputs and outputs, and their presets, counted as the
// bytes of their texts and what a record of each costs beside them
// (packageLibraryCost). Past it, or past maximumPackageGraphs graphs, the
// package's further graphs are left out with their presets, in the order it
// describes them. The shipped packages hold one or two graphs of some
// kilobytes each; a package of the largest texts at these bounds costs the
// library a thirty-second of what it may hold.
constexpr std::size_t maximumPackageGraphs = 256;
constexpr std::size_t maximumPackageLibrarySize = 8 * 1024 * 1024;

class Package {
public:
    // Reads a local file; throws ArchiveRefusedException when the file is
    // unreadable or empty, or the framework cannot read the archive.
    static PackageSPtr create(const QUrl& url);
    // The live package of the asset's hash, else a new one of the asset's
    // file (its backup when that exists); create's exception passes through.
    static PackageSPtr fromArchiveAsset(const Tev::Assets::Asset& asset);

    Package(const Package&) = delete;
    Package& operator=(const Package&) = delete;
    ~Package();

    std::vector<QString> getGraphUrls() const;
    // The same record for the same spelling of the URL; an unknown graph
    // throws Exception<1, ParameterException>.
    GraphInfoSPtr getGraphInfo(const QString& url) const;
    // An exact URL match, else the last match ignoring case; an unknown graph
    // throws Exception<1, ParameterException>.
    std::unique_ptr<GraphInstance> createGraphInstance(const QString& url) const;

    const Nimbra::PackageDesc* desc() const;

    // The presets the package describes and those it offers, fewer when the
    // bounds above left some out.
    struct PresetCount {
        std::size_t described = 0;
        std::size_t offered = 0;
    };
    PresetCount presetCount() const;
    // The graphs the package describes and those it offers (getGraphUrls),
    // fewer when the bounds above left some out.
    struct GraphCount {
        std::size_t described = 0;
        std::size_t offered = 0;
    };
    GraphCount graphCount() const;

private:
    Package();

    struct Private;
    std::unique_ptr<Private> d;
};

// How an input is listed in a graph's IO description.
enum class ParameterKind { Parameter = 0, Input = 1, Both = 2, None = 3 };
ParameterKind computeParameterType(const Nimbra::InputDescBase* desc);

// What the graph's record in the library costs, without its presets, and
// what one preset's does: the bytes of their texts and those of the records
// beside them.
std::size_t packageLibraryCost(const Nimbra::GraphDesc& graph);
std::size_t packageLibraryCost(const Nimbra::Preset& preset);
// The material branch of a GUI group "material<N>": N - 1 for N of 1 or
// more, else 0.
int branchNumberOfGroup(const QString& group);

} // namespace Tev::Sorbex
