// The graph linker library loaded at run time: opened by its exact path and
// bound through the library's own handle only, so no same-named export of
// another loaded object can stand in for one of its entry points.
#pragma once

#include "nimbra/linking/LinkerApi.h"
#include "nimbra/Memory.h"

namespace Nimbra::Details {

class LinkerLibrary {
public:
    LinkerLibrary() = default;
    LinkerLibrary(const LinkerLibrary&) = delete;
    LinkerLibrary& operator=(const LinkerLibrary&) = delete;
    // Unloads the library: nothing bound through api() may be used after it.
    ~LinkerLibrary();

    // `path` must be absolute (a bare or relative name would make the loader
    // search). False, with the reason in errorText(), when the file cannot be
    // loaded or lacks one of the linker's entry points; a library already
    // bound stays bound then. A linker without handleGetLastFailure or
    // handleGetLastFailureGraph still binds, that slot null: its refusals
    // are told by their codes alone, or name no graph.
    bool load(const char* path);
    void unload();

    bool isLoaded() const { return m_module != nullptr; }
    const LinkerApi& api() const { return m_api; }
    const String& errorText() const { return m_error; }

    // The names this binds, in the table's order.
    static const char* const* entryNames();
    static constexpr int EntryCount = 19;

private:
    void* m_module = nullptr;
    LinkerApi m_api{};
    String m_error;
};

} // namespace Nimbra::Details
