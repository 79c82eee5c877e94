#pragma once
#include <objbase.h>

#include <utility>

namespace quorvel::win32 {

// One reference to a COM object, released when it goes.
template <typename T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ComPtr(ComPtr&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    ComPtr& operator=(ComPtr&& other) noexcept {
        std::swap(m_object, other.m_object);
        return *this;
    }
    ~ComPtr() {
        if (m_object != nullptr) m_object->Release();
    }

    T* get() const { return m_object; }
    T* operator->() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }
    // For functions that hand out a new reference through a T** argument.
    T** put() {
        *this = ComPtr();
        return &m_object;
    }
    void** put_void() { return reinterpret_cast<void**>(put()); }

private:
    T* m_object = nullptr;
};

// This thread's membership in a COM apartment, left when it goes.
class ComApartment {
public:
    explicit ComApartment(DWORD model) : m_result(CoInitializeEx(nullptr, model)) {}
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    ~ComApartment() {
        if (SUCCEEDED(m_result)) CoUninitialize();
    }
    bool joined() const { return SUCCEEDED(m_result); }

private:
    HRESULT m_result;
};

}  // namespace quorvel::win32
