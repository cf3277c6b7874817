/*
 * Runs the organisation lookup and publishes its progress as a series of whole states. A load
 * announces loading, takes the cached token, waits for the service, then announces either the new
 * list or a cleaned error. Every change goes through setState, so each one reaches the listeners
 * of stateChanged.
 */
#include "core/backend/directory/organizations_notifier.h"

#include "core/backend/app_exception.h"
#include "core/backend/error_text_rules.h"
#include "core/backend/thrown_value.h"
#include "core/platform/console.h"

#include <QPointer>

namespace movola {

OrganizationsNotifier::OrganizationsNotifier(OrganizationService &service,
                                             CachedAsyncValue<OAuth2TokenResponse> &initialToken, QObject *parent)
    : QObject(parent), _service(service), _initialToken(initialToken) {}

void OrganizationsNotifier::setState(OrganizationsState next) {
    // The new state is stored before the signal goes out, so a slot that calls state() already
    // sees the new value.
    const OrganizationsState previous = std::exchange(_state, std::move(next));
    Q_EMIT stateChanged(previous, _state);
}

void OrganizationsNotifier::clearOrganizations() {
    // A fresh state rather than copyWith, because copyWith has no way to remove an error.
    setState(OrganizationsState());
}

QCoro::Task<> OrganizationsNotifier::loadOrganizations(QString documentNumber, QString documentType) {
    // The notifier may be destroyed while the coroutine is suspended. The pointer then turns null,
    // and both paths after the wait check it before they touch a member.
    QPointer<OrganizationsNotifier> self(this);
    setState(_state.copyWith(std::nullopt, true));
    std::exception_ptr failure;
    try {
        const auto token = _initialToken.currentValue();
        if (!token)
            throw AppException(QStringLiteral("Token inicial no disponible"));
        Console::line(QStringLiteral("🔍 [OrganizationsNotifier] Iniciando consulta de organizaciones..."));
        auto fetching = _service.getOrganizations(token->accessToken, documentNumber, documentType);
        QList<Organization> organizations = co_await std::move(fetching);
        if (!self)
            co_return;
        Console::line(
            QStringLiteral("✅ [OrganizationsNotifier] Organizaciones obtenidas: %1").arg(organizations.size()));
        setState(_state.copyWith(std::move(organizations), false));
        co_return;
    } catch (...) {
        // The missing token thrown above also lands here, so it is reported the same way as a
        // failure of the service.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    Console::line(QStringLiteral("❌ [OrganizationsNotifier] Error: ") + ThrownValue::textForm(failure));
    setState(_state.copyWith(std::nullopt, false, cleanExceptionMessage(failure)));
}

} // namespace movola
