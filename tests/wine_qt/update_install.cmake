# The packaged download command with the native signature check, under Wine on Qt's offscreen
# platform (no display needed): a scripted server in the test, Windows' own path rules.
quillet_add_qtest(test_windows_update_install test_windows_update_install.cpp ../update/scripted_http_server.cpp
    TEST_NAME wine_test_windows_update_install)
target_include_directories(test_windows_update_install PRIVATE ../update)

# The updater's result file as the viewer takes it, with Windows' own rules for removing a file.
quillet_add_qtest(test_windows_updater_result test_windows_updater_result.cpp
    TEST_NAME wine_test_windows_updater_result WINDOWS_PLATFORM)
