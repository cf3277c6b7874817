/*
 * Holds a fixed table, filled once in the constructor, and answers lookups by document and by
 * organisation. Lookups return pointers into that table instead of copies, so they stay valid only
 * while the directory lives and its list is unchanged. The JSON helpers turn entries into the
 * member names clients receive.
 */
#include "people_directory.h"

namespace movola::platformsim {

namespace {

const PeopleDirectory::Organization demoOrganization{QStringLiteral("900123456"), QStringLiteral("Movola Demo S.A.S."),
                                                     false};

} // namespace

// Each entry covers a case of its own: one organisation, three organisations, one with the legacy
// members, none at all, and a person without breaks. Keep the first entry in place and the list
// non-empty, since demoPerson() reads the front without a check.
PeopleDirectory::PeopleDirectory() {
    // The first person is the one the demo prints.
    _people = {
        {QStringLiteral("5f0c2a1e-7d43-4b8e-9a61-0c1d2e3f4a01"),
         QStringLiteral("CC"),
         QStringLiteral("1020304050"),
         QStringLiteral("Laura Gómez"),
         {demoOrganization},
         true},
        {QStringLiteral("5f0c2a1e-7d43-4b8e-9a61-0c1d2e3f4a02"),
         QStringLiteral("CC"),
         QStringLiteral("1030405060"),
         QStringLiteral("Andrés Ramírez"),
         {demoOrganization,
          {QStringLiteral("800765432"), QStringLiteral("Industrias del Valle Ltda."), false},
          {QStringLiteral("901555777"), QStringLiteral("Clínica San Rafael"), false}},
         true},
        {QStringLiteral("5f0c2a1e-7d43-4b8e-9a61-0c1d2e3f4a03"),
         QStringLiteral("CC"),
         QStringLiteral("1040506070"),
         QStringLiteral("Marta Castillo"),
         {{QStringLiteral("901234567"), QStringLiteral("Cooperativa Andina de Servicios"), true}},
         true},
        {QStringLiteral("5f0c2a1e-7d43-4b8e-9a61-0c1d2e3f4a04"),
         QStringLiteral("CC"),
         QStringLiteral("1050607080"),
         QStringLiteral("Julián Ortiz"),
         {},
         true},
        {QStringLiteral("5f0c2a1e-7d43-4b8e-9a61-0c1d2e3f4a05"),
         QStringLiteral("CE"),
         QStringLiteral("1060708090"),
         QStringLiteral("Sofía Herrera"),
         {demoOrganization},
         false},
    };
}

// Type and number must both match exactly: 1060708090 is found under "CE" but not under "CC".
const PeopleDirectory::Person *PeopleDirectory::find(const QString &documentType, const QString &documentNumber) const {
    for (const Person &person : _people) {
        if (person.documentType == documentType && person.documentNumber == documentNumber)
            return &person;
    }
    return nullptr;
}

// Searches only this person's own list, so an organisation that exists for someone else still
// yields nullptr. The result points into `person`, which must outlive it.
const PeopleDirectory::Organization *PeopleDirectory::organizationOf(const Person &person,
                                                                     const QString &organizationId) const {
    for (const Organization &organization : person.organizations) {
        if (organization.id == organizationId)
            return &organization;
    }
    return nullptr;
}

// Offers more types than the table of people uses: everyone in it has CC or CE, so a lookup with
// TI, PA or PPT finds nobody.
nlohmann::ordered_json PeopleDirectory::documentTypesJson() const {
    const auto type = [](const char *id, const char *name, const char *description) {
        return nlohmann::ordered_json{{"id", id}, {"name", name}, {"description", description}};
    };
    return nlohmann::ordered_json::array({
        type("1", "CC", "Cédula de ciudadanía"),
        type("2", "CE", "Cédula de extranjería"),
        type("3", "TI", "Tarjeta de identidad"),
        type("4", "PA", "Pasaporte"),
        type("5", "PPT", "Permiso por protección temporal"),
    });
}

// Braced name and value pairs become one JSON object. The legacy flag swaps the names only:
// 901234567 goes out under "nit" instead of "id", with the same value.
nlohmann::ordered_json PeopleDirectory::organizationJson(const Organization &organization) {
    if (organization.legacyMembers)
        return {{"nit", organization.id.toStdString()}, {"nombre", organization.name.toStdString()}};
    return {{"id", organization.id.toStdString()}, {"name", organization.name.toStdString()}};
}

} // namespace movola::platformsim
