// The updater's log: entry format, appending, and a log that can never stop the updater.
#include "updater/log.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace quillet::updater_test {
namespace {

using updater::format_log_entry;
using updater::log;

std::tm make_tm(int year, int month, int day, int hour, int minute, int second)
{
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    return tm;
}

std::string with_line_ends(std::string text)
{
    std::string out;
    for (const char c : text) {
        if (c == '\n')
            out += line_end();
        else
            out += c;
    }
    return out;
}

TEST(LogEntry, is_stamp_separator_message_and_platform_line_end)
{
    struct Case {
        std::tm time;
        std::string message;
        std::string expected; // "\n" standing for the platform's line end
    };
    const Case cases[] = {
        {make_tm(2024, 3, 7, 9, 5, 3), "Installer not found.",
         "2024-03-07 09:05:03 | Installer not found.\n"},
        {make_tm(1999, 12, 31, 23, 59, 59), "", "1999-12-31 23:59:59 | \n"},
        // Written unchanged: no escaping of the separator or of UTF-8 text.
        {make_tm(2031, 1, 2, 0, 0, 0), "a | b \xc3\xbc \"q\"",
         "2031-01-02 00:00:00 | a | b \xc3\xbc \"q\"\n"},
        // Continuation lines carry no stamp; LF and CRLF each make one line end.
        {make_tm(2024, 3, 7, 13, 0, 1), "taskkill stdout: one\ntwo\r\nthree",
         "2024-03-07 13:00:01 | taskkill stdout: one\ntwo\nthree\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_log_entry(c.time, c.message), with_line_ends(c.expected)) << c.message;
}

class LogFile : public ::testing::Test {
protected:
    void SetUp() override { point_temp_folder_at(folder.path()); }
    TempFolder folder;
};

TEST_F(LogFile, appends_to_existing_content_in_the_temporary_folder)
{
    const std::string earlier = "earlier run" + std::string(line_end());
    write_file(log_in(folder.path()), earlier);
    log("first");
    log("second\nwith a continuation");

    const std::string text = read_file(log_in(folder.path()));
    ASSERT_EQ(text.substr(0, earlier.size()), earlier) << "the log was truncated";
    const fs::path rest = folder / "rest.log";
    write_file(rest, text.substr(earlier.size()));
    const std::vector<std::string> expected{"first", "second\nwith a continuation"};
    EXPECT_EQ(log_messages(rest), expected);
}

TEST_F(LogFile, stamp_is_local_time)
{
    // An offset of 5:30 from UTC makes a stamp in UTC stand out.
#ifdef _WIN32
    _putenv("TZ=QLT-05:30");
    _tzset();
#else
    setenv("TZ", "QLT-05:30", 1);
    tzset();
#endif
    auto stamp_now = [] {
        const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
        char text[32];
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", std::localtime(&now));
        return std::string(text);
    };
    const std::string before = stamp_now();
    log("tick");
    const std::string after = stamp_now();

    const std::string text = read_file(log_in(folder.path()));
    ASSERT_GE(text.size(), 19u);
    const std::string stamp = text.substr(0, 19);
    // Same format both sides, so text order is time order.
    EXPECT_LE(before, stamp);
    EXPECT_LE(stamp, after);
    EXPECT_EQ(text.substr(0, 3), before.substr(0, 3)) << "no byte-order mark, the stamp comes first";
}

TEST(LogWithoutFolder, missing_temporary_folder_is_swallowed)
{
    TempFolder folder;
    const fs::path missing = folder / "not-there";
    point_temp_folder_at(missing);
    log("lost");
    EXPECT_FALSE(fs::exists(missing));
}

#ifndef _WIN32
// The temporary folder is shared between users here: the log must not be a way into other files.
TEST_F(LogFile, is_created_readable_by_its_owner_only)
{
    const mode_t old_mask = umask(0);
    log("private");
    umask(old_mask);
    struct stat info {};
    ASSERT_EQ(stat(log_in(folder.path()).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(LogFile, does_not_follow_a_link_planted_in_its_place)
{
    const fs::path victim = folder / "victim.txt";
    write_file(victim, "keep me\n");
    fs::create_symlink(victim, log_in(folder.path()));
    log("should not land anywhere");
    EXPECT_EQ(read_file(victim), "keep me\n");
    EXPECT_TRUE(fs::is_symlink(log_in(folder.path())));
}

TEST_F(LogFile, does_not_block_on_a_fifo_in_its_place)
{
    ASSERT_EQ(mkfifo(log_in(folder.path()).c_str(), 0666), 0);
    log("nobody reads this"); // a blocking open would hang here until the test's time limit
    EXPECT_TRUE(fs::is_fifo(log_in(folder.path())));
}

TEST_F(LogFile, leaves_a_file_of_another_user_alone)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give a file to another user";
    write_file(log_in(folder.path()), "someone else's\n");
    fs::permissions(log_in(folder.path()), fs::perms(0666));
    ASSERT_EQ(chown(log_in(folder.path()).c_str(), 65534, 65534), 0);
    log("must not be readable by that user");
    EXPECT_EQ(read_file(log_in(folder.path())), "someone else's\n");
}
#endif

} // namespace
} // namespace quillet::updater_test
