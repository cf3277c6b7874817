#pragma once

#include <QString>

namespace movola {

// The current call stack as text, one frame a line, for diagnostics; "(no disponible)" where the
// platform offers no way to read it.
QString currentCallStack();

} // namespace movola
