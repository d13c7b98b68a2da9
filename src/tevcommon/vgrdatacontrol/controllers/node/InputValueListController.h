// The editing API of the typed input values of one compositing node: adds,
// moves and removes values as undoable edits, finds them, and turns every
// change of the list into index-based signals from which the node's
// controller keeps its input connectors in step. While it follows the list
// it keeps the node's connections on values whose identifier changes.
// Owned by the compositing node controller; main thread only.
#pragma once

#include "data/tree/Containers.h"
#include "data/listeners/Listener.h"
#include "data/SecuredObject.h"
#include "vgrdata/content/CompNode.h"

#include <QString>

#include <boost/signals2/signal.hpp>

#include <cstdint>
#include <list>
#include <string>

namespace Tev::VGRDataControl {

class InputValueListController {
public:
    using InputValue = Tev::VGRData::Content::CompInputValue;
    using InputValueList = Tev::Data::ContainerList<InputValue>;
    using InputValueBox = Tev::Data::SecuredPtr<InputValue>;

    explicit InputValueListController(const Tev::Data::SecuredPtr<InputValueList>& list);
    InputValueListController(const InputValueListController&) = delete;
    InputValueListController& operator=(const InputValueListController&) = delete;
    ~InputValueListController();

    std::size_t count() const;
    InputValueBox at(std::size_t index) const;
    InputValueBox find(const std::string& identifier) const;
    // Empty text and 0 for a value that is gone or out of the document.
    const std::string& identifier(const InputValueBox& value) const;
    unsigned int type(const InputValueBox& value) const;

    // The name is made unique among the values, '#' in front ("#input"
    // for an empty name). Whether the edit succeeded.
    bool addInputValue(unsigned int type, const QString& requestedName);
    // The value at `from` ends at `to`; nothing is pushed for a move that
    // would change nothing or leave the list.
    bool moveInputValue(std::uint64_t from, std::uint64_t to);
    // Removes the value and every connection of its node that uses it, in
    // one step; false for a value that is gone.
    bool removeInputValue(const InputValueBox& value);

    // The identifier a new value gets for the requested name.
    std::string uniqueIdentifier(const QString& requestedName) const;

    boost::signals2::signal<void(std::uint64_t)> inserted;
    boost::signals2::signal<void(std::uint64_t)> removed;
    boost::signals2::signal<void(std::uint64_t from, std::uint64_t to)> moved;
    // After every change message has been handled.
    boost::signals2::signal<void()> changed;

private:
    void onListChanged(const Tev::Data::DataMessage& message);

    Tev::Data::ListenerBridge<1, Tev::Data::DataMessage::ChildChanged | Tev::Data::DataMessage::Inserted |
                                     Tev::Data::DataMessage::Removed | Tev::Data::DataMessage::Moved>
        m_bridge;
    std::list<std::string> m_mirror;
    Tev::Data::SecuredPtr<InputValueList> m_list;
};

} // namespace Tev::VGRDataControl
