#pragma once

// The owner the program demonstrates, its own auto_ptr: not the standard library's std::auto_ptr,
// whose copies handed ownership on and which C++17 removed.

#include <memory>

// Sole owner of at most one object on the heap, which it releases when it goes. An owner is made
// empty or of a freshly allocated object, and is read through get() and *. It can be neither copied,
// assigned nor moved, so the object it owns never changes hands.
template <class T>
class auto_ptr {
public:
    auto_ptr() noexcept = default;
    explicit auto_ptr(T* object) noexcept : object_(object) {}

    auto_ptr(const auto_ptr&) = delete;
    auto_ptr& operator=(const auto_ptr&) = delete;
    ~auto_ptr() = default;

    [[nodiscard]] T* get() const noexcept { return object_.get(); }
    T& operator*() const noexcept { return *object_; }

private:
    std::unique_ptr<T> object_;
};
