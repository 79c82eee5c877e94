#pragma once
#include <windows.h>

#include <atomic>
#include <functional>
#include <utility>
#include <vector>

#include "platform/win32/com.h"

namespace quorvel::win32 {

// A new reference to an object handed in by COM, kept beside the caller's.
template <class T>
ComPtr<T> retained(T* object) {
    ComPtr<T> kept;
    if (object != nullptr) {
        object->AddRef();
        *kept.put() = object;
    }
    return kept;
}

template <class Target, class Source>
ComPtr<Target> query(Source* source, const IID& iid) {
    ComPtr<Target> found;
    if (source != nullptr && FAILED(source->QueryInterface(iid, found.put_void()))) return ComPtr<Target>();
    return found;
}

// COM interfaces have no virtual destructor: each object deletes itself, as its own type, in Release.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
// The IUnknown of an object of ours that implements one interface: QueryInterface answers that
// interface and IUnknown, and the last Release deletes the object as `Self`. It starts with the one
// reference its maker holds.
template <class Self, class Interface>
class ComObject : public Interface {
public:
    explicit ComObject(const IID& iid) : m_iid(iid) {}
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) noexcept override {
        if (out == nullptr) return E_POINTER;
        if (iid == IID_IUnknown || iid == m_iid) {
            *out = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() noexcept override { return ++m_references; }
    ULONG STDMETHODCALLTYPE Release() noexcept override {
        const ULONG left = --m_references;
        if (left == 0) delete static_cast<Self*>(this);
        return left;
    }

protected:
    ~ComObject() = default;

private:
    const IID& m_iid;
    std::atomic<ULONG> m_references{1};
};

template <class Method>
struct InvokeSignature;
template <class Interface, class... Args>
struct InvokeSignature<HRESULT (STDMETHODCALLTYPE Interface::*)(Args...)> {
    template <class Callable>
    class Callback final : public ComObject<Callback<Callable>, Interface> {
    public:
        Callback(const IID& iid, Callable call) : ComObject<Callback, Interface>(iid), m_call(std::move(call)) {}

        HRESULT STDMETHODCALLTYPE Invoke(Args... args) noexcept override {
            try {
                return m_call(args...);
            } catch (...) {
                return E_UNEXPECTED;
            }
        }

    private:
        friend class ComObject<Callback, Interface>;
        ~Callback() = default;  // only through Release
        Callable m_call;
    };
};

// A handler object of one of the engine's handler interfaces (each has one Invoke), calling
// `call` with Invoke's arguments. Its one reference belongs to the caller.
#pragma GCC diagnostic pop

template <class Interface, class Callable>
ComPtr<Interface> callback(const IID& iid, Callable call) {
    using Made = typename InvokeSignature<decltype(&Interface::Invoke)>::template Callback<Callable>;
    ComPtr<Interface> handler;
    *handler.put() = new Made(iid, std::move(call));
    return handler;
}

// One event subscription of a COM event source, removed with its token when it goes.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> remove) : m_remove(std::move(remove)) {}
    Subscription(Subscription&& other) noexcept : m_remove(std::exchange(other.m_remove, nullptr)) {}
    Subscription& operator=(Subscription&& other) noexcept {
        std::swap(m_remove, other.m_remove);
        return *this;
    }
    ~Subscription() {
        if (m_remove) m_remove();
    }

private:
    std::function<void()> m_remove;
};

// Adds `handler` to an event of `source` (through its add_ and remove_ methods); the returned
// subscription removes it. A failed add is returned as its HRESULT.
template <class Source, class Handler, class Base>
HRESULT subscribe(Source* source, HRESULT (STDMETHODCALLTYPE Base::*add)(Handler*, EventRegistrationToken*),
                  HRESULT (STDMETHODCALLTYPE Base::*remove)(EventRegistrationToken), const ComPtr<Handler>& handler,
                  std::vector<Subscription>& into) {
    EventRegistrationToken token{};
    const HRESULT added = (source->*add)(handler.get(), &token);
    if (FAILED(added)) return added;
    Base* kept = source;
    kept->AddRef();
    into.emplace_back([kept, remove, token] {
        (kept->*remove)(token);
        kept->Release();
    });
    return S_OK;
}

}  // namespace quorvel::win32
