#pragma once

#include "http_reply.h"
#include "sim_request.h"
#include "token_issuer.h"

namespace movola::platformsim {

// The break page of the platform and its assets, under /break. The page reads its tokens from the
// query or the fragment and asks /break/api/session whether its access token is good.
class BreakPage {
public:
    explicit BreakPage(const TokenIssuer &issuer);

    // Handles /break, /break/ and everything below it.
    HttpReply handle(const SimRequest &request, qint64 nowSeconds) const;

private:
    HttpReply session(const SimRequest &request, qint64 nowSeconds) const;
    static HttpReply asset(const QString &name);

    const TokenIssuer &_issuer;
};

} // namespace movola::platformsim
