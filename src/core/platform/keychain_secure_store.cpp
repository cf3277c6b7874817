/*
 * Runs each store operation as one QtKeychain job: makeJob configures it, run starts it and
 * suspends until it has finished, and the method then reads the outcome from the job. Errors are
 * thrown as the PlatformError that failure builds, except that read and remove accept a missing
 * entry.
 */
#include "core/platform/keychain_secure_store.h"

#include "core/platform/delete_later.h"
#include "core/platform/platform_error.h"

#include <QCoro/QCoroSignal>
#include <qt6keychain/keychain.h>

#include <memory>

namespace movola {

namespace {

// A job is deleted from the event loop: it may still be inside its own `finished` emission when
// the awaiting coroutine resumes.
template <class JobType> std::unique_ptr<JobType, DeleteLater> makeJob(const QString &service, const QString &key) {
    std::unique_ptr<JobType, DeleteLater> job(new JobType(service));
    // The job has to outlive its finished signal, because the callers read its error and text
    // after the await; the unique_ptr alone deletes it.
    job->setAutoDelete(false);
    // Never the plain-text fallback: without a keychain the operation fails.
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

QCoro::Task<> run(QKeychain::Job *job) {
    job->start(); // finishes from the event loop, never inside start()
    co_await qCoro(job, &QKeychain::Job::finished);
}

PlatformError failure(const char *operation, const QString &key, const QKeychain::Job &job) {
    const QString reason = job.error() == QKeychain::NoBackendAvailable
                               ? QStringLiteral("no hay un almacén seguro disponible (%1)").arg(job.errorString())
                               : job.errorString();
    return PlatformError(QStringLiteral("Almacén seguro: no se pudo %1 la clave %2: %3 (código %4)")
                             .arg(QLatin1String(operation), key, reason)
                             .arg(static_cast<int>(job.error())));
}

} // namespace

KeychainSecureStore::KeychainSecureStore(QString service) : _service(std::move(service)) {}

QCoro::Task<std::optional<QString>> KeychainSecureStore::read(const QString &key) {
    // Copied before the first suspension: the caller's string behind the reference may be gone by
    // the time the error message needs the key.
    const QString k = key;
    auto job = makeJob<QKeychain::ReadPasswordJob>(_service, k);
    co_await run(job.get());
    // A key that was never stored is a normal answer, told apart from an entry holding an empty
    // text; it must be tested before the general error check.
    if (job->error() == QKeychain::EntryNotFound) {
        co_return std::nullopt;
    }
    if (job->error() != QKeychain::NoError) {
        throw failure("leer", k, *job);
    }
    co_return job->textData();
}

QCoro::Task<> KeychainSecureStore::write(const QString &key, const QString &value) {
    const QString k = key;
    auto job = makeJob<QKeychain::WritePasswordJob>(_service, k);
    job->setTextData(value);
    co_await run(job.get());
    if (job->error() != QKeychain::NoError) {
        throw failure("escribir", k, *job);
    }
}

QCoro::Task<> KeychainSecureStore::remove(const QString &key) {
    const QString k = key;
    auto job = makeJob<QKeychain::DeletePasswordJob>(_service, k);
    co_await run(job.get());
    // Removing a key that is not there counts as done, so remove can be repeated.
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound) {
        throw failure("eliminar", k, *job);
    }
}

} // namespace movola
