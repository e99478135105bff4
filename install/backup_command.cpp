// `setup backup list|add|restore|delete`: the settings backups for scripts.
#include <string>

#include "config/catalog.h"
#include "disk/disks.h"
#include "disk/disks_command.h"
#include "install/backup.h"
#include "install/patch_command.h"
#include "install/run_lock.h"
#include "install/session.h"
#include "install/track_backup.h"
#include "disk/dos.h"
#include "config/json.h"

namespace install {

namespace {

// Serial numbers and models can be padded on both sides: "  AB12  " becomes "AB12", and a string
// of blanks becomes empty.
std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == 0)) s.pop_back();
    const size_t first = s.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : s.substr(first);
}

// The list as the dialog reads it; a missing file gives none. A file that is there and
// cannot be read is never written over: adding moves it aside (and says where) and starts
// a new list; the other commands stop, saying how to go on.
bool load(cli::Invocation& call, TTrackCollection* c, bool setAside = false) {
    const std::string path = call.places.file(backup_file_name());
    c->load(path.c_str());
    if (!c->unreadable()) return true;
    std::string aside;
    if (setAside && c->set_aside(path.c_str(), &aside) == 0) {
        tell(call.user, mfWarning | mfOKButton, message_text(call.user, "Backup.set_aside").text(), file_part(aside).c_str());
        return true;
    }
    call.fail_keys("CLI.damagedlist", "%s cannot be read (damaged)", "CLI.leftasis",
                   "it is left as it is ('setup backup add' moves it aside and starts a new list)",
                   backup_file_name().c_str());
    return false;
}

int save(cli::Invocation& call, const TTrackCollection& c) {
    const int r = c.save(call.places.file(backup_file_name()).c_str());
    if (r == 0) return cli::kExitOk;
    tell(call.user, mfError | mfOKButton, message_text(call.user, "Backup.saving").text(), message_text(call.user, backup_save_reason(r)));
    return cli::kExitFailed;
}

// The backup named by the operand; nullptr after saying there is none.
const BackupEntry* chosen(cli::Invocation& call, const TTrackCollection& c, int* index) {
    long n = -1;
    if (!cli::parse_number(call.args.operands()[0], 0, 1 << 20, &n) || n >= c.count()) {
        call.fail_key("CLI.nobackup", "there is no backup %s (setup backup list shows them)",
                      call.args.operands()[0].c_str());
        return nullptr;
    }
    *index = int(n);
    return c.at(int(n));
}

int run_list(cli::Invocation& call) {
    TTrackCollection c;
    if (!load(call, &c)) return cli::kExitFailed;
    if (!call.args.has("--json")) {
        for (int i = 0; i < c.count(); ++i) printf("%d  %s\n", i, catalog_to_utf8(call.user.catalogues(), c.at(i)->text).c_str());
        return cli::kExitOk;
    }
    cli::JsonWriter out;
    out.begin_array();
    for (int i = 0; i < c.count(); ++i) {
        const BackupEntry& e = *c.at(i);
        out.begin_object()
            .field("index", i)
            .field("time", long(e.createdAt()))
            .field("text", catalog_to_utf8(call.user.catalogues(), e.text))
            .field("comment", catalog_to_utf8(call.user.catalogues(), e.comment()))
            .field("track", e.track())
            .field("damaged", !e.usable())
            .field("unverified", c.unverified(i));
        out.key("disk").begin_object();
        out.field("cylinders", e.cylinders()).field("heads", e.heads()).field("sectors", e.sectorsPerTrack());
        out.field("total_sectors", e.totalSectors()).field("size_mb", e.totalSectors() / 2048);
        if (e.hasIdentify())
            out.field("model", trimmed(e.model())).field("serial", trimmed(e.serial()));
        else
            out.null_field("model").null_field("serial");
        out.end_object().end_object();
    }
    out.end_array();
    return out.ok() ? cli::kExitOk : call.fail_key("CLI.listfail", "the list could not be written");
}

