// Indexes the elements of one content list by their key ("uid", "identifier"
// of connections, "name" of parameters, "output" of root outputs). Built on
// first request and kept up to date by the list's change messages and by the
// change messages of each element's key attribute; it never refuses a change
// and only reports inconsistencies as warnings. Used on the thread that edits
// the graph data; no lock.
#pragma once

#include "data/tree/Attribute.h"
#include "data/tree/Containers.h"
#include "data/listeners/Listener.h"
#include "vgrdata/content/Connection.h"
#include "vgrdata/content/Graph.h"
#include "vgrdata/content/ParamInput.h"
#include "vgrdata/content/Parameter.h"

#include <QString>

#include <iterator>
#include <list>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace Tev::VGRData {

// The key member of an element type; elements are keyed by their "uid"
// unless a specialisation says otherwise.
template <class T>
struct DictionaryKeyOf {
    using Key = unsigned int;
    static Tev::Data::Attribute<Key>& attribute(T& element) { return element.uid; }
};

template <>
struct DictionaryKeyOf<Content::Connection> {
    using Key = std::string;
    static Tev::Data::Attribute<Key>& attribute(Content::Connection& element) { return element.identifier; }
};

template <>
struct DictionaryKeyOf<Content::Parameter> {
    using Key = std::string;
    static Tev::Data::Attribute<Key>& attribute(Content::Parameter& element) { return element.name; }
};

template <>
struct DictionaryKeyOf<Content::RootOutput> {
    using Key = unsigned int;
    static Tev::Data::Attribute<Key>& attribute(Content::RootOutput& element) { return element.output; }
};

namespace DictionaryDetail {

// Each warning names the dictionary's source and the line that tells which
// inconsistency it is.
enum Warning {
    UnknownRenamedKey = 106,
    DuplicateRenamedKey = 110,
    RenameOnDeletedObject = 117,
    UnknownKey = 136,
    DuplicateKey = 149
};

void warn(Warning warning, const std::string& key);
inline std::string keyText(unsigned int key) { return std::to_string(key); }
inline std::string keyText(const std::string& key) { return key; }

} // namespace DictionaryDetail

template <class L>
class Dictionary : public Tev::Data::ListenerBase {
public:
    using List = L;
    using Element = typename L::ElementType;
    using Traits = DictionaryKeyOf<Element>;
    using Key = typename Traits::Key;

    ~Dictionary() override
    {
        m_renameBridge.signal.disconnect_all_slots();
        m_list.reset();
    }

    // The list's dictionary of this type, built and attached on first use.
    static Dictionary* getOrCreate(L& list)
    {
        if (Dictionary* existing = attachedTo(list))
            return existing;
        auto* dictionary = new Dictionary(list); // owned by the list from here on
        Tev::Data::ChangeSet fill;
        if (list.count() > 0)
            fill.markInserted(0, int(list.count()));
        dictionary->apply(fill.runs());
        list.addListener(dictionary);
        return dictionary;
    }

    // The list's dictionary when one is attached; never creates one.
    static Dictionary* attachedTo(const L& list)
    {
        for (const Tev::Data::BaseObject::ListenerEntry& entry : list.listenerEntries()) {
            if (auto* existing = dynamic_cast<Dictionary*>(entry.listener.get()))
                return existing;
        }
        return nullptr;
    }

    // The position in the list of the first element whose key is the key,
    // the list's count for none; the dictionary is created on first use.
    static std::size_t find(L& list, const Key& key) { return getOrCreate(list)->findIndex(key); }

    bool contains(const Key& key) const { return m_map.count(key) != 0; }

    // The first element of the list, in list order, whose key is the key;
    // null when the dictionary does not know the key.
    Element* find(const Key& key) const
    {
        const std::size_t index = findIndex(key);
        return m_list && index < m_list->count() ? m_list->elementAt(index) : nullptr;
    }

    // The list's count for none.
    std::size_t findIndex(const Key& key) const
    {
        L* list = m_list.get();
        if (!list)
            return 0;
        if (!contains(key))
            return list->count();
        return firstIndexWithKey(*list, key);
    }

    // The element the key map designates: one of the elements that hold the
    // key, which with duplicate keys need not be the one find answers.
    Element* designated(const Key& key) const
    {
        const auto it = m_map.find(key);
        return it == m_map.end() ? nullptr : it->second.element.get();
    }

