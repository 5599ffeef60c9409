#pragma once

// One preparation of a removal plan at a time. begin() hands out a token only while
// none is held; the preparation publishes its plan only while accepts() its token.
// The owner drops the held token itself (on publishing, on a failure, on a discard),
// which makes the preparation in flight stale: its late plan is cancelled in the
// engine instead of shown. Tokens are of the same 64-bit kind as the view model's
// generations and are never handed out twice.

#include <optional>

#include <app/state/common/Generation.hpp>

namespace sorvel {

struct PreparationGate {
    using Token = Generation::Token;

    std::optional<Token> current;

    // None while a token is held; otherwise a fresh token, now held.
    std::optional<Token> begin() noexcept {
        if (current) {
            return std::nullopt;
        }
        current = m_issued.renew();
        return current;
    }
    bool accepts(Token token) const noexcept { return current == token; }

private:
    Generation m_issued;
};

} // namespace sorvel
