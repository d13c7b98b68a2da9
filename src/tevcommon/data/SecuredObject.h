// An object that non-owning SecuredPtrs can watch: every pointer that watches
// it reads null once it is destroyed. Objects and their pointers are used by
// one thread at a time; nothing here locks.
#pragma once

namespace Tev::Data {

class SecuredPtrLink;

class SecuredObject {
public:
    SecuredObject() = default;
    // A copy is a new object: nobody watches it yet.
    SecuredObject(const SecuredObject&) {}
    SecuredObject& operator=(const SecuredObject&) { return *this; }
    virtual ~SecuredObject();

private:
    friend class SecuredPtrLink;
    SecuredPtrLink* m_head = nullptr;
};

// The untyped part of a SecuredPtr: its place in the target's intrusive list.
class SecuredPtrLink {
protected:
    SecuredPtrLink() = default;
    ~SecuredPtrLink() { unlink(); }

    void link(SecuredObject* target)
    {
        if (target == m_target)
            return;
        unlink();
        m_target = target;
        if (!target)
            return;
        m_next = target->m_head;
        if (m_next)
            m_next->m_back = &m_next;
        m_back = &target->m_head;
        target->m_head = this;
    }

    void unlink()
    {
        if (m_back) {
            if (m_next)
                m_next->m_back = m_back;
            *m_back = m_next;
        }
        m_next = nullptr;
        m_back = nullptr;
        m_target = nullptr;
    }

    SecuredObject* target() const { return m_target; }

private:
    friend class SecuredObject;
    SecuredPtrLink* m_next = nullptr;
    SecuredPtrLink** m_back = nullptr;
    SecuredObject* m_target = nullptr;
};

inline SecuredObject::~SecuredObject()
{
    SecuredPtrLink* current = m_head;
    while (current) {
        SecuredPtrLink* next = current->m_next;
        current->m_next = nullptr;
        current->m_back = nullptr;
        current->m_target = nullptr;
        current = next;
    }
    m_head = nullptr;
}

// A non-owning pointer to a T (a SecuredObject) that reads null after the
// target died.
template <class T>
class SecuredPtr : private SecuredPtrLink {
public:
    SecuredPtr() = default;
    SecuredPtr(T* target) { link(target); } // NOLINT: implicit on purpose, like a raw pointer
    SecuredPtr(const SecuredPtr& other) : SecuredPtrLink() { link(other.target()); }
    SecuredPtr& operator=(const SecuredPtr& other)
    {
        link(other.target());
        return *this;
    }
    SecuredPtr& operator=(T* target)
    {
        link(target);
        return *this;
    }
    ~SecuredPtr() = default;

    void reset() { unlink(); }

    T* get() const { return static_cast<T*>(target()); }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    explicit operator bool() const { return target() != nullptr; }
};

} // namespace Tev::Data
