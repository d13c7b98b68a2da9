// The framework's one road to memory: memoryAlloc and memoryFree forward to the
// installed GlobalCallbacks, aligned_allocator brings every container of the
// framework onto them, and createObject / destroyObject place the framework's
// own objects in that memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace Nimbra {

namespace Details {

// Both forward to the hook object installed at the moment of the call.
void* memoryAlloc(std::uint64_t size, std::uint64_t alignment);
void memoryFree(void* pointer);

} // namespace Details

// Stateless: every instance compares equal. A failed hook allocation is raised
// as std::bad_alloc, since the standard containers cannot take a null block.
template <class T, std::size_t Alignment = 16>
class aligned_allocator {
public:
    using value_type = T;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using propagate_on_container_move_assignment = std::true_type;
    using is_always_equal = std::true_type;

    template <class U>
    struct rebind {
        using other = aligned_allocator<U, Alignment>;
    };

    aligned_allocator() noexcept = default;
    template <class U>
    aligned_allocator(const aligned_allocator<U, Alignment>&) noexcept
    {
    }

    T* allocate(size_type count)
    {
        if (count > max_size())
            throw std::bad_array_new_length();
        void* block = Details::memoryAlloc(std::uint64_t(count) * sizeof(T), Alignment);
        if (!block)
            throw std::bad_alloc();
        return static_cast<T*>(block);
    }

    void deallocate(T* pointer, size_type) noexcept { Details::memoryFree(pointer); }

    size_type max_size() const noexcept { return std::numeric_limits<size_type>::max() / sizeof(T); }

    template <class U>
    bool operator==(const aligned_allocator<U, Alignment>&) const noexcept
    {
        return true;
    }
    template <class U>
    bool operator!=(const aligned_allocator<U, Alignment>&) const noexcept
    {
        return false;
    }
};

// Containers of the framework.
using String = std::basic_string<char, std::char_traits<char>, aligned_allocator<char>>;
// Wide text as UTF-16 code units (resource names).
using WString = std::basic_string<char16_t, std::char_traits<char16_t>, aligned_allocator<char16_t>>;
template <class T>
using Vector = std::vector<T, aligned_allocator<T>>;
template <class Key, class Value, class Compare = std::less<Key>>
using Map = std::map<Key, Value, Compare, aligned_allocator<std::pair<const Key, Value>>>;

namespace Details {

// Places a T in framework memory (alignment 16). Null when the hook has no
// memory; an exception from the constructor gives the block back and goes on.
template <class T, class... Args>
T* createObject(Args&&... args)
{
    static_assert(alignof(T) <= 16, "framework objects are placed with alignment 16");
    void* block = memoryAlloc(sizeof(T), 16);
    if (!block)
        return nullptr;
    try {
        return new (block) T(std::forward<Args>(args)...);
    } catch (...) {
        memoryFree(block);
        throw;
    }
}

// Ends an object made by createObject, also through a pointer to its base.
template <class T>
void destroyObject(T* object) noexcept
{
    if (!object)
        return;
    void* block;
    if constexpr (std::is_polymorphic_v<T>)
        block = dynamic_cast<void*>(object);
    else
        block = object;
    object->~T();
    memoryFree(block);
}

struct ObjectDeleter {
    template <class T>
    void operator()(T* object) const noexcept
    {
        destroyObject(object);
    }
};

} // namespace Details

template <class T>
using FrameworkPtr = std::unique_ptr<T, Details::ObjectDeleter>;

} // namespace Nimbra
