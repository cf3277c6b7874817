#pragma once

#include "http_reply.h"
#include "page_remote.h"
#include "sim_request.h"
#include "token_issuer.h"

namespace movola::platformsim {

// The break page of the platform and its assets, under /break. The page reads its tokens from the
// query or the fragment and asks /break/api/session whether its access token is good; opened with
// "remote=1" it also takes the presses queued in `remote` from /break/api/remote.
class BreakPage {
public:
    BreakPage(const TokenIssuer &issuer, PageRemote &remote);

    // Handles /break, /break/ and everything below it.
    HttpReply handle(const SimRequest &request, qint64 nowSeconds);

private:
    HttpReply session(const SimRequest &request, qint64 nowSeconds) const;
    HttpReply remotePress();
    static HttpReply asset(const QString &name);

    const TokenIssuer &_issuer;
    PageRemote &_remote;
};

} // namespace movola::platformsim
