// The process-wide registry of built-in filters: a creator per filter name,
// exactly one filter object per name (made on its first use, kept until
// shutdown), and the filter asset of each registered name in the asset
// database.
//
// Threads: registerFilter, create, isRegistered and registeredFilterNames
// hold the mutex for their whole duration, creator calls and database calls
// included, so neither may call back into the controller; registration and
// shutdown run on the main thread.
#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace Tev::Filters {
class FilterBase;
struct UnshaderRequirementFacts;
}

namespace Tev::CppFilters {

class CppFilterController {
public:
    using Creator = std::function<Tev::Filters::FilterBase*()>;

    // The process-wide controller is instance(); others are for tests.
    CppFilterController();
    CppFilterController(const CppFilterController&) = delete;
    CppFilterController& operator=(const CppFilterController&) = delete;
    ~CppFilterController();

    static CppFilterController& instance();

    // Stores the creator (replacing an earlier one; a filter object made
    // already stays), marks the name's asset "filter://<name>" available,
    // making it when missing, and lists it with the filter manager.
    void registerFilter(const QString& name, const Creator& creator);
    // The one filter object of the name, made on first use; the mute filter
    // for a name without creator. Never null; the controller keeps ownership.
    Tev::Filters::FilterBase* create(const QString& name);
    bool isRegistered(const QString& name) const;
    std::vector<QString> registeredFilterNames() const;

    // Registers the filters built into the program, and the de-lighting
    // plug-in's when this machine meets its requirements and the plug-in
    // loads and initialises. Everything it reports goes to the log.
    void registerBuiltInFilters();
    // The same with the machine's facts and the plug-in's file given.
    void registerBuiltInFilters(const Tev::Filters::UnshaderRequirementFacts& facts, const QString& pluginFile);
    // Waits until no filter evaluation runs, deletes every filter object,
    // then deinitialises and frees the plug-in. The creators stay.
    void shutdown();

    // The number of filter objects alive.
    std::size_t instanceCount() const;

private:
    class Impl_;
    std::unique_ptr<Impl_> d;
};

} // namespace Tev::CppFilters
