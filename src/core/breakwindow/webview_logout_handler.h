#pragma once

#include <QCoro/QCoroTask>

namespace movola {

// The full logout of the break system, asked for by the break page's logout button. It wipes
// the browser profile (closing the break window), stops the break system, clears the stored
// session and logs the user out.
class WebviewLogoutHandler {
public:
    virtual ~WebviewLogoutHandler() = default;
    virtual QCoro::Task<> logout() = 0;
};

} // namespace movola
