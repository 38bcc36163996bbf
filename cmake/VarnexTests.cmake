# A Qt Test suite is one CTest test, run headless. Qt Test ends with "Totals: P passed, F failed,
# S skipped, ..."; a suite that failed nothing and skipped something counts as skipped, so that a
# skip never passes for a pass (the suite's output names each skipped function and why). The
# GoogleTest suites are one CTest test per case, and gtest_discover_tests marks skipped ones itself.
function(varnex_add_qt_test target)
    add_test(NAME ${target} COMMAND ${target})
    set_tests_properties(${target} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" SKIP_REGULAR_EXPRESSION
                                              "Totals: [0-9]+ passed, 0 failed, [1-9][0-9]* skipped" ${ARGN})
endfunction()
