#pragma once

namespace movola {

// The answer of the update-available dialog.
enum class UpdateDialogAction { update, later };

} // namespace movola
