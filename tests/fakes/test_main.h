#pragma once

#include <QObject>

#include <initializer_list>
#include <memory>

namespace movola::test {

using TestClassFactory = std::unique_ptr<QObject> (*)();

// The body of a test executable's main: each class runs in turn under one QCoreApplication, and
// the exit code counts the classes that failed. When TZ is not set, the local time zone becomes
// `defaultTimeZone` before the application exists, so that times of day mean the same on every
// machine.
int runTestClasses(int argc, char **argv, std::initializer_list<TestClassFactory> classes,
                   const char *defaultTimeZone = nullptr);

} // namespace movola::test
