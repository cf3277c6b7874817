#pragma once

#include "core/backend/http_body.h"

#include <QString>

#include <exception>
#include <optional>

namespace movola {

// The server's own error message in an error response body: "message", else "error", else
// "errorMessage" of a map (a key holding an empty text ends the search); a text body is decoded
// as JSON first and otherwise taken whole. No message for lists, numbers or blank results.
std::optional<QString> extractServerErrorMessage(const HttpBody &body);

// A failure's text made fit for the user: without the "Exception:" and "Error:" prefixes, and the
// unknown-user answer replaced by its explanation.
QString cleanExceptionMessage(const std::exception_ptr &failure);

// The error dialog's rule: the same cleaning, then the known situations mapped to their fixed
// messages, and unknown texts longer than 200 characters replaced by a general one. Applying it
// twice gives the same text as once.
QString cleanErrorMessage(const QString &text);

} // namespace movola
