#pragma once

// One kind of job's generation: starting that kind of job, or invalidating what it
// would publish, renews it, and a job publishes only while the token it started
// with is still current. A 64-bit counter, so no token is handed out twice.

#include <cstdint>

namespace sorvel {

class Generation {
public:
    using Token = std::uint64_t;

    // A fresh token; every token handed out before is stale from now on.
    Token renew() noexcept { return ++m_value; }
    Token current() const noexcept { return m_value; }
    bool isCurrent(Token token) const noexcept { return m_value == token; }

private:
    Token m_value = 0;
};

} // namespace sorvel
