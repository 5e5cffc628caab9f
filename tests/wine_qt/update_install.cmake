# The packaged download command with the native signature check, under Wine on Qt's offscreen
# platform (no display needed): a scripted server in the test, Windows' own path rules.
add_executable(test_windows_update_install test_windows_update_install.cpp ../update/scripted_http_server.cpp
    ../support/modal_responder.cpp)
target_include_directories(test_windows_update_install PRIVATE ../update ../support)
target_link_libraries(test_windows_update_install PRIVATE quillet_core Qt6::Test)
add_test(NAME wine_test_windows_update_install
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/run_qtest.sh ${CMAKE_SOURCE_DIR}/cmake/wine-run.sh
            $<TARGET_FILE:test_windows_update_install> ${CMAKE_CURRENT_BINARY_DIR}/test_windows_update_install.log
            -platform offscreen)
set_tests_properties(wine_test_windows_update_install PROPERTIES TIMEOUT 600)

# The updater's result file as the viewer takes it, with Windows' own rules for removing a file.
quillet_add_wine_qtest(test_windows_updater_result SOURCES test_windows_updater_result.cpp)
