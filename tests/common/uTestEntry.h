// Included ahead of every test file: QTEST_MAIN and its variants define the
// function QELIO_TEST_ENTRY instead of main(), so the tests of one folder share
// an executable whose generated main picks the test by name.
#pragma once

#include <QtTest/qtest.h>

#ifndef QELIO_TEST_ENTRY
#error "QELIO_TEST_ENTRY names the test's entry function"
#endif

#undef QTEST_MAIN_WRAPPER
#define QTEST_MAIN_WRAPPER(TestObject, ...) \
    int QELIO_TEST_ENTRY(int argc, char *argv[]) \
    { \
        TESTLIB_SELFCOVERAGE_START(#TestObject) \
        QT_PREPEND_NAMESPACE(QTest::Internal::callInitMain)<TestObject>(); \
        __VA_ARGS__ \
        TestObject tc; \
        QTEST_SET_MAIN_SOURCE_PATH \
        return QTest::qExec(&tc, argc, argv); \
    }
