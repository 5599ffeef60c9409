/*
 * Fetches, decodes and validates an update policy through a chain of libcurl transfers, with a
 * fresh easy handle for each hop. fetch drives the loop; during a transfer the C callbacks hand
 * header lines, body bytes and progress ticks to a Hop, which decides whether to go on. A refusal
 * is recorded in Hop::stopped before the callback aborts, so fetch reads that field first and
 * turns to the CURLcode only when it is Stop::none. One deadline, computed before the first hop,
 * is shared by the whole chain. Failures leave as exceptions, and only the body of a completed
 * transfer reaches the decoder.
 */
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <memory>
#include <mutex>
#include <string_view>

#include <curl/curl.h>

#include <platform/BootClock.hpp>
#include <system/update/HTTPUpdatePolicyService.hpp>

namespace sorvel {

namespace {

using platform::BootClock;

// Frees the handle on each way out of a hop: a return, a throw, or the continue to the next
// redirect.
struct CurlCleanup {
    void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};
using UniqueCurl = std::unique_ptr<CURL, CurlCleanup>;

// libcurl keeps only a pointer to a header list, so the owner has to stay in scope until the
// transfer is over.
struct SlistFree {
    void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};
using UniqueSlist = std::unique_ptr<curl_slist, SlistFree>;

// Threads that make their first request together wait here until one of them has finished the
// global set-up; later calls pass straight through.
void initialiseOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

double normalisedTimeout(double seconds) {
    // The isfinite test is needed for NaN: both comparisons are false for it, so it would
    // otherwise be returned. 2.5 stays 2.5, while 0, -1 and 30 become 10.
    if (!std::isfinite(seconds) || seconds <= 0 || seconds > HTTPUpdatePolicyService::maximumTimeoutSeconds) {
        return HTTPUpdatePolicyService::maximumTimeoutSeconds;
    }
    return seconds;
}

// Only `text` is lowered, so `prefix` must be given in lower case; a capital in it would never
// match.
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::ranges::equal(text.substr(0, prefix.size()), prefix, [](char a, char b) {
               // tolower is undefined for negative values other than EOF, which a plain char above
               // 127 can be, hence the cast.
               return std::tolower(static_cast<unsigned char>(a)) == b;
           });
}

// Returns a view into the caller's bytes, not a copy. Line ends go too, because libcurl hands over
// header lines with their CR LF; a line of nothing else becomes empty, which is how header() finds
// the end of a header block.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() &&
           (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

struct UrlFree {
    void operator()(CURLU* url) const noexcept { curl_url_cleanup(url); }
};

// A redirect's Location, relative or absolute, against the URL that answered it.
// libcurl computes its own redirect target only after the transfer; the headers
// are judged before the body.
std::optional<URL> resolvedAgainst(CURL* handle, const std::string& location) {
    char* effective = nullptr;
    // The effective URL belongs to the handle, so it is not freed here.
    curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &effective);
    const std::unique_ptr<CURLU, UrlFree> url(curl_url());
    // Setting a URL on an object that already holds one resolves a relative reference against it:
    // with the base path /a/b, the location "c" gives /a/c. An absolute location replaces the
    // base.
    if (!url || effective == nullptr || curl_url_set(url.get(), CURLUPART_URL, effective, 0) != CURLUE_OK ||
        curl_url_set(url.get(), CURLUPART_URL, location.c_str(), 0) != CURLUE_OK) {
        return std::nullopt;
    }
    char* text = nullptr;
    if (curl_url_get(url.get(), CURLUPART_URL, &text, 0) != CURLUE_OK) {
        return std::nullopt;
    }
    // curl_url_get allocates the text, which must go back through curl_free; the owner releases it
    // after parse has read it.
    const std::unique_ptr<char, decltype(&curl_free)> owned(text, &curl_free);
    return URL::parse(text);
}

// Only these codes send the request elsewhere; 300 (a choice), 304, 305 and the rest
// of 3xx are answers, and no answer but 200 is a policy.
bool isRedirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Why a hop stopped before libcurl finished it.
enum class Stop { none, redirect, invalidResponse, payloadTooLarge, challenge };

// The state of one request while libcurl runs it; the callbacks only fill it.
struct Hop {
    // Borrowed: fetch owns the handle and sets this before the transfer starts.
    CURL* handle = nullptr;
    std::stop_token stop;
    BootClock::time_point deadline;

