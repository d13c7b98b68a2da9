// The inner nodes of graph documents: structures of named members, ordered
// lists of owned elements, unions holding one of several alternatives, and
// the binder that gives a member its XML element name.
#pragma once

#include "data/tree/BaseObject.h"

#include <QStringRef>

#include <initializer_list>
#include <memory>
#include <vector>

namespace Tev::Data {

// Members are parts of the derived structure, bound once by its constructor.
class ContainerStruct : public BaseObject {
public:
    void forEachChild(const std::function<bool(BaseObject*)>& visit) override;
    bool hasContent() const override;

protected:
    void bindMembers(std::initializer_list<BaseObject*> members);

private:
    std::vector<BaseObject*> m_members;
};

class ContainerListBase : public BaseObject {
public:
    ~ContainerListBase() override;

    void forEachChild(const std::function<bool(BaseObject*)>& visit) override;
    bool hasContent() const override { return !m_elements.empty(); }

    std::size_t count() const { return m_elements.size(); }
    BaseObject* at(std::size_t index) const { return m_elements.at(index); }

    // Without history or message; the context may be null.
    virtual void appendWithoutHistory(ModificationContext* context, std::unique_ptr<BaseObject> object);
    // Without history or message, for trees that no editor holds yet; null
    // when the index is out of range.
    std::unique_ptr<BaseObject> takeWithoutHistory(std::size_t index);
    // Changes inside a modification; out-of-range requests do nothing.
    virtual void erase(ModificationContext& context, quint64 index, quint64 count);
    virtual void move(ModificationContext& context, quint64 index, int delta);
    // Takes the objects out of `objects` when it inserts them; leaves them
    // with the caller when the index is out of range.
    virtual void insert(ModificationContext& context, quint64 index,
                        std::vector<std::unique_ptr<BaseObject>>& objects);
    virtual std::unique_ptr<BaseObject> createElement(const QStringRef& name) const = 0;

    // Records an object that the caller placed at index with placeAt.
    void insertItem(ModificationContext& context, quint64 index, BaseObject* object);
    void placeAt(quint64 index, std::unique_ptr<BaseObject> object);

private:
    std::vector<BaseObject*> m_elements;
};

template <class T>
class ContainerList : public ContainerListBase {
public:
    using ElementType = T;

    T* elementAt(std::size_t index) const { return static_cast<T*>(at(index)); }

    // Inside a modification: undo removes the object again, and listeners
    // hear of an insertion at the new last index.
    T* append(ModificationContext& context, std::unique_ptr<T> object)
    {
        T* raw = object.get();
        const quint64 last = count();
        placeAt(last, std::move(object));
        insertItem(context, last, raw);
        return raw;
    }

    std::unique_ptr<BaseObject> createElement(const QStringRef& name) const override
    {
        if (name == T::staticMeta().name)
            return std::make_unique<T>();
        return nullptr;
    }
};

class ContainerUnionBase : public BaseObject {
public:
    ~ContainerUnionBase() override;

    void forEachChild(const std::function<bool(BaseObject*)>& visit) override;
    bool hasContent() const override { return m_held != nullptr; }

    BaseObject* held() const { return m_held.get(); }

    virtual std::unique_ptr<BaseObject> createAlternative(const QStringRef& name) const = 0;
    // Without history or message.
    void assignAlternative(std::unique_ptr<BaseObject> object);
    void setAlternative(ModificationContext& context, std::unique_ptr<BaseObject> object);

private:
    std::unique_ptr<BaseObject> m_held;
};

template <class... Alternatives>
class ContainerUnion : public ContainerUnionBase {
public:
    std::unique_ptr<BaseObject> createAlternative(const QStringRef& name) const override
    {
        std::unique_ptr<BaseObject> result;
        (void)((name == Alternatives::staticMeta().name ? (result = std::make_unique<Alternatives>(), true)
                                                          : false) ||
               ...);
        return result;
    }
};

// T answering `meta` with Meta::staticMeta(); nothing else changes.
template <class T, class Meta>
class MetaBinder : public T {
public:
    const MemberMeta& meta() const override { return Meta::staticMeta(); }
};

} // namespace Tev::Data
