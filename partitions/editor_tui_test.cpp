// The partition editor in a tmux pane: the real program on scratch images, its map read
// back as screen text, its saves read back by sfdisk.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "disk/records.h"
#include "tests/support/run.h"
#include "tests/support/scratch.h"
#include "tests/support/sfdisk_image.h"
#include "tests/tui/tmux_session.h"

namespace {

using tmux_test::quote;
using tmux_test::run;

// At 1008 sectors a cylinder, cylinder c runs from sector c * 1008 to c * 1008 + 1007, so sector
// 2048 lies on cylinder 2. The tests convert between sectors and map cells with it.
constexpr uint32_t kCyl = 16 * 63;  // the LBA geometry of these small images

class EditorTui : public ::testing::Test, protected tmux_test::Session {
protected:
    // A skip or a failed assertion here keeps the test body from running, but TearDown still runs,
    // so stop() has to cope with a session that never started.
    void SetUp() override {
        if (tmux_test::tmux_missing()) GTEST_SKIP() << "tmux is not installed";
        if (!test_support::setup_built()) GTEST_SKIP() << "setup is not built";
        setup_ = test_support::setup_program();
        ASSERT_TRUE(dir_.ok());
        // A program directory that has been used before: no first-run licence.
        prog_ = dir_.subdir("prog");
        ASSERT_TRUE(test_support::copy_program_files(prog_, {"message.*", "fonts.ini", "fsc.ini", "setup.ini"}));
        ASSERT_TRUE(test_support::write_text(prog_ + "/setup.ini",
                                             test_support::read_text(prog_ + "/setup.ini") + "TimesOpened = 4\n"));
        // The tmux socket lives in this directory; send_now() addresses it there as tmux.sock, so
        // the two must agree.
        use_directory(dir_.path());
    }
    void TearDown() override { stop(); }

    std::string image() const { return dir_.file("hd.img"); }
    // An empty `table` hands an empty script to the helper; a single blank still gets the dos
    // header, which gives a labelled disk without partitions. The widening to 64 bits comes before
    // the shift, so sizes of 2048 MB and more do not overflow an int.
    void make_image(int megabytes, const std::string& table) {
        const std::string why = test_support::make_sfdisk_image(
            image(), uint64_t(megabytes) << 20, table.empty() ? "" : "label: dos\nunit: sectors\n\n" + table);
        ASSERT_EQ(why, "");
    }
    // An MBR entry written by hand (overlaps and type 0, which sfdisk will not make).
    void entry(int slot, uint8_t type, uint32_t start, uint32_t count) {
        // Bytes left at zero are the boot flag and both CHS fields: the entry is described by its
        // 32-bit start and count alone. Call this after make_image(), which writes the whole
        // table; only the given slot and the signature change here.
        test_support::Bytes e(16);
        e[4] = type;
        disk::store32(&e[8], start);
        disk::store32(&e[12], count);
        ASSERT_TRUE(test_support::patch_file(image(), disk::kTableOffset + 16 * slot, e));
        // EXTENT_CONFIG::load() takes sector 0 for a partition table only when these two bytes are
        // there.
        ASSERT_TRUE(test_support::patch_file(image(), 510, {0x55, 0xAA}));
    }
    std::string keep() {
        // The counter gives each copy its own name, so a test can keep several states of the
        // image.
        const std::string copy = dir_.file("kept" + std::to_string(++kept_) + ".img");
        EXPECT_TRUE(test_support::copy_image(image(), copy));
        return copy;
    }
    bool same(const std::string& copy) { return test_support::same_bytes(image(), copy); }
    std::string dump() { return test_support::sfdisk_partitions(image()); }
    bool verifies() { return test_support::sfdisk_verifies(image()); }

