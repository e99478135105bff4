/*
 * Runs the subcommands that create, extend, list and unpack archives and packed files, and turns
 * the library's result numbers into messages and an exit status. The tables at the end tie each
 * name to its function, options and operand count, and the functions index their operands relying
 * on those counts. Commands on an existing archive go through open_checked, which reads the whole
 * directory before they use it. A new archive, or one with a member replaced, is built in a
 * temporary file and renamed over the target, while a plain add changes the archive in place.
 */
#include "archive/arh_cli.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "platform/hostio.h"
#include "platform/sysio.h"
#include "config/json.h"
#include "config/user_port.h"

namespace {

// Failures, named by the subcommand that met them ("setup: arh add: ...").
int fail(const cli::Invocation& call, const std::string& what) { return call.fail("%s", what.c_str()); }
// Arguments go on by value and may be std::string even where the text says %s, so they can't be
// handed to a plain printf.
template <class... T>
int fail_key(const cli::Invocation& call, const char* key, const char* english, T... args) {
    return call.fail_key(key, english, args...);
}
// Takes a second text that tells the user what to do or what was kept. The arguments fill the
// places in the first; the second texts used here have none.
template <class... T>
int fail_keys(const cli::Invocation& call, const char* key, const char* english, const char* tailKey,
              const char* tailEnglish, T... args) {
    return call.fail_keys(key, english, tailKey, tailEnglish, args...);
}

bool read_file(const config::Catalogues& texts, const std::string& path, std::vector<uint8_t>& out, std::string& err) {
    // The limit is the largest length archive_add accepts, so a file that passes also fits the
    // int32_t casts the callers make. packed_file_write has a lower limit of its own and reports
    // it as 3.
    switch (hostio::read_whole_file(path, out, 0x7FFFFFFFu - 8192u)) {
    case 0: return true;
    case 1: err = cli::keyed(texts, "CLI.notregular", "%s: not a regular file", path); return false;
    case 2: err = cli::keyed(texts, "CLI.arh.large", "%s: too large", path); return false;
    default: err = path + ": " + std::strerror(errno); return false;
    }
}

bool write_file(const std::string& path, const uint8_t* data, size_t n, std::string& err) {
    if (hostio::write_whole_file(path, data, n)) return true;
    // errno has to be read before another call can change it.
    err = path + ": " + std::strerror(errno);
    return false;
}

// Whatever isn't kNoEntry counts as existing, directories and devices included, so a caller that
// needs a regular file asks for the kind as well.
bool exists(const std::string& path) { return hostio::path_kind(path, false) != hostio::kNoEntry; }

// The file layer matches names without regard to case and lower-cases new ones; a file
// the user names on the command line is created under exactly that name first.
bool make_exact(const std::string& path, bool& created, std::string& err) {
    // Tells the caller whether the file is its own to remove if a later step fails.
    created = false;
    if (exists(path)) return true;
    if (!hostio::create_empty(path, true)) {
        err = path + ": " + std::strerror(errno);
        return false;
    }
    created = true;
    return true;
}

// Opens an archive and checks that its directory describes this file.
Archive* open_checked(const cli::Invocation& call, const std::string& path, bool update, int& status) {
    // Means something to the caller only when null is returned, and is then the exit status to
    // pass on.
    status = 0;
    // Asked first so that a missing file gets its own message instead of the general one for a
    // failed open.
    if (!exists(path)) {
        status = fail_key(call, "CLI.arh.nofile", "%s: no such file", path);
        return nullptr;
    }
    Archive* a = update ? archive_open_update(path.c_str()) : archive_open(path.c_str());
    if (!a) {
        status = fail_key(call, "CLI.arh.noopen", "%s: cannot open", path);
        return nullptr;
    }
    int32_t n = a->header[1];
    // archive_open takes any file, so one that isn't an archive is turned away here. A count of 3
    // needs at least 12 + 96 = 108 bytes; the product is made in 64 bits because the count comes
    // from the file unchecked.
    int64_t dir_end = int64_t(kArchiveHeader) + int64_t(kArchiveEntry) * n;
    bool ok = a->file_size >= kArchiveHeader && n >= 0 && dir_end <= a->file_size;
    // An empty member gives 0 and passes. The loop leaves `current` at the last entry it read, so
    // callers look up the one they want again.
    for (int32_t i = 0; ok && i < n; ++i)
        if (archive_entry_at(a, i) < 0) ok = false;
    if (!ok) {
        // On failure the handle is closed here; on success closing it is the caller's job.
        archive_close(a);
        status = fail_key(call, "CLI.arh.damaged", "%s: not an archive, or a damaged one", path);
        return nullptr;
    }
    return a;
}

// A new file beside `path`, renamed over it once it is complete, so that a kill leaves
// either the old file or the new one.
// Made new under a name of its own: a link or a file planted there is never written through.
std::string temporary_beside(const std::string& path) { return hostio::reserve_unique(path); }

int cmd_create(cli::Invocation& call) {
    const std::string& path = call.args.operands()[0];
    // Without --force, anything found under the name stops the command, whatever kind it is.
    if (exists(path) && !call.args.has("--force"))
        return fail_keys(call, "CLI.arh.exists", "%s: the file exists", "CLI.arh.force",
                         "pass --force to replace it by an empty archive", path);
    // --force replaces a file, never a device, a pipe, a directory or a link.
    if (exists(path) && hostio::path_kind(path, false) != hostio::kRegularFile)
        return fail_keys(call, "CLI.notregular", "%s: not a regular file", "CLI.arh.onlyfile",
                         "only a regular file is replaced", path);
    // The target isn't touched until the rename, so a failure before that leaves an existing file
    // as it was.
    const std::string tmp = temporary_beside(path);
    if (tmp.empty()) return fail(call, path + ": " + std::strerror(errno));
    Archive* a = archive_create(tmp.c_str());
    if (!a) {
        hostio::remove_file(tmp);
        return fail_key(call, "CLI.arh.nocreate", "%s: cannot create", path);
    }
    // The archive is closed before the rename, and a failed close prevents it, so an incomplete
    // file doesn't take the target's name.
    if (archive_close(a) != 0 || !hostio::rename_file(tmp, path)) {
        hostio::remove_file(tmp);
        return fail_key(call, "CLI.arh.nowrite", "%s: cannot write", path);
    }
    return 0;
}

// Every member but those named `name` copied into a new archive, with `data` in place of
// the first of them; renamed over the old one at the end.
int replace_member(const cli::Invocation& call, const std::string& path, Archive* old, const std::string& name,
                   const std::vector<uint8_t>& data, int method) {
    // `old` is only read here and stays open; cmd_add closes it after the call.
    const std::string tmp = temporary_beside(path);
    if (tmp.empty()) return fail(call, path + ": " + std::strerror(errno));
    Archive* out = archive_create(tmp.c_str());
    bool ok = out != nullptr, placed = false;
    const int32_t n = old->header[1];
    for (int32_t i = 0; ok && i < n; ++i) {
        // Also makes the entry current in `old`, which is what archive_extract below unpacks.
        ok = archive_entry_at(old, i) >= 0;
        if (!ok) break;
        const ArchiveEntry e = old->current;
        if (name == e.name) {
            // Members A, B, A with A replaced become the new A followed by B: the first match
            // gives the place, and later ones of the same name are dropped.
            if (!placed) ok = archive_add(out, name.c_str(), data.data(), int32_t(data.size()), method) == 0;
            placed = true;
            continue;
        }
        // An empty member stays an empty vector and isn't extracted, because extraction answers -1
        // for an entry without stored bytes.
        std::vector<uint8_t> member(size_t(e.unpacked > 0 ? e.unpacked : 0));
        // Members are unpacked and packed again with their own method, not copied as stored. One
        // with an unknown method fails to extract if it has content, and the whole replacement is
        // then given up.
        ok = (e.unpacked <= 0 || archive_extract(old, member.data(), 0) == 0) &&
             archive_add(out, e.name, member.data(), int32_t(member.size()), e.method) == 0;
    }
    // Closed even after a failure, to free the handle. When all went well, this is the step that
    // writes the member count, so it has to come before the rename.
    if (out && archive_close(out) != 0) ok = false;
    if (!ok || !hostio::rename_file(tmp, path)) {
        hostio::remove_file(tmp);
        return fail_keys(call, "CLI.arh.nonew", "%s: cannot write the new archive", "CLI.arh.oldkept",
                         "the old one is unchanged", path);
    }
    return 0;
}

int cmd_add(cli::Invocation& call) {
    const std::vector<std::string>& args = call.args.operands();
    const std::string &path = args[0], &name = args[1], &source = args[2];
    // The option table keeps the number between 0 and 2; archive_add would quietly store the data
    // for other values.
    const int method = int(call.args.number("--method", 2));
    if (name.empty()) return fail_key(call, "CLI.arh.noname", "member name is empty");
    // archive_add refuses longer names too, but with a result that doesn't tell the user why.
    if (name.size() > size_t(kArchiveNameMax))
        return fail_key(call, "CLI.arh.longname", "member name longer than 15 characters: %s", name);
    std::vector<uint8_t> data;
    std::string err;
    // Read before the archive is opened, so a missing or oversized source leaves the archive
    // alone.
    if (!read_file(call.user.catalogues(), source, data, err)) return fail(call, err);
    int status;
    Archive* a = open_checked(call, path, true, status);
    if (!a) return status;
    // Zero counts as found, since it is the size of an empty member. open_checked has already
    // turned away archives with damaged entries, so -1 can be taken to mean that the name is free.
    if (archive_find(a, name.c_str()) >= 0) {
        if (!call.args.has("--replace")) {
            archive_close(a);
            return fail_keys(call, "CLI.arh.there", "%s: there is a member %s already", "CLI.arh.replace",
                             "pass --replace to replace it", path, name);
        }
        // Members are added to the new archive and not to `a`, so closing `a` doesn't write a
        // header into the old file.
        int r = replace_member(call, path, a, name, data, method);
        archive_close(a);
        return r;
    }
    int r = archive_add(a, name.c_str(), data.data(), int32_t(data.size()), method);
    // Closing writes the new member count, so its result matters as much as that of the add. It
    // runs after a failed add as well, to free the handle, and the add's failure is reported
    // first.
    int c = archive_close(a);
    // -3 also stands for an archive that would grow past 2 GB.
    if (r == -3) return fail_key(call, "CLI.arh.nomem", "%s: not enough memory to add %s", path, name);
    if (r != 0) return fail_key(call, "CLI.arh.nowrite", "%s: cannot write", path);
    if (c != 0) return fail_key(call, "CLI.arh.noheader", "%s: cannot write the header", path);
    return 0;
}

int cmd_list(cli::Invocation& call) {
    int status;
    Archive* a = open_checked(call, call.args.operands()[0], false, status);
    if (!a) return status;
    int32_t n = a->header[1];
    cli::JsonWriter json;
    const bool as_json = call.args.has("--json");
    // The two forms share the loop below; the plain one starts with a line of column names.
    if (as_json) json.begin_array();
    else std::printf("index name method packed unpacked offset\n");
    for (int32_t i = 0; i < n; ++i) {
        // Called to fill `current`; its result isn't tested because open_checked has already read
        // each entry.
        archive_entry_at(a, i);
        // Refers to the handle's one entry, so it is good only until the next lookup.
        const ArchiveEntry& e = a->current;
        if (as_json) {
            json.begin_object().field("index", int(i)).field("name", e.name).field("method", int(e.method));
            json.field("packed", int(e.packed)).field("unpacked", int(e.unpacked)).field("offset", int(e.offset));
            json.end_object();
        } else {
            std::printf("%d %s %d %d %d %d\n", int(i), e.name, int(e.method), int(e.packed),
                        int(e.unpacked), int(e.offset));
        }
    }
    if (as_json) json.end_array();
    archive_close(a);
    // Output is buffered, so a full disk or a closed pipe may show only when it is flushed;
    // without this check a cut listing could end with status 0.
    return std::fflush(stdout) == 0 ? 0 : fail_key(call, "CLI.arh.nolisting", "cannot write the listing");
}

int cmd_extract(cli::Invocation& call) {
    const std::vector<std::string>& args = call.args.operands();
    const std::string out = call.args.text("--output");
    const char* out_path = out.empty() ? nullptr : out.c_str();
    const std::string &path = args[0], &name = args[1];
    if (name.size() > size_t(kArchiveNameMax))
        return fail_key(call, "CLI.arh.longname", "member name longer than 15 characters: %s", name);
    int status;
    Archive* a = open_checked(call, path, false, status);
    if (!a) return status;
    // Leaves the member's entry in `current`, where archive_extract and the method below take it
    // from.
    int32_t size = archive_find(a, name.c_str());
    if (size < 0) {
        archive_close(a);
        return fail_key(call, "CLI.arh.nomember", "%s: no member %s", path, name);
    }
    std::vector<uint8_t> data(static_cast<size_t>(size));
    // An empty member skips extraction, which would answer -1 if it has no stored bytes, and so
    // becomes an empty file.
    int r = size > 0 ? archive_extract(a, data.data(), 0) : 0;
    // Copied out for the message below, because archive_close frees the handle.
    int method = a->current.method;
    archive_close(a);
    if (r == -2) return fail_key(call, "CLI.arh.method", "%s: %s uses an unknown method %d", path, name, method);
    if (r != 0) return fail_key(call, "CLI.arh.noread", "%s: cannot read %s", path, name);
    std::string err;
    // The output is opened only after the member has been unpacked in full, so a damaged member
    // doesn't replace an existing file. Without --output the member's name serves as the path.
    if (!write_file(out_path ? out_path : name, data.data(), data.size(), err)) return fail(call, err);
    return 0;
}

int cmd_pack(cli::Invocation& call) {
    const std::vector<std::string>& args = call.args.operands();
    std::vector<uint8_t> data;
    std::string err;
    if (!read_file(call.user.catalogues(), args[0], data, err)) return fail(call, err);
    bool created;
    // Makes an empty file under the exact name, which packed_file_write then finds and fills.
    if (!make_exact(args[1], created, err)) return fail(call, err);
    int r = packed_file_write(args[1].c_str(), data.data(), int32_t(data.size()));
    // packed_file_write can fail with 3 before it touches the file, which would leave the empty
    // one made above. A file that was there before the command isn't removed here.
    if (r != 0 && created) hostio::remove_file(args[1]);
    if (r == 1) return fail_key(call, "CLI.arh.nowrite", "%s: cannot write", args[1]);
    // Covers lack of memory, a source above 0x70000000 bytes and data that outgrows the output
    // buffer, which the library doesn't tell apart.
    if (r == 3)
        return fail_key(call, "CLI.arh.nofit", "%s: does not fit a packed file (it doesn't compress), or no memory",
                        args[0]);
    return 0;
}

int cmd_unpack(cli::Invocation& call) {
    const std::vector<std::string>& args = call.args.operands();
    if (!exists(args[0])) return fail_key(call, "CLI.arh.nofile", "%s: no such file", args[0]);
    uint8_t* data = nullptr;
    int32_t length = 0;
    // On success `data` belongs to this function, which must give it back with sys::release.
    int r = packed_file_read(args[0].c_str(), &data, &length);
    if (r == 1) return fail_key(call, "CLI.arh.noopen", "%s: cannot open", args[0]);
    if (r == 2) return fail_key(call, "CLI.arh.notpacked", "%s: not a packed file", args[0]);
    if (r == 3) return fail_key(call, "CLI.arh.nomemory", "%s: not enough memory", args[0]);
    std::string err;
    bool ok = write_file(args[1], data, size_t(length), err);
    // Released whether or not the write succeeded; `err` already holds the reason by then.
    sys::release(data);
    return ok ? 0 : fail(call, err);
}

// The functions ask for options by these strings, so a new spelling has to be changed in both
// places.
const cli::Option create_options[] = {
    {"--force", cli::OptionKind::kFlag, nullptr, "replace an existing FILE by an empty archive"},
    cli::kEndOfOptions,
};
// The last two numbers are the lowest and highest value accepted for --method.
const cli::Option add_options[] = {
    {"--method", cli::OptionKind::kNumber, "0|1|2", "0 stored, 1 LZSS, 2 LZARI (the default)", 0, 2},
    {"--replace", cli::OptionKind::kFlag, nullptr, "replace a member of that NAME"},
    cli::kEndOfOptions,
};
const cli::Option list_options[] = {
    {"--json", cli::OptionKind::kFlag, nullptr, "the directory as JSON"},
    cli::kEndOfOptions,
};
// The 'o' gives --output a short form; cmd_extract asks for it by the long name.
const cli::Option extract_options[] = {
    {"--output", cli::OptionKind::kText, "OUT", "write the member to OUT (default: NAME)", 0, 0, 'o'},
    cli::kEndOfOptions,
};

// Exactly one operand, since cmd_create reads operands()[0] without checking how many there are.
const cli::Command create = {.name = "create", .run = cmd_create,
                               .summary = "a new empty archive", .options = create_options,
                               .operands = "FILE", .min_operands = 1, .max_operands = 1,
                               .flags = cli::kPlainTool};
// The order of the three operands is the order in which cmd_add takes them: archive, member name,
// source file.
const cli::Command add = {.name = "add", .run = cmd_add,
                            .summary = "pack the file SOURCE into the archive as NAME",
                            .options = add_options, .operands = "FILE NAME SOURCE",
                            .min_operands = 3, .max_operands = 3, .flags = cli::kPlainTool};
const cli::Command list = {.name = "list", .run = cmd_list,
                             .summary = "the members: index, name, method, packed and unpacked size, offset",
                             .options = list_options, .operands = "FILE", .min_operands = 1,
                             .max_operands = 1, .flags = cli::kPlainTool};
// Where several members share a name, only the first can be reached, because archive_find stops
// there.
const cli::Command extract = {.name = "extract", .run = cmd_extract,
                                .summary = "unpack the first member called NAME",
                                .options = extract_options, .operands = "FILE NAME",
                                .min_operands = 2, .max_operands = 2, .flags = cli::kPlainTool};
// Has no options: the method is fixed, as a packed file is a method-2 stream.
const cli::Command pack = {.name = "pack", .run = cmd_pack,
                             .summary = "SOURCE as a packed file (the form of track copies)",
                             .operands = "SOURCE OUT", .min_operands = 2, .max_operands = 2,
                             .flags = cli::kPlainTool};
const cli::Command unpack = {.name = "unpack", .run = cmd_unpack,
                               .summary = "the contents of a packed file", .operands = "PACKED OUT",
                               .min_operands = 2, .max_operands = 2, .flags = cli::kPlainTool};
// The null pointer ends the list, so a new subcommand goes in before it.
const cli::Command* const subcommands[] = {&create, &add, &list, &extract, &pack, &unpack, nullptr};

}  // namespace

namespace archive {

// Has no function of its own to run; the work is done by the subcommands.
const cli::Command arh_command = {
    .name = "arh",
    .summary = "build, list and unpack archives (.arh) and packed files",
    .flags = cli::kPlainTool,
    .subcommands = subcommands,
    .details = "Paths are taken from the directory setup is started in.\n",
};

}  // namespace archive
