/*
 * Derives the next state from the current one, taking each argument that is given and the stored
 * member for each one left out.
 */
#include "core/backend/directory/organizations_state.h"

namespace movola {

OrganizationsState OrganizationsState::copyWith(std::optional<QList<Organization>> organizations,
                                                std::optional<bool> isLoading, std::optional<QString> error) const {
    return OrganizationsState(organizations ? std::move(*organizations) : _organizations,
                              isLoading.value_or(_isLoading), error ? std::move(error) : _error);
}

} // namespace movola