    // Opens the partition editor on the image; `shown` is what it shows first.
    void open_editor(const std::string& options = "", const char* shown = "Cylinder map") {
        // `options` is appended as it is and must begin with a blank. An assertion that fails in
        // here returns from this helper only; a caller that must not go on wraps the call in
        // ASSERT_NO_FATAL_FAILURE.
        start(quote(setup_) + " --dir " + quote(prog_) + " --disk " + quote(image()) + options);
        ASSERT_TRUE(waitFor("Licence agreement")) << screen();
        keys("Down");
        keys("Down");
        keys("Enter");
        ASSERT_TRUE(waitFor("Partition editor")) << screen();
        for (int i = 0; i < 4; ++i) keys("Down");
        keys("Enter");
        ASSERT_TRUE(waitFor(shown)) << screen();
    }
    // Row `row` of the map: the 64 cells under the "Cylinder map" label.
    std::wstring map_row(int row) {
        // Decoded first so that one character is one screen cell: a shade character takes three
        // bytes in UTF-8, and byte offsets would not line up between the label's line and the
        // map's.
        const std::wstring s = wide(screen());
        const size_t label = s.find(L"Cylinder map");
        if (label == std::wstring::npos) return L"";
        // The map begins in the same column as its label. `column` is the label's distance from
        // the start of its line; on the very first line there is no newline before it and the
        // position itself is the column.
        size_t line = s.rfind(L'\n', label);
        const size_t column = label - (line == std::wstring::npos ? 0 : line + 1);
        size_t at = s.find(L'\n', label);
        // `at` is the newline before the wanted line: for row 0 the one that ends the label's
        // line, and one further for each row. A screen with too few lines gives an empty string,
        // which fails the caller's comparison.
        for (int r = 0; r < row && at != std::wstring::npos; ++r) at = s.find(L'\n', at + 1);
        if (at == std::wstring::npos) return L"";
        return s.substr(at + 1 + column, 64);
    }
    // Expects valid UTF-8: the lead byte gives the length and its low bits, each further byte adds
    // six. For E2 96 91 the length is 3, E2 & 0F is 2, then 2 << 6 | 16h is 96h and 96h << 6 | 11h
    // is 2591h, the light shade. A sequence cut off at the end is decoded from the bytes there
    // are.
    static std::wstring wide(const std::string& utf8) {
        std::wstring out;
        for (size_t i = 0; i < utf8.size();) {
            const unsigned char c = utf8[i];
            int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            uint32_t v = n == 1 ? c : c & (0xFF >> (n + 1));
            for (int k = 1; k < n && i + k < utf8.size(); ++k) v = v << 6 | (utf8[i + k] & 0x3F);
            out += wchar_t(v);
            i += size_t(n);
        }
        return out;
    }
    // Keys sent at once, without waiting for the screen in between.
    void send_now(const std::string& k) { run("tmux -S " + quote(dir_.file("tmux.sock")) + " send-keys -t t " + k); }
    // The blank after the number keeps cylinder 2 from matching 20 or 29.
    bool cylinder_is(int c) { return waitFor("Cylinder: " + std::to_string(c) + " ", 30); }
    // The editor has closed (its question answered).
    bool editor_closed() {
        // waitFor() waits for text to appear; here text has to go away, so the screen is polled up
        // to 100 times with 40 ms between, four seconds of pauses at least before giving up.
        for (int i = 0; i < 100; ++i) {
            if (screen().find("Cylinder map") == std::string::npos) return true;
            usleep(40000);
        }
        return false;
    }
    // A negative status means the program still runs, so Escape is sent only until it has ended,
    // four times at most. One that hangs or ends with an error fails the test here.
    void leave_editor_and_quit() {
        for (int i = 0; i < 4 && exitStatus(0) < 0; ++i) keys("Escape");
        EXPECT_EQ(exitStatus(), 0) << screen();
    }

