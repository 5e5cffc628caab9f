// The spooler calls against Wine's spooler, which mirrors the CUPS queues it can reach.
//
// Wine keeps CUPS printers in the prefix's registry and re-syncs them whenever a process loads
// winspool: queues CUPS no longer reports are deleted, new ones added, and CUPS's default
// becomes the spooler's default. So the same prefix answers "no printers" to a process that
// cannot reach CUPS (CTest runs that suite with CUPS_SERVER pointing at a closed loopback port;
// Wine 8 has no printcap fallback) and lists the queue to one that can. The two suites share
// that registry state, so CTest never runs them at the same time.
#include "platform/spooler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

using quillet::platform::spooler_colour_device;
using quillet::platform::spooler_default_printer;
using quillet::platform::spooler_default_resolution;
using quillet::platform::spooler_max_copies;
using quillet::platform::spooler_printers;

TEST(SpoolerWithoutPrinters, has_no_default_printer)
{
    // Wine fails GetDefaultPrinterW with ERROR_FILE_NOT_FOUND here, as Windows does.
    EXPECT_EQ(spooler_default_printer(), std::nullopt);
}

TEST(SpoolerWithoutPrinters, enumerates_an_empty_list_rather_than_failing)
{
    const auto printers = spooler_printers();
    ASSERT_TRUE(printers.has_value()) << "an empty spooler is not a failed enumeration";
    EXPECT_TRUE(printers->empty()) << "first printer: " << printers->front();
}

TEST(SpoolerWithoutPrinters, cannot_tell_the_copies_of_a_printer_it_does_not_have)
{
    EXPECT_EQ(spooler_max_copies("quillet-pdf"), std::nullopt);
    EXPECT_EQ(spooler_max_copies(""), std::nullopt);
}

TEST(SpoolerWithoutPrinters, cannot_tell_the_colour_of_a_printer_it_does_not_have)
{
    // Unknown, which the job counts as colour; never "black and white".
    EXPECT_EQ(spooler_colour_device("quillet-label"), std::nullopt);
    EXPECT_EQ(spooler_colour_device(""), std::nullopt);
}

class SpoolerWithCupsQueue : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* queue = std::getenv("QUILLET_TEST_CUPS_QUEUE");
        ASSERT_NE(queue, nullptr) << "CTest sets QUILLET_TEST_CUPS_QUEUE";
        queue_name = queue;
    }
    std::string queue_name;
};

TEST_F(SpoolerWithCupsQueue, lists_the_queue_by_its_name)
{
    const auto printers = spooler_printers();
    ASSERT_TRUE(printers.has_value());
    std::string listed;
    for (const std::string& name : *printers)
        listed += " '" + name + "'";
    EXPECT_TRUE(std::find(printers->begin(), printers->end(), queue_name) != printers->end())
        << "CUPS queue '" << queue_name << "' not among" << listed
        << "; is CUPS running with the queue (scripts/start-cups)?";
}

TEST_F(SpoolerWithCupsQueue, reports_the_cups_default_as_the_default_printer)
{
    // The queue is CUPS's default (lpoptions -d), and Wine hands that on to the spooler.
    const auto name = spooler_default_printer();
    ASSERT_TRUE(name.has_value()) << "no default printer; is '" << queue_name << "' the CUPS default?";
    EXPECT_EQ(*name, queue_name);
}

TEST_F(SpoolerWithCupsQueue, tells_how_many_copies_the_queues_driver_makes)
{
    // Wine's PostScript driver answers DC_COPIES for the queues it mirrors; an unknown name gets -1.
    const auto copies = spooler_max_copies(queue_name);
    ASSERT_TRUE(copies.has_value()) << "DC_COPIES failed for '" << queue_name << "'";
    EXPECT_GE(*copies, 1);
    EXPECT_EQ(spooler_max_copies(queue_name + "-no-such-queue"), std::nullopt);
    EXPECT_EQ(spooler_max_copies(""), std::nullopt);
}

TEST_F(SpoolerWithCupsQueue, tells_whether_the_queues_driver_prints_colour)
{
    // Wine's PostScript driver answers DC_COLORDEVICE from the PPD's *ColorDevice: cups-pdf's
    // queue says True, the label queue's (scripts/start-cups) False.
    EXPECT_EQ(spooler_colour_device(queue_name), std::optional<bool>(true));
    EXPECT_EQ(spooler_colour_device("quillet-label"), std::optional<bool>(false));
    EXPECT_EQ(spooler_colour_device(queue_name + "-no-such-queue"), std::nullopt);
}

TEST_F(SpoolerWithCupsQueue, tells_the_resolution_of_the_label_queues_default_settings)
{
    // The label queue's PPD defaults to 203 x 203 dpi; its 203 x 406 mode must be asked for.
    const auto resolution = spooler_default_resolution("quillet-label");
    ASSERT_TRUE(resolution.has_value());
    EXPECT_EQ(resolution->x, 203);
    EXPECT_EQ(resolution->y, 203);
    EXPECT_FALSE(spooler_default_resolution(queue_name + "-no-such-queue").has_value());
}
