// The ordered cook requests handed to the load stage: packages whose graphs
// are cooked and packages whose graph is put behind every cooked output.
#pragma once

#include "data/SecuredObject.h"
#include "vgrdata/content/Package.h"

#include <memory>
#include <vector>

namespace Tev::Cooker {

class OutList {
public:
    class OutEntry {
    public:
        enum Kind { Package = 1, PostFilter = 2 };
        explicit OutEntry(Tev::VGRData::Content::Package* package) : m_package(package) {}
        virtual ~OutEntry() = default;
        virtual int kind() const = 0;
        Tev::VGRData::Content::Package* package() const { return m_package.get(); }

    private:
        Tev::Data::SecuredPtr<Tev::VGRData::Content::Package> m_package;
    };

    class PackageOut : public OutEntry {
    public:
        using OutEntry::OutEntry;
        int kind() const override { return Package; }
    };

    class PostFilterOut : public OutEntry {
    public:
        using OutEntry::OutEntry;
        int kind() const override { return PostFilter; }
    };

    void addPackage(Tev::VGRData::Content::Package* package)
    {
        m_entries.push_back(std::make_unique<PackageOut>(package));
    }
    void addPostFilter(Tev::VGRData::Content::Package* package)
    {
        m_entries.push_back(std::make_unique<PostFilterOut>(package));
    }
    const std::vector<std::unique_ptr<OutEntry>>& entries() const { return m_entries; }

private:
    std::vector<std::unique_ptr<OutEntry>> m_entries;
};

} // namespace Tev::Cooker