    test_support::ScratchDir dir_{"editor_tui"};
    std::string setup_, prog_;
    int kept_ = 0;
};

TEST_F(EditorTui, MapCellsKeysAndTheOperationsMenu) {
    // 512 MB: 1040 cylinders of 16 x 63 sectors.
    make_image(512, "d2 : start=" + std::to_string(20 * kCyl) + ", size=" + std::to_string(20 * kCyl) +
                        ", type=5\nd5 : start=" + std::to_string(21 * kCyl) + ", size=" + std::to_string(9 * kCyl) +
                        ", type=83\n");
    // sfdisk put the extended partition into slot 1, so slots 0, 2 and 3 are free for the entries
    // it would refuse.
    entry(0, 0x0B, 2 * kCyl, 8 * kCyl);   // cylinders 2-9
    entry(2, 0x83, 8 * kCyl, 5 * kCyl);   // 8-12: claims 8 and 9 as well
    entry(3, 0x00, 50 * kCyl, 10 * kCyl); // a unit of type 0
    const std::string before = keep();
    open_editor(" --geometry 1024/16/63");
    const std::wstring shade(1, L'\u2591');
    // One character per cylinder from 0 to 63: two free, unit 0 on 2-7, the doubly claimed 8 and 9
    // shown as unit 0, unit 2 on 10-12, seven free. The extended partition covers 20-39, with `d`
    // where its logical partition lies (21-29) and `-` where it is empty. Then ten free, the type
    // 0 unit on 50-59 and four free.
    std::wstring expected = shade + shade + L"000000" + L"00" + L"222" + std::wstring(7, L'\u2591') + L"-" +
                            std::wstring(9, L'd') + std::wstring(10, L'-') + std::wstring(10, L'\u2591') +
                            std::wstring(10, L'3') + std::wstring(4, L'\u2591');
    EXPECT_EQ(map_row(0), expected) << screen();

    // Each step starts where the one before ended, so the order matters. Ctrl with an arrow goes
    // to where the next or previous area begins: 0 to 2, then to 8, where the overlap starts, and
    // back. A page is ten rows of 64 cylinders (2 + 640 = 642), Down is one row (2 + 64 = 66).
    struct Step {
        const char* key;
        int cylinder;
    } steps[] = {{"Right", 1}, {"End", 1039}, {"Home", 0}, {"C-Right", 2}, {"C-Right", 8},
                 {"C-Left", 2}, {"NPage", 642}, {"PPage", 2}, {"Down", 66}, {"Up", 2}, {"Left", 1}};
    for (const Step& s : steps) {
        keys(s.key);
        EXPECT_TRUE(cylinder_is(s.cylinder)) << s.key << "\n" << screen();
    }
    // The operations menu: free space, a FAT32 partition, a partition of type 0.
    keys("Enter");
    // The last step left the cursor on cylinder 1, which is free.
    EXPECT_TRUE(waitFor("Create partition")) << screen();
    EXPECT_NE(screen().find("Properties"), std::string::npos);
    keys("Escape");
    keys("Right");
    keys("Right");
    ASSERT_TRUE(cylinder_is(3));
    keys("Enter");
    EXPECT_TRUE(waitFor("Properties")) << screen();
    EXPECT_EQ(screen().find("Create partition"), std::string::npos) << screen();
    keys("Enter");  // the properties of unit 0
    EXPECT_TRUE(waitFor("First sector")) << screen();
    EXPECT_NE(screen().find(std::to_string(2 * kCyl)), std::string::npos) << screen();
    keys("Enter");
    keys("Home");
    // Sent without waiting for the screen each time; the assertion after the loop waits until all
    // 55 have been worked off.
    for (int i = 0; i < 55; ++i) send_now("Right");
    ASSERT_TRUE(cylinder_is(55)) << screen();
    keys("Enter");
    EXPECT_TRUE(waitFor("Properties")) << screen();
    // Type 0 still occupies its cylinders: the menu treats the place as taken and does not offer
    // to create anything there.
    EXPECT_EQ(screen().find("Create partition"), std::string::npos) << screen();
    keys("Escape");
    // Ins on a partition does nothing; leaving an unchanged layout asks nothing.
    keys("IC");
    EXPECT_EQ(screen().find("New partition"), std::string::npos) << screen();
    keys("Escape");
    EXPECT_TRUE(editor_closed()) << "closed without a question\n" << screen();
    EXPECT_EQ(screen().find("Write it to the disk?"), std::string::npos);
    leave_editor_and_quit();
    EXPECT_TRUE(same(before)) << "Close on an unchanged layout writes nothing";
}

TEST_F(EditorTui, MarkingOutFromCylinderZeroSavesWhatSfdiskReads) {
    // The blank makes a disk with a label and an empty table, so the copy to compare with after
    // the undo already carries a signature.
    make_image(64, " ");
    const std::string before = keep();
    open_editor();
    keys("Space");
    ASSERT_TRUE(waitFor("New partition")) << screen();
    keys("Enter");  // FAT32, the type offered first
    keys("Right");
    keys("Right");
    keys("Space");
    EXPECT_EQ(map_row(0).substr(0, 4), L"000\u2591") << screen();
    // Cancel at the question keeps the dialog.
    keys("Escape");
    ASSERT_TRUE(waitFor("Write it to the disk?")) << screen();
    // The buttons run Yes, No, Cancel with Yes focused: two Tabs reach Cancel, one reaches No.
    keys("Tab");
    keys("Tab");
    keys("Enter");
    EXPECT_TRUE(waitFor("Cylinder: 2 ")) << screen();
    EXPECT_EQ(screen().find("Write it to the disk?"), std::string::npos) << screen();
    keys("Escape");
    ASSERT_TRUE(waitFor("Write it to the disk?")) << screen();
    keys("Enter");  // Yes
    EXPECT_TRUE(editor_closed()) << screen();
    leave_editor_and_quit();
    // The unit spans cylinders 0 to 2, sectors 0 to 3023, but its start is moved up by two tracks,
    // 2 * 63 = 126, which leaves 3024 - 126 = 2898 sectors.
    EXPECT_EQ(dump(), "start=         126, size=        2898, type=b\n") << "from 2 x S to the end of cylinder 2";
    EXPECT_TRUE(verifies());
    // Run only after the program has quit, because the open editor holds the run lock.
    EXPECT_EQ(test_support::run_setup({"--dir", prog_, "--disk", image(), "undo", "--yes"}).status, 0);
    EXPECT_TRUE(same(before)) << "setup undo gives the image back bit for bit";
}

TEST_F(EditorTui, EscDiscardsAMarkingAndDelTakesTheLogicalPartitionsAlong) {
    make_image(64, "d1 : start=2048, size=20480, type=6\nd2 : start=30000, size=60000, type=5\n"
                   "d5 : start=32048, size=10240, type=83\nd6 : start=50000, size=10000, type=b\n");
    const std::string before = keep();
    open_editor();
    const std::wstring row = map_row(0);
    ASSERT_NE(row.find(L'd'), std::wstring::npos) << screen();
    keys("Space");
    ASSERT_TRUE(waitFor("New partition")) << screen();
    keys("Enter");
    keys("Right");
    keys("Escape");
    // While a unit is being marked out, Escape drops the unit and leaves the editor open; only the
    // next one would close it.
    EXPECT_EQ(map_row(0), row) << "the marked-out unit is gone\n" << screen();
    ASSERT_TRUE(cylinder_is(1));
    // Onto the extended partition's empty start (cylinder 29) and delete it.
    for (int i = 0; i < 28; ++i) send_now("Right");
    // Cylinder 29 holds sector 30000, but the first logical partition begins at 32048, on cylinder
    // 31. The cursor is therefore on the extended partition itself and the question names 1, not a
    // logical partition.
    ASSERT_TRUE(cylinder_is(29)) << screen();
    keys("DC");
    ASSERT_TRUE(waitFor("Delete partition 1?")) << screen();
    keys("Enter");
    const std::wstring after = map_row(0);
    EXPECT_EQ(after.find(L'd'), std::wstring::npos) << screen();
    // Neither sign may be left: `d` would be an orphaned logical partition, `-` the extended area
    // that held it.
    EXPECT_EQ(after.find(L'-'), std::wstring::npos) << screen();
    keys("Escape");
    ASSERT_TRUE(waitFor("Write it to the disk?")) << screen();
    keys("Tab");
    keys("Enter");  // No
    EXPECT_TRUE(editor_closed()) << screen();
    leave_editor_and_quit();
    EXPECT_TRUE(same(before)) << "No writes nothing";
}

TEST_F(EditorTui, DelOnTheUnitBeingMarkedOutEndsTheMarkingFirst) {
    make_image(64, "d1 : start=2048, size=20480, type=6\n");
    const std::string before = keep();
    open_editor();
    const std::wstring row = map_row(0);
    keys("Space");
    ASSERT_TRUE(waitFor("New partition")) << screen();
    keys("Enter");
    keys("Right");
    ASSERT_TRUE(cylinder_is(1)) << screen();
    keys("DC");
    ASSERT_TRUE(waitFor("Delete partition")) << screen();
    keys("Enter");
    EXPECT_EQ(map_row(0), row) << "the unit is gone\n" << screen();
    // The cursor goes on over the map: nothing of the deleted unit moves with it.
    keys("Right");
    keys("Left");
    ASSERT_TRUE(cylinder_is(1)) << screen();
    // A marking that still referred to the deleted unit would change the map or bring the program
    // down as the cursor moves; -1 says it is still running.
    EXPECT_EQ(exitStatus(0), -1) << screen();
    EXPECT_EQ(map_row(0), row) << screen();
    keys("Escape");
    // The map looks as it did at the start, yet marking out and deleting count as a change, so the
    // question comes.
    ASSERT_TRUE(waitFor("Write it to the disk?")) << screen();
    keys("Tab");
    keys("Enter");  // No
    EXPECT_TRUE(editor_closed()) << screen();
    leave_editor_and_quit();
    EXPECT_TRUE(same(before)) << "No writes nothing";
}

TEST_F(EditorTui, TheMouseMovesTheCursorAndItsRightButtonOpensTheMenu) {
    make_image(64, "d1 : start=2048, size=20480, type=6\n");
    open_editor();
    // The map's cell of cylinder 40, in the pane's 1-based cells for the mouse.
    const std::wstring s = wide(screen());
    const size_t label = s.find(L"Cylinder map");
    ASSERT_NE(label, std::wstring::npos);
    // With no newline before the label rfind() gives npos, and adding 1 wraps it to 0, the start
    // of the text.
    const size_t lineStart = s.rfind(L'\n', label) + 1;
    int row = 0;
    for (size_t i = 0; i < label; ++i) row += s[i] == L'\n';
    // `row` counts the lines above the label from 0. The map's first row is one line below it and
    // the mouse counts from 1, hence + 2; column 40 needs + 1 for the same reason.
    const int x = int(label - lineStart) + 1 + 40, y = row + 2;
    auto mouse = [&](int button, bool press) {
        // An SGR mouse report: button 0 is the left one and 2 the right one, a final M is a press
        // and m a release. With -l tmux passes the characters on literally instead of looking for
        // key names.
        const std::string seq = "\033[<" + std::to_string(button) + ";" + std::to_string(x) + ";" + std::to_string(y) +
                                (press ? "M" : "m");
        send_now("-l " + quote(seq));
        // Nothing waits for the screen after send_now(), so the pause gives the program time to
        // take the event.
        usleep(150000);
    };
    mouse(0, true);
    mouse(0, false);
    EXPECT_TRUE(cylinder_is(40)) << screen();
    mouse(2, true);
    mouse(2, false);
    ASSERT_TRUE(waitFor("Create partition")) << screen();
    keys("Down");
    keys("Enter");
    ASSERT_TRUE(waitFor("New partition")) << screen();
    keys("Enter");  // FAT32, 100 % of the free area, at its start
    EXPECT_NE(map_row(0).find(L"1111"), std::wstring::npos) << screen();
    keys("Escape");
    ASSERT_TRUE(waitFor("Write it to the disk?")) << screen();
    keys("Enter");
    EXPECT_TRUE(editor_closed()) << screen();
    leave_editor_and_quit();
    // The first partition ends at sector 22527, inside cylinder 22, so the new one starts at the
    // next boundary, 23 * 1008 = 23184. It takes 107 whole cylinders up to sector 131039; the last
    // 32 of the 131072 sectors make no full cylinder and stay unused.
    EXPECT_EQ(dump(), "start=        2048, size=       20480, type=6\n"
                      "start=       23184, size=      107856, type=b\n");
    EXPECT_TRUE(verifies());
}

// The editor's formats and moves write at once: a disk that must not be written (here
// one with a GUID partition table) is not opened, and nothing is written.
TEST_F(EditorTui, DiskWithGptIsNotOpened) {
    // Calls the helper directly because make_image() would put a dos label in front.
    ASSERT_EQ(test_support::make_sfdisk_image(image(), 64ull << 20, "label: gpt\nstart=2048, size=20000\n"), "");
    const std::string before = keep();
    // Here the message takes the map's place. Without the wrapper a failed wait would let the test
    // go on and send keys to an unknown screen.
    ASSERT_NO_FATAL_FAILURE(open_editor("", "GUID partition table"));
    EXPECT_EQ(screen().find("Cylinder map"), std::string::npos) << screen();
    keys("Enter");
    leave_editor_and_quit();
    EXPECT_TRUE(same(before));
}

TEST_F(EditorTui, ChoosingAPartitionInTheListMovesTheMap) {
    make_image(64, "d1 : start=2048, size=20480, type=6\nd2 : start=30000, size=60000, type=5\n"
                   "d5 : start=32048, size=10240, type=83\n");
    open_editor();
    keys("BTab");  // from the map to the list of partitions
    keys("Down");  // opens it
    ASSERT_TRUE(waitFor("1.d: Linux")) << screen();
    keys("Down");
    keys("Down");
    keys("Enter");  // "1: EXTENDED", whose first sector 30000 lies on cylinder 29
    // 30000 / 1008 is 29.8, so the cursor goes to the cylinder that holds the first sector, though
    // that cylinder begins earlier, at 29232.
    EXPECT_TRUE(cylinder_is(29)) << screen();
    EXPECT_NE(screen().find("1: EXTENDED"), std::string::npos);
    leave_editor_and_quit();
}

}  // namespace
