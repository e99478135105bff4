// The installation's error reports as the shipped catalogues make them.
#include <gtest/gtest.h>

#include <string>

#include "config/catalog.h"
#include "config/message_box.h"
#include "install/install.h"
#include "tests/support/machine.h"

namespace {

// Each error text is shown with "err_aborted" behind it as one format with three numbers;
// the shipped catalogues must accept that, and a failed write must show its code.
TEST(InstallErrorText, ReportsFormatWithTheirNumbers) {
    for (const char* file : {"/data/message.eng", "/data/message.ger.utf8"}) {
        SCOPED_TRACE(file);
        test_support::Emptied<Environment> messages(messageEnv);
        ASSERT_EQ(messageEnv.load((std::string(VS_SOURCE_DIR) + file).c_str()), 0);
        for (int code : {-1, -2, -3, -4, -5, -7, -8}) {
            SCOPED_TRACE(code);
            const String text = "\x03" + message_text(install::install_error_key(code)) + "\n\x03" +
                                message_text("err_aborted");
            const FormatArg args[3] = {format_arg(204), format_arg(3584), format_arg(63)};
            char out[kMessageMax + 1];
            EXPECT_TRUE(format_checked(out, sizeof out, text.text(), args, 3)) << text.text();
            if (code == -8) {
                EXPECT_NE(std::string(out).find("204"), std::string::npos) << out;
            }
            if (code == -4) {
                EXPECT_NE(std::string(out).find("3584"), std::string::npos) << out;
            }
        }
    }
}

}  // namespace