    // How many elements of the list hold the key, as the dictionary saw them.
    int holders(const Key& key) const
    {
        const auto it = m_map.find(key);
        return it == m_map.end() ? 0 : it->second.holders;
    }

    std::vector<Key> keys() const
    {
        std::vector<Key> result;
        for (const auto& entry : m_map)
            result.push_back(entry.first);
        return result;
    }

    // The key of every element as last seen, in list order.
    std::vector<Key> mirror() const { return std::vector<Key>(m_mirror.begin(), m_mirror.end()); }

    bool ownedByObject() const override { return true; }
    int priority() const override { return 0; }
    quint32 mask() const override
    {
        return Tev::Data::DataMessage::Inserted | Tev::Data::DataMessage::Removed | Tev::Data::DataMessage::Moved;
    }
    void receive(const Tev::Data::DataMessage& message) override { apply(message.changeSet.runs()); }

    void rename(const Tev::Data::DataMessage& message)
    {
        const Tev::Data::BaseObject* sender = message.object.get();
        L* list = m_list.get();
        auto mirrored = m_mirror.begin();
        std::size_t index = 0;
        for (;; ++index, ++mirrored) {
            if (!list || mirrored == m_mirror.end() || index >= list->count()) {
                DictionaryDetail::warn(DictionaryDetail::RenameOnDeletedObject, std::string());
                return;
            }
            if (&Traits::attribute(*list->elementAt(index)) == sender)
                break;
        }
        Element* element = list->elementAt(index);
        const Key newKey = Traits::attribute(*element).value();
        const Key oldKey = *mirrored;
        if (newKey == oldKey)
            return;
        *mirrored = newKey;
        if (!release(oldKey))
            DictionaryDetail::warn(DictionaryDetail::UnknownRenamedKey, DictionaryDetail::keyText(oldKey));
        else
            repoint(*list, oldKey);
        if (!hold(newKey, element))
            DictionaryDetail::warn(DictionaryDetail::DuplicateRenamedKey, DictionaryDetail::keyText(newKey));
    }

private:
    using Run = Tev::Data::ChangeSet::Run;
    using Mirror = std::list<Key>;

    // A key stays in the map while at least one element holds it, so that a
    // duplicate left behind by a removal or a rename is still found (and a
    // fresh uid or name is never drawn over it).
    struct Entry {
        Tev::Data::SecuredPtr<Element> element;
        int holders = 0;
    };

    explicit Dictionary(L& list) : m_list(&list)
    {
        m_renameBridge.signal.connect([this](const Tev::Data::DataMessage& message) { rename(message); });
    }

    static std::size_t firstIndexWithKey(const L& list, const Key& key)
    {
        for (std::size_t index = 0; index < list.count(); ++index) {
            if (Traits::attribute(*list.elementAt(index)).value() == key)
                return index;
        }
        return list.count();
    }

    // False when the key was already held (the earlier element stays the
    // designated one).
    bool hold(const Key& key, Element* element)
    {
        auto [it, inserted] = m_map.try_emplace(key);
        if (inserted)
            it->second.element = Tev::Data::SecuredPtr<Element>(element);
        ++it->second.holders;
        return inserted;
    }

    // False when no element held the key.
    bool release(const Key& key)
    {
        const auto it = m_map.find(key);
        if (it == m_map.end())
            return false;
        if (--it->second.holders == 0)
            m_map.erase(it);
        return true;
    }

    // After a holder of a duplicate key went away, the map designates the
    // first remaining holder in list order.
    void repoint(const L& list, const Key& key)
    {
        const auto it = m_map.find(key);
        if (it == m_map.end())
            return;
        const std::size_t index = firstIndexWithKey(list, key);
        if (index < list.count())
            it->second.element = Tev::Data::SecuredPtr<Element>(list.elementAt(index));
    }

