/*
 * Lets one operation run at a time: beginOperation stores a fresh id under the mutex and returns
 * nothing while another is set, and destroying the ticket clears it. The ticket points at the
 * service, which must outlive it.
 */
#include <core/service/CleanupService.hpp>

namespace sorvel {

std::optional<CleanupService::OperationTicket> CleanupService::beginOperation() {
    const std::lock_guard lock(m_mutex);
    if (m_operationID) {
        return std::nullopt;
    }
    const UUID id = UUID::random();
    m_operationID = id;
    return std::optional<OperationTicket>(std::in_place, *this, id);
}

// The source loses its service pointer, so its destructor leaves the gate closed.
CleanupService::OperationTicket::OperationTicket(OperationTicket&& other) noexcept
    : m_service(std::exchange(other.m_service, nullptr)), m_id(other.m_id) {
}

CleanupService::OperationTicket::~OperationTicket() {
    if (!m_service) {
        return;
    }
    const std::lock_guard lock(m_service->m_mutex);
    // Only the operation that set the gate opens it again.
    if (m_service->m_operationID == m_id) {
        m_service->m_operationID.reset();
    }
}

} // namespace sorvel
