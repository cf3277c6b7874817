#pragma once

#include <QObject>

#include <functional>
#include <memory>

namespace movola::test {

// The test classes of this executable. Each test file registers its class with
// MOVOLA_SCHEDULING_TEST(Class); main() runs them all, in the order of their names.
using TestClassFactory = std::function<std::unique_ptr<QObject>()>;
bool registerTestClass(const char *name, TestClassFactory factory);

} // namespace movola::test

#define MOVOLA_SCHEDULING_TEST(Class)                                                                                  \
    static const bool movolaRegistered##Class =                                                                        \
        movola::test::registerTestClass(#Class, [] { return std::unique_ptr<QObject>(new Class); });
