// The problems one cook found in its packages, in the order they were found,
// with the highest severity among them. One cook runs on one thread; the list
// is not locked.
#pragma once

#include "data/tree/BaseObject.h"
#include "data/SecuredObject.h"

#include <QString>

#include <boost/signals2/signal.hpp>

#include <cstdint>
#include <list>

namespace Tev::Cooker {

class Errors {
public:
    enum Level : int32_t { Relayed = 0, Warning = 1, Error = 2 };
    enum Category : int32_t { Url = 2, Content = 3, FunctionGraph = 4, Resource = 7 };

    struct Entry {
        Entry() = default;
        Entry(int32_t level, int32_t category, QString message, Tev::Data::BaseObject* object = nullptr)
            : level(level), category(category), message(std::move(message)), object(object)
        {
        }

        int32_t level = 0;
        int32_t category = 0;
        QString message;
        // Reads null once the object concerned is destroyed.
        Tev::Data::SecuredPtr<Tev::Data::BaseObject> object;
    };

    Errors() = default;
    Errors(const Errors&) = delete;
    Errors& operator=(const Errors&) = delete;
    virtual ~Errors();

    // Appends a copy, logs "Cooker: <message> [<level>]" as a debug warning,
    // raises maxLevel and emits errorAdded.
    void addError(const Entry& entry);
    // Forgets every entry; maxLevel returns to 0.
    void clear();

    const std::list<Entry>& entries() const { return m_entries; }
    int32_t maxLevel() const { return m_maxLevel; }

    boost::signals2::signal<void()> errorAdded;

private:
    std::list<Entry> m_entries;
    int32_t m_maxLevel = 0;
};

} // namespace Tev::Cooker
