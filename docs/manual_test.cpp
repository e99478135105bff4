// The manual as the viewer sees it: the index built from a real archive, the loading of one
// document into display lines, and every shipped document laid out at three widths
// without a warning.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "config/catalog.h"
#include "docs/manual.h"
#include "tests/support/catalogue.h"
#include "tests/support/machine.h"
#include "tests/support/manual_archive.h"
#include "tests/support/scratch.h"

namespace {

namespace fs = std::filesystem;

using Member = test_support::ManualMember;

class Manual : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(scratch_.ok()); }
    std::string make(const std::vector<Member>& members) {
        const std::string path = dir_ + "/manual.arh";
        test_support::write_manual(path, members);
        return path;
    }
    test_support::ScratchDir scratch_{"docs_test"};
    const std::string dir_ = scratch_.path();
    test_support::TestCatalogues catalogues_;  // the documents set variables in it
    docs::Manual manual_{catalogues_};
};

std::vector<std::string> index_titles(const docs::Manual& manual) {
    std::vector<std::string> t;
    for (int i = 0; i < manual.index_count(); ++i) t.push_back(manual.index_title(i));
    return t;
}

TEST_F(Manual, IndexListsTitledDocumentsInArchiveOrder) {
    manual_.prepare(make({
        {"b.man", "$H  $(CHAPTER). First $h\n$P one $p\n"},
        {"license.man", "$H Licence $h\n"},                         // the agreement: never listed
        {"untitled.man", "$P no title $p\n"},
        {"reversed.man", "$h $H reversed\n"},
        {"a.man", "$H Second\r\n$h\n"},                             // a line end inside the title
        {"long.man", "$H " + std::string(70, 'x') + " $h\n"},
    }).c_str());
    ASSERT_TRUE(manual_.have());
    EXPECT_EQ(index_titles(manual_), (std::vector<std::string>{" 1. First", "Second", std::string(57, 'x')}));
    EXPECT_STREQ(manual_.index_row(0)->member, "b.man");
    EXPECT_STREQ(manual_.index_row(1)->member, "a.man");
    EXPECT_EQ(manual_.index_row(3), nullptr);
    // Later calls keep what the first one built.
    manual_.prepare("/nonexistent/manual.arh");
    EXPECT_EQ(manual_.index_count(), 3);
}

TEST_F(Manual, WithoutTheArchiveTheViewerIsEmpty) {
    manual_.prepare((dir_ + "/missing.arh").c_str());
    EXPECT_FALSE(manual_.have());
    EXPECT_EQ(manual_.index_count(), 0);
    EXPECT_EQ(manual_.load_document(72).lines, std::vector<std::string>{" "});

    // A damaged archive is no manual either, and no document of it is shown.
    docs::Manual damaged{catalogues_};
    const std::string bad = dir_ + "/bad.arh";
    FILE* f = std::fopen(bad.c_str(), "wb");
    const unsigned char header[] = {0, 0, 0, 0, 0x10, 0, 0, 0, 0, 0, 0, 0, 'x', 'y'};
    std::fwrite(header, 1, sizeof header, f);
    std::fclose(f);
    damaged.prepare(bad.c_str());
    EXPECT_EQ(damaged.index_count(), 0);
    damaged.set_current_document("xy");
    EXPECT_EQ(damaged.load_document(72).lines, std::vector<std::string>{" "});
}

