// The installation's failure reports as the shipped catalogues make them.
#include <gtest/gtest.h>

#include <string>

#include "config/catalog.h"
#include "config/result.h"
#include "install/failure.h"
#include "tests/support/catalogue.h"
#include "tests/support/machine.h"

namespace {

// Each failure carries the arguments its text takes, and "err_aborted" below it: every
// shipped catalogue must format them all, and show the numbers and names.
TEST(InstallErrorText, ReportsFormatWithTheirArguments) {
    struct Case {
        Result result;
        const char* shows;  // "" for a text without arguments
    };
    // Where a text takes several numbers, one that differs from its neighbours is looked for, so a
    // hit shows that this very argument arrived: 126 out of 40 and 126.
    const Case cases[] = {
        {install::installation_failed("err_openarch"), ""},
        {Result::failed("err_openarch").then("err_missing_file").then("err_aborted").centred().text("engp.arh").text("/opt/vs"),
         "/opt/vs"},
        {install::installation_failed("err_no_varek"), ""},
        {install::installation_failed("err_no_space"), ""},
        {install::installation_failed("err_no_track").number(204).number(3584).number(63), "3584"},
        {install::installation_failed("err_no_uinfo"), ""},
        {install::installation_failed("err_trk_prtn"), ""},
        {install::installation_failed("err_wrt_fail").status(204), "204"},
        {install::installation_failed("err_copy_lost"), ""},
        {install::installation_failed("err_read_only"), ""},
        {install::installation_failed("err_readback"), ""},
        {install::installation_failed("err_bad_image"), ""},
        {install::installation_failed("err_bad_method").number(7), "7"},
        {install::installation_failed("err_foreign").text("an ext4 file system"), "ext4"},
        {install::installation_failed("err_gpt"), ""},
        {install::installation_failed("err_disk_small").number(40).number(126), "126"},
    };
    for (const char* file : {"/data/message.eng", "/data/message.ger.utf8"}) {
        SCOPED_TRACE(file);
        test_support::TestCatalogues catalogues;
        // A catalogue that fails to load ends the whole test here, since no check below means
        // anything without its texts.
        ASSERT_EQ(catalogues.messages.load((std::string(VS_SOURCE_DIR) + file).c_str()), 0);
        // Taken from the catalogue under test, so the last check holds in either language.
        const std::string aborted = message_text(catalogues, "err_aborted").text();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.result.reason());
            const std::string text = result_message(catalogues, c.result);
            // A percent sign left over betrays a placeholder that was not filled in; it also means
            // that none of these texts may show a literal one.
            EXPECT_EQ(text.find('%'), std::string::npos) << text;
            // An empty string is found at position 0 of any text, so the cases without arguments
            // pass here.
            EXPECT_NE(text.find(c.shows), std::string::npos) << text;
            // Byte 3 at the start of a line is the mark for centring it.
            EXPECT_EQ(text.compare(0, 1, "\x03"), 0) << text;
            // The abort text must open a line of its own, centred like the reason above it.
            EXPECT_NE(text.find("\n\x03" + aborted), std::string::npos) << text;
        }
    }
}

}  // namespace