int run_add(cli::Invocation& call) {
    // Typed in UTF-8, kept in the catalogue's code page, as the dialog keeps it.
    std::string comment;
    if (!utf8_to_catalog(call.user.catalogues(), call.args.text("--comment"), &comment))
        return call.fail_key("CLI.commentchar", "the comment holds a character that code page %s lacks",
                             catalog_code_page(call.user.catalogues()).c_str() + 2);
    if (comment.size() > BackupEntry::kCommentMax)
        return call.fail_key("CLI.commentlen", "the comment holds at most %d characters",
                             int(BackupEntry::kCommentMax));
    const disk::DiskHandle disk = disk::chosen_disk(call);
    if (!disk || dos::refuse_foreign_host(call.user)) return cli::kExitFailed;
    auto e = std::make_unique<BackupEntry>();
    const int kind = examine_for_backup(disk, e.get());
    if (kind != 3) {
        tell(call.user, mfError | mfOKButton, message_text(call.user, "Backup.no_varek!").text(), kind);
        return cli::kExitFailed;
    }
    stamp_backup(e.get(), comment.c_str(), call.session().clock.now());
    // Read, changed and written under the run lock: two runs never lose each other's entry.
    RunLock lock;
    if (!lock.take(call.session().tracks, disk, call.user, RunLock::kReads).ok()) return cli::kExitFailed;
    TTrackCollection c;
    if (!load(call, &c, true)) return cli::kExitFailed;
    const int at = c.insert(std::move(e));
    if (save(call, c) != cli::kExitOk) return cli::kExitFailed;
    printf("%d  %s\n", at, catalog_to_utf8(call.user.catalogues(), c.at(at)->text).c_str());
    return cli::kExitOk;
}

int run_delete(cli::Invocation& call) {
    RunLock lock;
    if (!lock.take(call.session().tracks, disk::DiskHandle(), call.user).ok()) return cli::kExitFailed;  // the directory only
    TTrackCollection c;
    if (!load(call, &c)) return cli::kExitFailed;
    int index = 0;
    if (!chosen(call, c, &index)) return cli::kExitFailed;
    if (!ask_yes(call.user, mfConfirmation, message_text(call.user, "Backup.delete?").text())) return cli::kExitFailed;
    c.remove(index);
    return save(call, c);
}

int run_restore(cli::Invocation& call) {
    TTrackCollection c;
    if (!load(call, &c)) return cli::kExitFailed;
    int index = 0;
    const BackupEntry* e = chosen(call, c, &index);
    if (!e) return cli::kExitFailed;
    const disk::DiskHandle disk = disk::chosen_disk(call);
    if (!disk || dos::refuse_foreign_host(call.user)) return cli::kExitFailed;
    if (!ask_yes(call.user, mfConfirmation, message_text(call.user, "Backup.restore?").text())) return cli::kExitFailed;
    const Result r = restore_backup(call.session().tracks, call.user, *e, disk, c.unverified(index));
    if (r.is("Harderr") && !r.was_told()) return call.fail_key("CLI.noread", "the disk cannot be read");
    return cli::exit_status(r);
}

const cli::Option list_options[] = {
    {"--json", cli::OptionKind::kFlag, nullptr, "time, comment, disk identity and size of each as JSON"},
    cli::kEndOfOptions,
};
const cli::Option add_options[] = {
    {"--comment", cli::OptionKind::kText, "C", "the comment shown behind the time (up to 44 characters)"},
    cli::kIndexOption,
    cli::kEndOfOptions,
};
// restore needs a disk and asks questions, so it takes both options. delete works on the file
// alone and has no disk option, and add asks nothing and has no --yes.
const cli::Option restore_options[] = {cli::kYesOption, cli::kIndexOption, cli::kEndOfOptions};
const cli::Option delete_options[] = {cli::kYesOption, cli::kEndOfOptions};

const cli::Command list = {.name = "list", .run = run_list, .summary = "the backups, oldest first",
                             .options = list_options};
const cli::Command add = {.name = "add", .run = run_add,
                            .summary = "keep the configuration of the Varek installed on a disk",
                            .options = add_options, .flags = cli::kChangesThings};
// Exactly one operand is required, because chosen() reads the first one without testing that it
// exists.
const cli::Command restore = {.name = "restore", .run = run_restore,
                                .summary = "install Varek again with backup N's configuration and partitions",
                                .options = restore_options, .operands = "N", .min_operands = 1,
                                .max_operands = 1, .flags = cli::kChangesThings};
const cli::Command remove = {.name = "delete", .run = run_delete, .summary = "forget backup N",
                               .options = delete_options, .operands = "N", .min_operands = 1,
                               .max_operands = 1, .flags = cli::kChangesThings};
// The null pointer ends the list, so a new command goes before it.
const cli::Command* const subcommands[] = {&list, &add, &restore, &remove, nullptr};

}  // namespace

const cli::Command backup_command = {
    .name = "backup",
    .summary = "settings backups of Varek (the file backups.321)",
    .flags = cli::kChangesThings,
    .subcommands = subcommands,
    .details = "N is a backup's number in the list. --yes answers every question.\n",
};

}  // namespace install
