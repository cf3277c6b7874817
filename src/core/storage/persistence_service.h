#pragma once

#include <QCoro/QCoroTask>

namespace movola {

class PreferencesStore;

// Removes the preference keys that earlier versions kept (work_schedule, user_data,
// user_configuration). Never fails: a failure is printed and swallowed.
class PersistenceService {
public:
    static QCoro::Task<> clearAllData(PreferencesStore &preferences);
};

} // namespace movola