    // Of the response whose headers are arriving (a 1xx response comes first).
    bool askedForCredentials = false;
    // Empty when no readable length was announced; then only the cap in write() bounds the body.
    std::optional<unsigned long long> contentLength;
    std::optional<std::string> location;

    // Stays none when libcurl itself fails or onProgress aborts; those cases are told apart by the
    // CURLcode.
    Stop stopped = Stop::none;
    // Holds a value whenever stopped is Stop::redirect, and fetch dereferences it on that promise.
    std::optional<URL> redirectTarget;
    std::string body;

    std::optional<URL> resolved(const std::string& target) const { return resolvedAgainst(handle, target); }

    // The order of the checks before the body: status, final URL, announced length.
    Stop judgeHeaders() {
        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        // An interim response lets the transfer go on; the next status line clears its headers,
        // and the final response is judged at its own blank line.
        if (status >= 100 && status < 200) {
            return Stop::none;
        }
        if (isRedirect(status)) {
            // A redirect with a missing, unresolvable or insecure Location ends as an invalid
            // response, not as a network error.
            std::optional<URL> target = location ? resolved(*location) : std::nullopt;
            if (target && UpdatePolicy::isSecureURL(*target)) {
                redirectTarget = std::move(target);
                return Stop::redirect;
            }
            return Stop::invalidResponse;
        }
        // Without a challenge header a 401 or 407 falls through to the status test below and
        // becomes invalidResponse.
        if ((status == 401 || status == 407) && askedForCredentials) {
            return Stop::challenge;
        }
        if (status != 200) {
            return Stop::invalidResponse;
        }
        char* effective = nullptr;
        curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &effective);
        const std::optional<URL> finalURL = effective == nullptr ? std::nullopt : URL::parse(effective);
        if (!finalURL || !UpdatePolicy::isSecureURL(*finalURL)) {
            return Stop::invalidResponse;
        }
        // A length equal to the limit passes; one byte more is refused before any of the body is
        // stored.
        if (contentLength && *contentLength > UpdatePolicy::maximumBytes) {
            return Stop::payloadTooLarge;
        }
        return Stop::none;
    }

    // Takes one header line at a time and returns false to abort the transfer. A status line
    // starts a new block and clears what the previous one left, so a 1xx response cannot lend its
    // headers to the final one.
    bool header(std::string_view line) {
        if (line.starts_with("HTTP/")) {
            askedForCredentials = false;
            contentLength.reset();
            location.reset();
            return true;
        }
        // The blank line closes the block, so the verdict is given here, when the headers are
        // known and the body has not begun.
        if (trimmed(line).empty()) {
            stopped = judgeHeaders();
            return stopped == Stop::none;
        }
        if (startsWithIgnoringCase(line, "www-authenticate:") ||
            startsWithIgnoringCase(line, "proxy-authenticate:")) {
            askedForCredentials = true;
        } else if (startsWithIgnoringCase(line, "location:")) {
            // 9 is the length of "location:". The view points into libcurl's buffer, so the value
            // is copied to outlive the callback; a repeated header overwrites the earlier one.
            location = std::string(trimmed(line.substr(9)));
        } else if (startsWithIgnoringCase(line, "content-length:")) {
            const std::string_view value = trimmed(line.substr(15));
            unsigned long long length = 0;
            const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
            if (error == std::errc() && end == value.data() + value.size()) {
                // With repeated headers the largest length counts: 100 followed by 70000 leaves
                // 70000, which the size check refuses.
                contentLength = std::max(length, contentLength.value_or(0));
            } else if (error == std::errc::result_out_of_range) {
                // A number too large for the type is still a readable announcement, so it becomes
                // a huge length and fails the size check. Other unreadable values, such as "12x",
                // are ignored.
                contentLength = UINT64_MAX;
            }
        }
        return true;
    }