TEST_F(Manual, LoadingADocument) {
    std::string many = "$H Many $h\n$F\n";
    for (int i = 0; i < 600; ++i) many += "line " + std::to_string(i) + "\n";
    many += "$f\n";
    manual_.prepare(make({
        {"one.man", "$H Chapter $(CHAPTER) $h\n$Pn $(CALC %.1f $(CHAPTER)/2) $p\n"},
        {"crlf.man", "$H Line ends $h\r\n$F\r\nkept\r\n$f\r\n"},
        {"many.man", many},
        {"short.man", "$H Short $h\n$BR $BR $BR $Pn text $p\n"},
    }).c_str());
    catalogues_.messages.set(String("Docs.cut"), String("CUT"));

    struct Case {
        const char* member;
        int chapter;
        std::vector<std::string> lines;
    } cases[] = {
        // The heading's four line feeds are four short lines: only the first stays.
        {"one.man", 3, {"", " Chapter 3", " " + std::string(71, '\xCD'), "", " 1.5"}},
        {"crlf.man", 2, {"", " Line ends", " " + std::string(71, '\xCD'), "", "     kept "}},
        {"missing.man", 1, {" "}},
    };
    for (const Case& c : cases) {
        manual_.set_current_document(c.member);
        manual_.set_current_chapter(c.chapter);
        EXPECT_EQ(manual_.load_document(72).lines, c.lines) << c.member;
    }
    EXPECT_STREQ(catalogues_.messages.lookup(String("CHAPTER")).text(), "2");  // of the last document found

    // Only the leading run of short lines shrinks; later empty lines stay.
    manual_.set_current_document("short.man");
    const auto s = manual_.load_document(72).lines;
    ASSERT_GE(s.size(), 6u);
    EXPECT_EQ(s[0], "");
    EXPECT_EQ(s[1], " Short");
    EXPECT_EQ(s[3], "");
    EXPECT_EQ(s[4], "");

    // A document longer than the line table: its first lines, then the note.
    manual_.set_current_document("many.man");
    const auto m = manual_.load_document(72).lines;
    ASSERT_EQ(m.size(), size_t(docs::kLineTable) + 1);
    EXPECT_EQ(m[size_t(docs::kLineTable) - 1], "     line 495");
    EXPECT_EQ(m.back(), " CUT");
}

TEST_F(Manual, ShortDocumentsAtWideWindowsAreNotCut) {
    // Twice the member's size is far less than a heading's rule at 120 columns.
    std::string boxes = "$H Boxes $h\n";
    for (int i = 0; i < 200; ++i) boxes += "$N $n\n";
    manual_.prepare(make({{"t.man", "$H Title $h\n"}, {"boxes.man", boxes}}).c_str());
    manual_.set_current_document("t.man");
    docs::DocumentText d = manual_.load_document(118);
    EXPECT_FALSE(d.report.cut);
    ASSERT_EQ(d.lines.size(), 4u);
    EXPECT_EQ(d.lines[2], " " + std::string(117, '\xCD'));
    manual_.set_current_document("boxes.man");
    d = manual_.load_document(118);
    EXPECT_FALSE(d.report.cut);
    EXPECT_EQ(d.lines.size(), 4u + 400u);
}

// Every document that ships, the agreement included, at the viewer's narrow, usual and
// wide widths.
TEST(ShippedManual, EveryDocumentLaysOutWithoutAWarning) {
    const std::string path = std::string(VS_DIST_DIR) + "/manual.arh";
    Archive* a = archive_open(path.c_str());
    ASSERT_NE(a, nullptr) << path << " is not built";
    ASSERT_EQ(archive_load(a), 0);
    int titled = 0;
    for (int32_t i = 0; i < a->header[1]; ++i) {
        const int32_t size = archive_entry_at(a, i);
        ASSERT_GT(size, 0) << "member " << i;
        std::string text(size_t(size), '\0');
        ASSERT_EQ(archive_extract(a, text.data(), size), 0);
        const std::string name = a->current.name;
        if (text.find("$H") != std::string::npos) ++titled;
        for (int width : {40, 72, 120}) {
            config::Catalogues texts;  // no catalogue: each document's variables its own
            const docs::DocumentText d = docs::lay_out(texts, text.data(), size, width, i + 1);
            std::string why;
            for (const std::string& m : d.report.messages) why += "\n  " + m;
            EXPECT_EQ(d.report.warnings, 0) << name << " at width " << width << ":" << why;
            EXPECT_GT(d.lines.size(), 3u) << name;
            EXPECT_LE(d.lines.size(), size_t(docs::kLineTable)) << name << " is longer than the viewer shows";
        }
    }
    EXPECT_GE(titled, 8) << "the manual has fewer chapters than it should";
    archive_close(a);
}

}  // namespace
