// Events: a code pointer bound to an object, saved and restored as a whole.
#pragma once

#include <utility>

namespace effects {

template <class Signature> class TEvent;

// An event is the pair (code, object). Firing it costs one indirect call through the
// code pointer; binding allocates nothing. An event with no code is unassigned.
template <class... Args> class TEvent<void(Args...)> {
public:
    using TCode = void (*)(void* Object, Args... A);

    constexpr TEvent() = default;
    constexpr TEvent(TCode ACode, void* AObject) : FCode(ACode), FObject(AObject) {}

    // Binds a method of an object: TEvent::Bind<&TMyClass::Handler>(this). A virtual
    // method is dispatched on the object when the event fires.
    template <auto Method, class T> static TEvent Bind(T* AObject) {
        return TEvent(&Thunk<Method, T>, static_cast<void*>(AObject));
    }

    bool Assigned() const { return FCode != nullptr; }
    explicit operator bool() const { return FCode != nullptr; }
    TCode Code() const { return FCode; }
    void* Object() const { return FObject; }

    void operator()(Args... A) const { FCode(FObject, std::forward<Args>(A)...); }

    friend bool operator==(const TEvent&, const TEvent&) = default;

private:
    template <auto Method, class T> static void Thunk(void* AObject, Args... A) {
        (static_cast<T*>(AObject)->*Method)(std::forward<Args>(A)...);
    }

    TCode FCode = nullptr;
    void* FObject = nullptr;
};

// Saves a variable, gives it a new value and puts the saved value back when the
// scope ends, also when an exception passes. Used for events and settings alike,
// so swaps nest.
template <class T> class TSwap {
public:
    TSwap(T& Variable, T NewValue) : FVariable(Variable), FSaved(Variable) {
        FVariable = std::move(NewValue);
    }
    ~TSwap() { FVariable = std::move(FSaved); }
    TSwap(const TSwap&) = delete;
    TSwap& operator=(const TSwap&) = delete;

private:
    T& FVariable;
    T FSaved;
};

} // namespace effects
