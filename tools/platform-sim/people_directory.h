#pragma once

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

namespace movola::platformsim {

// The small table of document types, people and organisations the simulated platform knows.
class PeopleDirectory {
public:
    struct Organization {
        QString id;
        QString name;
        // Answered with the older members "nit" and "nombre" instead of "id" and "name".
        bool legacyMembers = false;
    };

    struct Person {
        QString userId;
        QString documentType;
        QString documentNumber;
        QString fullName;
        QList<Organization> organizations;
        bool hasBreaks = true;
    };

    PeopleDirectory();

    // The person with that document, or nullptr when the platform does not know it.
    const Person *find(const QString &documentType, const QString &documentNumber) const;
    const Organization *organizationOf(const Person &person, const QString &organizationId) const;
    const Person &demoPerson() const { return _people.constFirst(); }
    const QList<Person> &people() const { return _people; }

    nlohmann::ordered_json documentTypesJson() const;
    static nlohmann::ordered_json organizationJson(const Organization &organization);

private:
    QList<Person> _people;
};

} // namespace movola::platformsim