    bool write(std::string_view bytes) {
        // Tested before appending, so the stored body never exceeds the limit even when no length,
        // or too small a one, was announced.
        if (body.size() + bytes.size() > UpdatePolicy::maximumBytes) {
            stopped = Stop::payloadTooLarge;
            return false;
        }
        body.append(bytes);
        return true;
    }
};

// libcurl treats a return other than the byte count as a failure and ends the transfer with a
// write error; 0 is used for that, and the real reason waits in Hop::stopped.
std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* context) {
    return static_cast<Hop*>(context)->header(std::string_view(data, size * count)) ? size * count : 0;
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* context) {
    return static_cast<Hop*>(context)->write(std::string_view(data, size * count)) ? size * count : 0;
}

// A non-zero return aborts with CURLE_ABORTED_BY_CALLBACK. This is how a stop request reaches a
// transfer in progress, even one on which no data arrives.
int onProgress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const Hop& hop = *static_cast<const Hop*>(context);
    return hop.stop.stop_requested() || BootClock::now() >= hop.deadline ? 1 : 0;
}

// curl_easy_setopt is variadic, so the argument must already have the exact type libcurl reads:
// hence 0L and the casts to long or to a pointer at the calls. A rejected option throws, so the
// request is not sent with a protection left unset.
template <class Value>
void set(CURL* handle, CURLoption option, Value value) {
    if (curl_easy_setopt(handle, option, value) != CURLE_OK) {
        throw UpdateTransportError::network(CURLE_BAD_FUNCTION_ARGUMENT, "параметр запроса не принят");
    }
}

[[noreturn]] void throwTransferError(CURLcode code, const Hop& hop, const char* detail) {
    if (code == CURLE_OPERATION_TIMEDOUT) {
        throw UpdateTransportError::timedOut();
    }
    // The progress callback aborts for two reasons under one code. The stop request is looked at
    // first, so it wins when the deadline has passed as well.
    if (code == CURLE_ABORTED_BY_CALLBACK) {
        if (hop.stop.stop_requested()) {
            throw UpdateTransportError::cancelled();
        }
        throw UpdateTransportError::timedOut();
    }
    // The error buffer may be left empty; the general text for the code is used then.
    throw UpdateTransportError::network(code,
                                        *detail != '\0' ? std::string(detail) : curl_easy_strerror(code));
}

} // namespace

// The URL is not checked here; an insecure one is reported by fetch.
HTTPUpdatePolicyService::HTTPUpdatePolicyService(URL url, UpdateSessionOptions session,
                                                 std::function<Date()> now, double timeoutSeconds)
    : m_url(std::move(url)), m_session(std::move(session)), m_now(std::move(now)),
      m_timeout(normalisedTimeout(timeoutSeconds)) {
}

