#pragma once

#include "core/backend/directory/organization.h"

#include <QList>
#include <QString>

#include <optional>

namespace movola {

// What the organisation step of the login screen shows. Immutable; replaced as a whole.
class OrganizationsState {
public:
    OrganizationsState() = default;
    OrganizationsState(QList<Organization> organizations, bool isLoading, std::optional<QString> error)
        : _organizations(std::move(organizations)), _isLoading(isLoading), _error(std::move(error)) {}

    const QList<Organization> &organizations() const { return _organizations; }
    bool isLoading() const { return _isLoading; }
    // The cleaned message of the last failure.
    const std::optional<QString> &error() const { return _error; }

    // An absent argument keeps the current value: an error is only removed by a fresh state.
    OrganizationsState copyWith(std::optional<QList<Organization>> organizations = std::nullopt,
                                std::optional<bool> isLoading = std::nullopt,
                                std::optional<QString> error = std::nullopt) const;

    friend bool operator==(const OrganizationsState &, const OrganizationsState &) = default;

private:
    QList<Organization> _organizations;
    bool _isLoading = false;
    std::optional<QString> _error;
};

} // namespace movola