    void apply(const std::vector<Run>& runs)
    {
        using Tev::Data::ChangeSet;
        // Removals leave the map before anything enters it, so replacing an
        // element by another with the same key is no duplicate.
        std::vector<Key> released;
        auto cursor = m_mirror.begin();
        for (const Run& run : runs) {
            if (run.kind == ChangeSet::Removed) {
                for (int step = 0; step < run.count && cursor != m_mirror.end(); ++step, ++cursor) {
                    if (!release(*cursor))
                        DictionaryDetail::warn(DictionaryDetail::UnknownKey, DictionaryDetail::keyText(*cursor));
                    else if (contains(*cursor))
                        released.push_back(*cursor);
                }
            } else if (run.kind == ChangeSet::Kept || run.kind == ChangeSet::Changed ||
                       run.kind == ChangeSet::MovedFrom) {
                for (int step = 0; step < run.count && cursor != m_mirror.end(); ++step)
                    ++cursor;
            }
        }

        L* list = m_list.get();
        cursor = m_mirror.begin();
        std::size_t listIndex = 0;
        // Keyed by run index; the partner finds its half by its link.
        std::unordered_map<std::size_t, typename Mirror::iterator> movedAway;
        std::unordered_map<std::size_t, typename Mirror::iterator> movedHere;
        for (std::size_t runIndex = 0; runIndex < runs.size(); ++runIndex) {
            const Run& run = runs[runIndex];
            const std::size_t partner = std::size_t(std::ptrdiff_t(runIndex) + run.link);
            switch (run.kind) {
            case ChangeSet::Kept:
            case ChangeSet::Changed:
                for (int step = 0; step < run.count && cursor != m_mirror.end(); ++step)
                    ++cursor;
                listIndex += std::size_t(run.count);
                break;
            case ChangeSet::Removed:
                for (int step = 0; step < run.count && cursor != m_mirror.end(); ++step)
                    cursor = m_mirror.erase(cursor);
                break;
            case ChangeSet::Inserted:
                for (int step = 0; step < run.count; ++step, ++listIndex) {
                    if (!list || listIndex >= list->count())
                        break;
                    m_mirror.insert(cursor, enter(list->elementAt(listIndex)));
                }
                break;
            case ChangeSet::MovedFrom: {
                if (cursor == m_mirror.end())
                    break;
                const auto here = movedHere.find(partner);
                if (here != movedHere.end()) {
                    *here->second = *cursor;
                    movedHere.erase(here);
                    cursor = m_mirror.erase(cursor);
                } else {
                    movedAway.emplace(runIndex, cursor);
                    ++cursor;
                }
                break;
            }
            case ChangeSet::MovedTo: {
                const auto away = movedAway.find(partner);
                if (away != movedAway.end()) {
                    m_mirror.insert(cursor, *away->second);
                    m_mirror.erase(away->second);
                    movedAway.erase(away);
                } else {
                    // A placeholder that gets its key when the partner comes.
                    movedHere.emplace(runIndex, m_mirror.insert(cursor, Key()));
                }
                ++listIndex;
                break;
            }
            default:
                break;
            }
        }

        if (list) {
            for (const Key& key : released)
                repoint(*list, key);
        }
    }

    // Maps the element's key and follows its key attribute; returns the key.
    Key enter(Element* element)
    {
        Tev::Data::Attribute<Key>& attribute = Traits::attribute(*element);
        if (!attribute.hasListener(&m_renameBridge))
            attribute.addListener(&m_renameBridge);
        const Key key = attribute.value();
        if (!hold(key, element))
            DictionaryDetail::warn(DictionaryDetail::DuplicateKey, DictionaryDetail::keyText(key));
        return key;
    }

    Tev::Data::SecuredPtr<L> m_list;
    std::map<Key, Entry> m_map;
    Mirror m_mirror;
    Tev::Data::ListenerBridge<0, Tev::Data::DataMessage::ValueChanged> m_renameBridge;
};

// Whether an identifier is taken in a list of graph outputs or graph inputs;
// scans the list on every call, case-sensitively, whole identifiers only.
template <class L>
class IdentifierExists {
public:
    explicit IdentifierExists(L* list) : m_list(list) {}

    bool operator()(const QString& identifier) const
    {
        const std::string wanted = identifier.toUtf8().toStdString();
        const L* list = m_list.get();
        if (!list)
            return false;
        for (std::size_t index = 0; index < list->count(); ++index) {
            if (list->elementAt(index)->identifier.value() == wanted)
                return true;
        }
        return false;
    }

private:
    Tev::Data::SecuredPtr<L> m_list;
};

using GraphOutputNameExist = IdentifierExists<Content::GraphOutputsList>;
using ParamInputNameExist = IdentifierExists<Content::GraphInputsList>;

} // namespace Tev::VGRData
