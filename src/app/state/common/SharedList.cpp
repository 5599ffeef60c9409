#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

#include <app/state/common/SharedList.hpp>

namespace sorvel {

bool destroyOffTheApplicationThread(std::function<void()> destroy) {
    // The application waits for the global pool as it ends, so nothing handed over
    // outlives it unfreed.
    const QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr || QThread::currentThread() != application->thread()) {
        return false;
    }
    QThreadPool::globalInstance()->start(std::move(destroy));
    return true;
}

} // namespace sorvel