// Blocks the calling thread until the policy is ready or an exception leaves. The endpoint is
// checked before libcurl is touched, so an insecure URL causes no network traffic.
UpdatePolicy HTTPUpdatePolicyService::fetch(std::stop_token stop) {
    if (!UpdatePolicy::isSecureURL(m_url)) {
        throw UpdatePolicyError::invalidEndpoint();
    }
    initialiseOnce();
    const auto deadline = BootClock::now() + std::chrono::duration_cast<BootClock::duration>(
                                                 std::chrono::duration<double>(m_timeout));

    URL target = m_url;
    for (int redirects = 0;; ++redirects) {
        // Each hop gets only what is left: if the first used 3 of 10 seconds, the second starts
        // with about 7000 ms. Rounding up turns 0.4 ms into 1, and the test below keeps out 0,
        // which libcurl would read as no timeout.
        const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - BootClock::now());
        if (remaining.count() <= 0) {
            throw UpdateTransportError::timedOut();
        }
        if (stop.stop_requested()) {
            throw UpdateTransportError::cancelled();
        }
        const UniqueCurl handle(curl_easy_init());
        if (!handle) {
            throw UpdateTransportError::network(CURLE_FAILED_INIT, curl_easy_strerror(CURLE_FAILED_INIT));
        }
        CURL* curl = handle.get();
        Hop hop;
        hop.handle = curl;
        hop.stop = stop;
        hop.deadline = deadline;
        // Zeroed so that an empty string later means libcurl wrote no detail.
        char errorText[CURL_ERROR_SIZE] = {};
        // A new hop is a new request: nothing of the previous one travels with it.
        UniqueSlist headers(curl_slist_append(nullptr, "Accept: application/json"));
        if (!headers) {
            throw UpdateTransportError::network(CURLE_OUT_OF_MEMORY, curl_easy_strerror(CURLE_OUT_OF_MEMORY));
        }
        set(curl, CURLOPT_URL, target.absoluteString().c_str());
        set(curl, CURLOPT_PROTOCOLS_STR, "https");
        set(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
        set(curl, CURLOPT_FOLLOWLOCATION, 0L);
        // A proxy's reply to CONNECT is no answer of the policy server: only the
        // server's own headers are judged.
        set(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        set(curl, CURLOPT_HTTPGET, 1L);
        set(curl, CURLOPT_HTTPHEADER, headers.get());
        set(curl, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
        set(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        set(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        set(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
        // With an authority file of its own the session also clears the certificate directory;
        // otherwise a default directory could add further trusted authorities.
        if (m_session.certificateAuthorityFile) {
            set(curl, CURLOPT_CAINFO, m_session.certificateAuthorityFile->c_str());
            set(curl, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
        }
        set(curl, CURLOPT_NOSIGNAL, 1L);
        set(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(remaining.count()));
        set(curl, CURLOPT_NOPROGRESS, 0L);
        set(curl, CURLOPT_XFERINFOFUNCTION, &onProgress);
        set(curl, CURLOPT_XFERINFODATA, static_cast<void*>(&hop));
        set(curl, CURLOPT_HEADERFUNCTION, &onHeader);
        set(curl, CURLOPT_HEADERDATA, static_cast<void*>(&hop));
        set(curl, CURLOPT_WRITEFUNCTION, &onBody);
        set(curl, CURLOPT_WRITEDATA, static_cast<void*>(&hop));
        set(curl, CURLOPT_ERRORBUFFER, static_cast<char*>(errorText));

        // The callbacks run inside this call and use hop, headers and errorText through plain
        // pointers, so these must stay alive and in place until it returns.
        const CURLcode code = curl_easy_perform(curl);
        // Looked at before the code, because a refusal by a callback also comes back as a CURLcode
        // error and would otherwise be reported as a network failure.
        switch (hop.stopped) {
        case Stop::none:
            break;
        case Stop::redirect:
            // The counter holds the redirects already followed, so 16 are followed and the 17th
            // throws, after at most 17 requests.
            if (redirects == maximumRedirects) {
                throw UpdateTransportError::network(CURLE_TOO_MANY_REDIRECTS,
                                                    curl_easy_strerror(CURLE_TOO_MANY_REDIRECTS));
            }
            target = *hop.redirectTarget;
            // Continues the for loop, not the switch: the counter goes up and the new target gets
            // its own handle and Hop.
            continue;
        case Stop::invalidResponse:
            throw UpdatePolicyError::invalidResponse();
        case Stop::payloadTooLarge:
            throw UpdatePolicyError::payloadTooLarge();
        case Stop::challenge:
            throw UpdateTransportError::cancelled();
        }
        if (code != CURLE_OK) {
            // Stays 0 when no proxy answered a CONNECT. The tunnel's headers are suppressed, so
            // Hop never sees this 407 and it has to be asked for here.
            long proxyStatus = 0;
            curl_easy_getinfo(curl, CURLINFO_HTTP_CONNECTCODE, &proxyStatus);
            if (proxyStatus == 407) {
                // The proxy asks for credentials: refused like the server's own challenge.
                throw UpdateTransportError::cancelled();
            }
            throwTransferError(code, hop, errorText);
        }
        UpdatePolicy policy = UpdatePolicyDocument::decode(hop.body);
        // The clock is read after the transfer, so validity is judged at the time of use and not
        // at the start of the request.
        policy.validate(m_now());
        return policy;
    }
}

} // namespace sorvel
