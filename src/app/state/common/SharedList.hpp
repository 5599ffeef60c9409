#pragma once

// A large list shared between the view model and its jobs. Whichever holder lets it
// go last frees it, and freeing 100,000 records (a million small strings) takes tens
// of milliseconds: when that holder is the application's thread (a late delivery, a
// new inventory), the freeing is handed to a worker instead of taking whole frames.

#include <functional>
#include <memory>
#include <utility>

namespace sorvel {

// Runs `destroy` on a worker of the global pool when called on the application's
// thread and true; false on any other thread, or without an application, and then
// the caller frees in place.
bool destroyOffTheApplicationThread(std::function<void()> destroy);

// A T made from `arguments`, shared and freed as sharedList frees.
template <class T, class... Arguments>
std::shared_ptr<const T> sharedObject(Arguments&&... arguments) {
    return std::shared_ptr<const T>(new T(std::forward<Arguments>(arguments)...), [](const T* list) {
        if (!destroyOffTheApplicationThread([list] { delete list; })) {
            delete list;
        }
    });
}

template <class T>
std::shared_ptr<const T> sharedList(T value) {
    return sharedObject<T>(std::move(value));
}

} // namespace sorvel
