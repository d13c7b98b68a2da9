// The object behind a cooker handle pointer: the pushed package files,
// post-filter files and include folders, and the results of its last cook
// (binary assembly, IO description, extra files, and the cooked archive built
// on the first request). Results stay valid until the next cook or the
// handle's release. One thread at a time.
#pragma once

#include "cooker/describe/ExternalFile.h"
#include "cooker/api/ApiContext.h"
#include "vgrdatacontrol/packages/PackagesListManager.h"

#include <QString>
#include <QStringList>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace Tev::Core {
class Report;
}

namespace Tev::VGRData::Content {
class Package;
}

namespace Tev::Cooker {

class Errors;

// One package the load stage takes: cooked, or as the post filter.
struct CookEntry {
    Tev::VGRData::Content::Package* package = nullptr;
    bool postFilter = false;
    bool operator==(const CookEntry& other) const
    {
        return package == other.package && postFilter == other.postFilter;
    }
};

using ReadList = QList<Tev::VGRDataControl::PackageLoadItem>;

class ApiHandle {
public:
    explicit ApiHandle(ApiContext* context) : m_context(context) {}
    ApiHandle(const ApiHandle&) = delete;
    ApiHandle& operator=(const ApiHandle&) = delete;

    ApiContext* context() const { return m_context; }
    SorbexCookerHandle* opaque() { return reinterpret_cast<SorbexCookerHandle*>(this); }
    static ApiHandle* fromOpaque(SorbexCookerHandle* handle) { return reinterpret_cast<ApiHandle*>(handle); }

    // ---- Inputs ----
    uint32_t pushPackageFile(const QString& path);
    uint32_t pushPostFilterFile(const QString& path);
    uint32_t pushIncludeDir(const QString& directory, const char* alias);
    const QStringList& packages() const { return m_packages; }
    const std::set<QString>& postFilters() const { return m_postFilters; }
    const std::map<QString, QStringList>& includeDirs() const { return m_includeDirs; }

    // ---- Cook ----
    uint32_t cook();
    // Reads the record's file and, depth first, what it depends on; 0 or 6.
    uint32_t loadPackage(Tev::VGRDataControl::PackageLoadItem record, bool postFilter,
                         Tev::VGRDataControl::PackagesListManager& manager, ReadList& readList,
                         std::vector<CookEntry>& entries);
    // Each entry to the log callback at level severity - 1; the list ends empty.
    void forwardErrors(Errors& errors);
    // The item's text indented by 3 spaces per depth, then its children.
    void logReport(const Tev::Core::Report& item, int depth);

    // ---- Results ----
    bool cooked() const { return !m_ioDescription.empty(); }
    const std::string& assembly() const { return m_assembly; }
    // NUL-terminated by std::string.
    const std::string& ioDescription() const { return m_ioDescription; }
    const std::string& archive(const char16_t* name);
    bool storeUncompressed() const { return m_storeUncompressed; }

private:
    uint32_t cookWith(Tev::VGRDataControl::PackagesListManager& manager);
    void log(int32_t level, const QString& text) { m_context->log(opaque(), level, text); }
    void progress(int32_t stage) { m_context->notifyProgress(opaque(), stage); }

    ApiContext* m_context;
    std::map<QString, QStringList> m_includeDirs;
    QStringList m_packages;
    std::set<QString> m_postFilters;
    std::string m_assembly;
    std::string m_ioDescription;
    std::string m_archive;
    Detail::ExternalFiles m_externalFiles;
    bool m_storeUncompressed = false;
};

// Whether a cook's archive stores its entries as they are: option 5 = 2
// always, 1 never, any other value when at least three quarters of the
// assembly already is compressed image data.
bool storesUncompressed(int32_t compressionOption, uint64_t compressedImageBytes, uint64_t assemblySize);

// Text of an A function: 8-bit Latin-1.
QString fromLatin1Arg(const char* text);
// Text of a W function: NUL-terminated UTF-16.
QString fromWideArg(const char16_t* text);

} // namespace Tev::Cooker
