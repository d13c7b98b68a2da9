// Reads and changes the constant of one function node (the value of a
// constant node, the variable name of a reader) with the value type of the
// node's function description. A change is one undoable step of the
// "datacontent" class, so consecutive changes merge; it creates the named
// function data when the node has none yet. The modifier holds no copy of
// the value: every read goes to the content. Owned by the function-node
// controller; main thread only.
#pragma once

#include "data/tree/Containers.h"
#include "data/modifications/ModificationContext.h"
#include "data/SecuredObject.h"
#include "data/listeners/Listener.h"
#include "data/tree/Vec.h"
#include "vgrdata/content/FuncGraph.h"
#include "vgrdata/library/Function.h"

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>
#include <boost/signals2/trackable.hpp>

#include <memory>
#include <string>

namespace Tev::VGRDataControl {

// Raises `changed` for every change below the watched object, so that a
// modifier also reports changes made elsewhere; once more when it dies.
class FuncDataListener : public boost::signals2::trackable {
public:
    explicit FuncDataListener(const Tev::Data::SecuredPtr<Tev::Data::BaseObject>& watched);
    ~FuncDataListener();
    FuncDataListener(const FuncDataListener&) = delete;
    FuncDataListener& operator=(const FuncDataListener&) = delete;

    boost::signals2::signal<void()> changed;

private:
    Tev::Data::ListenerBridge<7, 1> m_bridge;
};

class BaseFuncDataModifier : public boost::signals2::trackable {
public:
    BaseFuncDataModifier() = default;
    BaseFuncDataModifier(const BaseFuncDataModifier&) = delete;
    BaseFuncDataModifier& operator=(const BaseFuncDataModifier&) = delete;
    virtual ~BaseFuncDataModifier();

    // Back to the type's default value; whether a change was made.
    virtual bool reset() = 0;
    // The listener is not owned.
    void setListener(FuncDataListener* listener);

    boost::signals2::signal<void()> changed;

private:
    FuncDataListener* m_listener = nullptr;
    boost::signals2::connection m_listenerConnection;
};

template <class T>
class FuncDataModifier : public BaseFuncDataModifier {
public:
    using FuncDataList = Tev::Data::ContainerList<Tev::VGRData::Content::FuncData>;
    using ListBox = Tev::Data::SecuredPtr<FuncDataList>;
    using DescriptionPtr = std::shared_ptr<const Tev::VGRData::Desc::Function>;

    struct DataCommand {
        std::string name;
        T value;
    };

    FuncDataModifier(const ListBox& funcDatas, DescriptionPtr description);

    // The default while the node has no such data, or is gone.
    T value() const;
    // False, and no step, when the value is the current one.
    bool set(const T& value);
    bool reset() override;
    T defaultValue() const;

    static bool applyDataCommand(FuncDataList& funcDatas, Tev::Data::ModificationContext& context,
                                 const DataCommand& command);

private:
    ListBox m_funcDatas;
    DescriptionPtr m_description;
};

extern template class FuncDataModifier<bool>;
extern template class FuncDataModifier<unsigned int>;
extern template class FuncDataModifier<Tev::Data::Vec<int, 2>>;
extern template class FuncDataModifier<Tev::Data::Vec<int, 3>>;
extern template class FuncDataModifier<Tev::Data::Vec<int, 4>>;
extern template class FuncDataModifier<Tev::Data::Vec<float, 1>>;
extern template class FuncDataModifier<Tev::Data::Vec<float, 2>>;
extern template class FuncDataModifier<Tev::Data::Vec<float, 3>>;
extern template class FuncDataModifier<Tev::Data::Vec<float, 4>>;
extern template class FuncDataModifier<std::string>;

} // namespace Tev::VGRDataControl
