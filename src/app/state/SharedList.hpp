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

template <class T>
std::shared_ptr<const T> sharedList(T value) {
    return std::shared_ptr<const T>(new T(std::move(value)), [](const T* list) {
        if (!destroyOffTheApplicationThread([list] { delete list; })) {
            delete list;
        }
    });
}

} // namespace sorvel
