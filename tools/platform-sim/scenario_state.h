#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace movola::platformsim {

// The remote services the simulator plays; each can be made slow on its own.
enum class Service {
    Token,
    DocumentTypes,
    Organizations,
    Init,
    BreakPage,
    UpdateMetadata,
    Installer,
    LogIntake,
    Other,
};

// The scenario switches that are on. Several can be on at once ("slow-init" with "update-newer");
// none on is the well-behaved platform ("default").
class ScenarioState {
public:
    struct Scenario {
        QString name;
        QString description;
    };

    static const std::vector<Scenario> &catalog();
    static bool isKnown(const QString &name);

    // Replaces the active set. "default" stands for none. Unknown names change nothing and are
    // reported in `unknown`.
    bool setActive(const QStringList &names, QStringList *unknown = nullptr);
    bool isActive(const QString &name) const { return _active.contains(name); }
    // The active names in catalogue order.
    QStringList active() const;
    void reset() { _active.clear(); }

    // True when the answers of `service` are held back ("slow-all" or its own "slow-*").
    bool isSlow(Service service) const;
    static QString slowScenarioName(Service service);

private:
    QSet<QString> _active;
};

} // namespace movola::platformsim
